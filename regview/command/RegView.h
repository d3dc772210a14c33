// The registry viewer's command: shows what the component registry holds.
// Exit codes: 0 success, 1 nothing matched or a check found a problem,
// 2 bad usage, a load check this program cannot run, or the viewer's own
// module cannot be loaded.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velora::regview {

inline constexpr int kSuccess = 0;
inline constexpr int kNothingOrProblem = 1;
inline constexpr int kBadUsage = 2;
inline constexpr int kCannotStart = 2;

// `arguments` excludes the program name. Results go to `out`, usage errors
// to `err`. `moduleProblem` says why the own module could not be loaded:
// usage and --help are answered all the same, every other request refused.
int Run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
        const std::optional<std::string>& moduleProblem = std::nullopt);

} // namespace velora::regview
