// How the command-line programs answer --help and refuse what they do not
// know, as the scripts of tools/ do: the usage on stdout with status 0; one
// line on stderr that names the wrong argument, with status 2.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velora {

inline constexpr int kUsageExitCode = 2;

[[nodiscard]] inline bool IsHelpArgument(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
           std::strcmp(argument, "/?") == 0;
}

// An argument that begins with '-' and is no help request.
[[nodiscard]] inline bool IsOption(const char* argument) { return argument[0] == '-'; }

// Prints the usage and ends the program with status 0.
[[noreturn]] inline void ShowUsage(const char* usage) {
    std::fputs(usage, stdout);
    std::exit(0);
}

// Prints "PROGRAM: COMPLAINT ARGUMENT (see PROGRAM.exe --help)" and ends the
// program with status 2.
[[noreturn]] inline void RefuseArgument(const char* program, const char* complaint,
                                        const char* argument) {
    std::fprintf(stderr, "%s: %s %s (see %s.exe --help)\n", program, complaint, argument, program);
    std::exit(kUsageExitCode);
}

} // namespace velora
