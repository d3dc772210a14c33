// The viewer's listing of the component registry and its view of one
// component in detail, as text or JSON.
#pragma once

#include "Output.h"
#include "RegistryModel.h"

#include <optional>
#include <string>

namespace velora::regview {

// Shows only the components of that category and of that media format
// (letter case aside); nothing set shows every component.
struct Filter {
    std::optional<std::string> category;
    std::optional<std::string> mediaFormat;
};

// Every category with its components, then the components in no category;
// false when no component was shown.
[[nodiscard]] bool WriteListing(const Registry& registry, View view, const Filter& filter,
                                const Output& output);

// Every component whose GUID, friendly name or key is `wanted`, with its
// properties, object identifiers and objects; false when none is.
[[nodiscard]] bool WriteComponents(const ViewRoots& roots, const Registry& registry,
                                   const std::string& wanted, const Output& output);

} // namespace velora::regview
