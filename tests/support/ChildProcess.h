// A program that a test starts, its process and thread handles owned, so that
// every path closes them.
#pragma once

#include "Owner.h"

#include <windows.h>

#include <string>

namespace velora::test {

class ChildProcess {
public:
    // Starts the command line: the program `program`, or, when it is null,
    // the one that the command line's first word names. With an `output`
    // handle the child inherits it as its standard output and error, and gets
    // no window. A process that does not start holds no handle; StartError
    // says why. A start that Wine could not carry out (ERROR_INTERNAL_ERROR:
    // the child never ran) is tried again, up to 3 times, each with a line on
    // stderr; a child that ran is never started again, whatever its end.
    ChildProcess(const char* program, std::string commandLine, HANDLE output = nullptr);

    explicit operator bool() const { return static_cast<bool>(m_process); }
    [[nodiscard]] DWORD StartError() const { return m_startError; }
    [[nodiscard]] HANDLE Handle() const { return m_process.Get(); }
    // Waits for the child to end; its exit code, or STILL_ACTIVE when it has
    // not ended in that time.
    [[nodiscard]] DWORD ExitCode(DWORD milliseconds) const;

private:
    UniqueHandle m_process;
    UniqueHandle m_thread;
    DWORD m_startError = ERROR_SUCCESS;
};

} // namespace velora::test
