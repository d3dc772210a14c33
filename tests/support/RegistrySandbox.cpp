#include "RegistrySandbox.h"

#include "Owner.h"
#include "TestPrelude.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace velora::test {
namespace {

// Joins the two halves into one count of 100 ns steps, so that times can be compared and added.
unsigned long long Ticks(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The names of the scratch keys that nothing has written for a day.
std::vector<std::string> StaleScratchKeys() {
    constexpr unsigned long long kDay = 24ull * 60 * 60 * 10'000'000; // in 100 ns
    std::vector<std::string> stale;
    UniqueKey root;
    if (root.Open(HKEY_CURRENT_USER, kScratchRoot, KEY_READ) != ERROR_SUCCESS)
        return stale;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    char name[256];
    DWORD length = sizeof name;
    FILETIME written;
    // `length` is capacity going in and name length coming out, hence the reset on each round. The
    // day is added to the write time, not subtracted from now, so the unsigned values cannot wrap
    // below zero.
    for (DWORD index = 0; RegEnumKeyExA(root.Get(), index, name, &length, nullptr, nullptr, nullptr,
                                        &written) != ERROR_NO_MORE_ITEMS;
         ++index, length = sizeof name)
        if (Ticks(now) > Ticks(written) + kDay)
            stale.emplace_back(name, length);
    return stale;
}

// Works on a finished list of names, because deleting keys during the enumeration would shift the
// indexes.
void SweepStaleScratchKeys() {
    for (const std::string& name : StaleScratchKeys())
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(kScratchRoot) + "\\" + name).c_str());
}

UniqueKey CreateScratchKey(const std::string& path) {
    UniqueKey key;
    EXPECT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS))
        << "cannot create scratch key " << path;
    return key;
}

// The process id separates test programs running at once, the counter separates equal labels
// within one: 4120-Suite.Test-0, then 4120-Suite.Test-1.
std::string UniqueScratchPath(const std::string& label) {
    static std::atomic<unsigned> counter{0};
    constexpr std::size_t kLongestLabel = 160; // a key name holds at most 255 characters
    return ScratchKeyPath(std::to_string(GetCurrentProcessId()) + "-" +
                          label.substr(0, kLongestLabel) + "-" + std::to_string(counter++));
}

} // namespace

std::string ScratchKeyPath(const std::string& name) {
    static std::once_flag swept;
    // Runs once per process. The sandbox asks for its path before it redirects anything, so the
    // sweep it sets off sees the real HKEY_CURRENT_USER.
    std::call_once(swept, SweepStaleScratchKeys);
    return std::string(kScratchRoot) + "\\" + name;
}

ScratchKeys::ScratchKeys(std::string path)
    : m_path(std::move(path)), m_machine(CreateScratchKey(MachinePath())),
      m_user(CreateScratchKey(UserPath())) {}

ScratchKeys::~ScratchKeys() {
    m_machine.Reset();
    m_user.Reset();
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str()))
        << "cannot delete scratch key " << m_path;
}

RegistrySandbox::RegistrySandbox(const std::string& label) : m_keys(UniqueScratchPath(label)) {
    // The module's read cache cannot see a redirection: it is told first.
    m_cacheWasOff = GetEnvironmentVariableA(kCacheOffVariable, nullptr, 0) > 0;
    SetEnvironmentVariableA(kCacheOffVariable, "1");
    EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_keys.Machine()));
    EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CURRENT_USER, m_keys.User()));
}

RegistrySandbox::~RegistrySandbox() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (!m_cacheWasOff)
        SetEnvironmentVariableA(kCacheOffVariable, nullptr);
}

void RegistrySandboxTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string label = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names, and a backslash would split the key path:
    // "Sizes/Writer.Opens/0" becomes "Sizes_Writer.Opens_0".
    for (char& c : label)
        if (c == '/' || c == '\\')
            c = '_';
    m_sandbox.emplace(label);
}

void RegistrySandboxTest::TearDown() { m_sandbox.reset(); }

} // namespace velora::test
