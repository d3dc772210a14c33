// The registry viewer's command: shows what the component registry holds.
// Exit codes: 0 success, 1 nothing matched or a check found a problem,
// 2 bad usage or the viewer's own module cannot be loaded.
#pragma once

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

} // namespace velora::regview
