/*
 * Starts a process with CreateProcessA and keeps either its two handles or the error code, without
 * waiting for it to end.
 */
#include "ChildProcess.h"

namespace velora::test {

ChildProcess::ChildProcess(const char* program, std::string commandLine, HANDLE output) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION started{};
    // Inheritance is on only with an output handle, which must itself be inheritable to reach the
    // child.
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, output ? TRUE : FALSE,
                        output ? CREATE_NO_WINDOW : 0, nullptr, nullptr, &startup, &started)) {
        m_startError = GetLastError();
        return;
    }
    m_process.Reset(started.hProcess);
    m_thread.Reset(started.hThread);
}

} // namespace velora::test
