// Another process that holds one of the services' named mutexes: the
// program LockHolderChild.exe beside the test program, started and waited
// for by the object.
#pragma once

#include "ChildProcess.h"
#include "Owner.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace velora::test {

class LockHolder {
public:
    enum class Ending { Release, Exit };

    // Starts the holder and waits until it holds the mutex; with a profile
    // entry ("file" "section" "key" "value", each quoted) it writes that
    // entry once it holds the mutex.
    LockHolder(const std::wstring& mutexName, Ending ending, const std::string& profileEntry = "")
        : m_held(CreateEventA(nullptr, TRUE, FALSE, m_heldName.c_str())),
          m_release(CreateEventA(nullptr, TRUE, FALSE, m_releaseName.c_str())),
          m_child(nullptr, CommandLine(mutexName, ending, profileEntry)) {
        if (!m_child) {
            ADD_FAILURE() << "the lock holder did not start: " << m_child.StartError();
            return;
        }
        const HANDLE started[] = {m_held.Get(), m_child.Handle()};
        m_holds = WaitForMultipleObjects(2, started, FALSE, 60000) == WAIT_OBJECT_0;
        EXPECT_TRUE(m_holds) << "the lock holder did not take the mutex";
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { Release(); }

    [[nodiscard]] bool Holds() const { return m_holds; }

    // The hold ends as planned; returns once the holder has ended.
    void Release() {
        SetEvent(m_release.Get());
        WaitForEnd();
    }
    // The holder is ended from outside while it holds the mutex.
    void Terminate() {
        if (m_child)
            TerminateProcess(m_child.Handle(), 1);
        WaitForEnd();
    }

private:
    void WaitForEnd() {
        if (m_child) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_child.Handle(), 60000));
        }
        m_holds = false;
    }

    static std::string EventName(const char* what) {
        static int s_holders = 0;
        return "VeloraLockHolder-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++s_holders) + "-" + what;
    }

    std::string CommandLine(const std::wstring& mutexName, Ending ending,
                            const std::string& profileEntry) const {
        char program[MAX_PATH];
        GetModuleFileNameA(nullptr, program, MAX_PATH);
        std::string path = program;
        path = path.substr(0, path.find_last_of('\\') + 1) + "LockHolderChild.exe";
        const std::string narrowName(mutexName.begin(), mutexName.end());
        std::string line = "\"" + path + "\" \"" + narrowName + "\" " + m_heldName + " " +
                           m_releaseName + (ending == Ending::Exit ? " exit" : " release");
        return profileEntry.empty() ? line : line + " " + profileEntry;
    }

    std::string m_heldName = EventName("held");
    std::string m_releaseName = EventName("release");
    UniqueHandle m_held;
    UniqueHandle m_release;
    ChildProcess m_child;
    bool m_holds = false;
};

} // namespace velora::test
