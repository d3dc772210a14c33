// The named lock of the services' shared-state writes, compiled into the test
// from the module's source (it has no export).
#include "NamedLock.h"

#include <gtest/gtest.h>

#include <string>

namespace velora::test {
namespace {

// Whether some handle of this process or another still holds a mutex of the
// name open: opening one then finds it instead of creating it.
bool IsOpenSomewhere(const std::wstring& name) {
    HANDLE probe = CreateMutexW(nullptr, FALSE, name.c_str());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(probe);
    return existed;
}

TEST(NamedLockTest, ASecondAcquireIsRefusedAndKeepsTheLockHeld) {
    const std::wstring first =
        L"VeloraNamedLockTest-First-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring second =
        L"VeloraNamedLockTest-Second-" + std::to_wstring(GetCurrentProcessId());
    const struct {
        const char* what;
        std::wstring again;
    } cases[] = {{"the same name", first}, {"another name", second}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            NamedLock lock;
            ASSERT_EQ(ERROR_SUCCESS, lock.Acquire(first));
            EXPECT_EQ(ERROR_BUSY, lock.Acquire(c.again));
            EXPECT_TRUE(IsOpenSomewhere(first));
        }
        EXPECT_FALSE(IsOpenSomewhere(first)) << "a handle of the lock was left open";
        EXPECT_FALSE(IsOpenSomewhere(second)) << "a refused acquire left a mutex open";
    }
}

} // namespace
} // namespace velora::test
