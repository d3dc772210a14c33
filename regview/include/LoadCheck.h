// The load check: each component is created in a child process of its view's
// architecture (VLLoadCheck32.exe or VLLoadCheck64.exe, beside the program
// that checks), so that a component that crashes or hangs as it is created
// takes only the child down. The child answers on its stdout with one line,
// and ends itself when the process that started it ends.
#pragma once

#include "RegistryModel.h"

#include <windows.h>

#include <optional>
#include <string>

namespace velora::regview {

// The child's command line words and answers.
inline constexpr const char* kWriterRequest = "writer";
inline constexpr const char* kComponentRequest = "component";
inline constexpr const char* kLoadedAnswer = "loaded";
inline constexpr const char* kFailedAnswer = "failed: ";

inline constexpr unsigned long kDefaultLoadTimeout = 10; // seconds
// Longer limits are refused: a check must end in reasonable time.
inline constexpr unsigned long kLongestLoadTimeout = 3600;

// A component to create. A writer is created as a host does (its module
// loaded, the object made by the factory announced under its class name,
// initialised, destroyed); any other component through VLCreateInstance.
struct LoadRequest {
    GUID component;
    bool writer = false;
    std::string file;
    std::string className;
};

struct LoadLimits {
    unsigned long timeoutSeconds = kDefaultLoadTimeout;
    // When set, the check ends the child as soon as the event is signalled.
    HANDLE cancel = nullptr;
};

// The problem the load found: its kind ("load-failed", "load-crashed",
// "load-hung") and a detail that says what happened and what to do.
struct LoadProblem {
    const char* kind;
    std::string detail;
};

// Why the load check of the view cannot run from this program: its child is
// not beside it (a package ships the child of its own architecture only).
// The refusal names the `program` of the view's architecture that can run it,
// with the `arguments` that ask for it; nothing when the check can run.
[[nodiscard]] std::optional<std::string> LoadCheckRefusal(View view, const std::string& program,
                                                          const std::string& arguments);

// Nothing when the component was created and destroyed, or when the check
// was cancelled.
[[nodiscard]] std::optional<LoadProblem> CheckLoading(View view, const LoadRequest& request,
                                                      const LoadLimits& limits);

} // namespace velora::regview
