// The registry viewer's command: shows what the component registry holds.
// Exit codes: 0 success, 1 nothing matched or a check found a problem,
// 2 bad usage or the viewer's own module cannot be loaded.
#pragma once

#include "LoadCheck.h"
#include "RegistryModel.h"

#include <cstdio>
#include <string>
#include <vector>

namespace velora::regview {

inline constexpr int kSuccess = 0;
inline constexpr int kNothingOrProblem = 1;
inline constexpr int kBadUsage = 2;
inline constexpr int kCannotStart = 2;

// `arguments` excludes the program name. Results go to `out`, usage errors
// to `err`.
int Run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

// The texts the viewer shows for registry data, with its words for planted or
// unreadable data ("(not a text)", "(not an ANSI name)", ...), for other
// programs that show the same registry.
std::string ShownText(const Text& text);
std::string ShownName(const EntryName& name);
std::string ShownKey(const KeyName& key);
std::string ShownType(tagVLVALUETYPE type);
std::string ShownValue(const Value& value);
std::string ShownMapping(const ObjectIdMapping& mapping);
std::string ShownClients(const std::vector<EntryName>& clients);

// A problem of --check as its text shows it: the component by its key and
// friendly name, the category of a category entry, the detail with its fix.
struct CheckedProblem {
    std::string kind;
    std::string component;
    std::string category;
    std::string detail;
};
// The checks of --check; with `load`, the load check of --load as well.
[[nodiscard]] std::vector<CheckedProblem>
CheckRegistry(const ViewRoots& roots, const Registry& registry, const LoadLimits* load);

} // namespace velora::regview
