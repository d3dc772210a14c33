#include "ChildProcess.h"

#include <cstdio>

namespace velora::test {
namespace {

// Wine now and then fails to set up a new process before any of its code
// runs, and CreateProcess then fails with ERROR_INTERNAL_ERROR; such a child
// never ran, so it is started again. Any other failure is the answer.
constexpr int kAttempts = 4;

} // namespace

ChildProcess::ChildProcess(const char* program, std::string commandLine, HANDLE output) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    for (int attempt = 1;; ++attempt) {
        // CreateProcessA may write into the command line it is given.
        std::string line = commandLine;
        PROCESS_INFORMATION started{};
        if (CreateProcessA(program, line.data(), nullptr, nullptr, output ? TRUE : FALSE,
                           output ? CREATE_NO_WINDOW : 0, nullptr, nullptr, &startup, &started)) {
            m_process.Reset(started.hProcess);
            m_thread.Reset(started.hThread);
            m_startError = ERROR_SUCCESS;
            return;
        }
        m_startError = GetLastError();
        if (m_startError != ERROR_INTERNAL_ERROR || attempt == kAttempts)
            return;
        std::fprintf(stderr,
                     "ChildProcess: Wine could not start %s (CreateProcess error %lu), so it "
                     "never ran; starting it again (attempt %d of %d)\n",
                     commandLine.c_str(), m_startError, attempt + 1, kAttempts);
        std::fflush(stderr);
    }
}

DWORD ChildProcess::ExitCode(DWORD milliseconds) const {
    if (WaitForSingleObject(m_process.Get(), milliseconds) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(m_process.Get(), &code);
    return code;
}

} // namespace velora::test
