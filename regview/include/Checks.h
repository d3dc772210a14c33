// The checks of the viewer and the browser: registrations that cannot work,
// each with its cause and, after "; fix: ", what mends it; with the load
// check, also each component created in a child process (LoadCheck.h).
#pragma once

#include "LoadCheck.h"
#include "Output.h"
#include "RegistryModel.h"

#include <optional>
#include <string>
#include <vector>

namespace velora::regview {

struct Problem {
    std::string kind;  // "file-missing", "load-hung", ...
    KeyName component; // the component key's name, or the category entry's
    Text friendlyName;
    std::string category; // of a category entry; empty for a component key
    std::string detail;   // the cause, then "; fix: " and what mends it
};

struct CheckResult {
    View view = OwnView();
    std::size_t components = 0; // component keys checked
    std::vector<Problem> problems;
    bool loadChecked = false;
    std::size_t created = 0; // with the load check: created and released in a child
};

// Checks every registration of the view; with `load`, creates each component
// that passed in a child process as well. A cancelled load check ends early.
[[nodiscard]] CheckResult CheckRegistry(const ViewRoots& roots, const Registry& registry,
                                        const LoadLimits* load);

// The component as the check's text names it: its key and friendly name.
[[nodiscard]] std::string ShownComponent(const Problem& problem);

// What was checked: "3 components checked, 3 created and released in a 32-bit
// child"; `inView` names the view after "checked".
[[nodiscard]] std::string CheckedText(const CheckResult& result, bool inView);

// The problems and the line that says what was checked, or the JSON document.
void WriteCheck(const CheckResult& result, const Output& output);

} // namespace velora::regview
