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

TEST(NamedLockTest, NamesTooLongForTheSystemAreHashedToAFixedLength) {
    const std::wstring prefix = L"Prefix-";
    const std::wstring fits(MAX_PATH - 1 - prefix.size(), L'a');
    const std::wstring longer = fits + L"\\b";
    const std::wstring expectedFit = prefix + std::wstring(fits.size(), L'A');
    EXPECT_EQ(expectedFit, KernelObjectName(prefix.c_str(), fits)) << "a name that fits is kept";

    const std::wstring hashed = KernelObjectName(prefix.c_str(), longer);
    EXPECT_EQ(prefix.size() + 16, hashed.size());
    EXPECT_EQ(prefix, hashed.substr(0, prefix.size()));
    EXPECT_EQ(std::wstring::npos, hashed.find_first_not_of(L"0123456789ABCDEF", prefix.size()));
    std::wstring spelt = longer;
    spelt.back() = L'B';
    spelt[spelt.size() - 2] = L'/';
    EXPECT_EQ(hashed, KernelObjectName(prefix.c_str(), spelt)) << "letter case and separator";
    spelt.back() = L'c';
    EXPECT_NE(hashed, KernelObjectName(prefix.c_str(), spelt)) << "another text";
}

} // namespace
} // namespace velora::test
