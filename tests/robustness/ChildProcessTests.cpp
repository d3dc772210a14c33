// The tests' child-process helper: a start that Wine could not carry out is
// tried again, and a child that ran is never started again. The start step is
// this program's import of CreateProcessA, failed on chosen calls.
#include "ChildProcess.h"
#include "ImportPatch.h"

#include <gtest/gtest.h>

#include <string>

namespace velora::test {
namespace {

// The start step: fails the first `failures` calls with `error`, then starts
// the process.
struct StartDouble {
    static inline int calls = 0;
    static inline int failures = 0;
    static inline DWORD error = ERROR_SUCCESS;
    static inline ImportPatch* patch = nullptr;

    static BOOL WINAPI CreateProcessA(const char* program, char* line,
                                      SECURITY_ATTRIBUTES* processAttributes,
                                      SECURITY_ATTRIBUTES* threadAttributes, BOOL inherit,
                                      DWORD flags, void* environment, const char* folder,
                                      STARTUPINFOA* startup, PROCESS_INFORMATION* started) {
        if (++calls <= failures) {
            SetLastError(error);
            return FALSE;
        }
        return patch->Original<decltype(&::CreateProcessA)>()(
            program, line, processAttributes, threadAttributes, inherit, flags, environment, folder,
            startup, started);
    }
};

struct Outcome {
    bool started = false;
    DWORD startError = ERROR_SUCCESS;
    DWORD exitCode = 0;
    int calls = 0;
    int retryLines = 0;
};

// Starts `command` through the helper with the first `failures` starts failed
// with `error`.
Outcome Start(const std::string& command, int failures, DWORD error) {
    ImportPatch patch(GetModuleHandleA(nullptr), "kernel32.dll", "CreateProcessA",
                      reinterpret_cast<void*>(&StartDouble::CreateProcessA));
    EXPECT_TRUE(patch.Applied());
    StartDouble::calls = 0;
    StartDouble::failures = failures;
    StartDouble::error = error;
    StartDouble::patch = &patch;
    testing::internal::CaptureStderr();
    const ChildProcess child(nullptr, command);
    const std::string said = testing::internal::GetCapturedStderr();
    Outcome outcome;
    outcome.started = static_cast<bool>(child);
    outcome.startError = child.StartError();
    outcome.exitCode = child ? child.ExitCode(60000) : 0;
    outcome.calls = StartDouble::calls;
    for (std::size_t at = said.find("starting it again"); at != std::string::npos;
         at = said.find("starting it again", at + 1))
        ++outcome.retryLines;
    return outcome;
}

TEST(ChildProcessTest, AStartThatWineCouldNotCarryOutIsTriedAgainUpToThreeTimes) {
    struct Case {
        int failures;
        bool started;
        int calls;
    };
    const Case cases[] = {{0, true, 1}, {1, true, 2}, {3, true, 4}, {4, false, 4}, {9, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("failed starts: " + std::to_string(c.failures));
        const Outcome outcome = Start("cmd /c exit 0", c.failures, ERROR_INTERNAL_ERROR);
        EXPECT_EQ(c.started, outcome.started);
        EXPECT_EQ(c.calls, outcome.calls);
        EXPECT_EQ(c.calls - 1, outcome.retryLines);
        EXPECT_EQ(c.started ? static_cast<DWORD>(ERROR_SUCCESS)
                            : static_cast<DWORD>(ERROR_INTERNAL_ERROR),
                  outcome.startError);
    }
}

TEST(ChildProcessTest, AnyOtherStartFailureIsTheAnswer) {
    for (const DWORD error : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT}) {
        SCOPED_TRACE("error " + std::to_string(error));
        const Outcome outcome = Start("cmd /c exit 0", 1, error);
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(error, outcome.startError);
        EXPECT_EQ(1, outcome.calls);
        EXPECT_EQ(0, outcome.retryLines);
    }
}

TEST(ChildProcessTest, AChildThatRanAndFailedIsNotStartedAgain) {
    // A failure status and the status of a crash (an access violation).
    for (const DWORD code : {1ul, 0xC0000005ul}) {
        SCOPED_TRACE("exit code " + std::to_string(code));
        const Outcome outcome =
            Start("cmd /c exit " + std::to_string(static_cast<int>(code)), 0, ERROR_SUCCESS);
        EXPECT_TRUE(outcome.started);
        EXPECT_EQ(code, outcome.exitCode);
        EXPECT_EQ(1, outcome.calls);
        EXPECT_EQ(0, outcome.retryLines);
    }
}

TEST(ChildProcessTest, AProgramThatDoesNotExistIsNotStartedAgain) {
    const Outcome outcome = Start("NoSuchChildProgram.exe", 0, ERROR_SUCCESS);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), outcome.startError);
    EXPECT_EQ(1, outcome.calls);
}

} // namespace
} // namespace velora::test
