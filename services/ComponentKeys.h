// Key paths of the component registry, built from GUID texts: the component
// key, the category key and entry, object settings, user and default
// settings, and the object ID map.
#pragma once

#include "KeyPath.h"
#include "RegistryLayout.h"

#include <optional>
#include <string_view>

namespace velora {

// A GUID's text as it names a key: 38 characters and a zero.
struct GuidName {
    char text[layout::kGuidTextBuffer] = {};
};

// The GUID's text, or nothing when it cannot be made.
[[nodiscard]] std::optional<GuidName> GuidNameOf(const GUID& guid);

[[nodiscard]] KeyPath ComponentKey(const GuidName& component);
// Category paths, or nothing when the category name does not fit.
[[nodiscard]] std::optional<KeyPath> CategoryKey(const char* category);
[[nodiscard]] std::optional<KeyPath> CategoryEntryKey(const char* category,
                                                      const GuidName& component);
[[nodiscard]] KeyPath ObjectSettingsKey(const GuidName& component, const GuidName& object);
[[nodiscard]] KeyPath DefaultSettingsKey(const GuidName& component, const GuidName& object);
[[nodiscard]] KeyPath ObjectIdMapKey(const GuidName& component);

// The key name under which a reconciliation keeps the user's settings of the
// user identifier while it copies them onto the machine identifier's: the
// identifier's text and " (moving)", beside the object settings keys. A later
// call derives it from the user mapping, so that it finds what an
// interrupted move left and completes it.
struct AsideName {
    char text[layout::kGuidTextBuffer + 16] = {};
};
[[nodiscard]] AsideName AsideNameOf(const GuidName& user);
[[nodiscard]] KeyPath AsideSettingsKey(const GuidName& component, const GuidName& user);

// The client's user settings key, or nothing when the client name does not
// fit a key path or is no single key name (it holds a backslash).
[[nodiscard]] std::optional<KeyPath>
UserSettingsKey(const GuidName& component, const GuidName& object, const tagVLCLIENTID& client);

} // namespace velora
