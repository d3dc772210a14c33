#include "RegistrySandbox.h"

#include <atomic>

namespace velora::test {
namespace {

HKEY CreateScratchKey(const std::string& path) {
    HKEY key = nullptr;
    const LONG code =
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(ERROR_SUCCESS, code) << "cannot create scratch key " << path;
    return key;
}

std::string UniqueScratchPath(const std::string& label) {
    static std::atomic<unsigned> counter{0};
    constexpr std::size_t kLongestLabel = 160; // a key name holds at most 255 characters
    return "Software\\VeloraTest-" + std::to_string(GetCurrentProcessId()) + "-" +
           label.substr(0, kLongestLabel) + "-" + std::to_string(counter++);
}

} // namespace

RegistrySandbox::RegistrySandbox(const std::string& label) : m_path(UniqueScratchPath(label)) {
    m_machine = CreateScratchKey(m_path + "\\Machine");
    m_user = CreateScratchKey(m_path + "\\User");
    EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_machine));
    EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CURRENT_USER, m_user));
}

RegistrySandbox::~RegistrySandbox() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (m_machine)
        RegCloseKey(m_machine);
    if (m_user)
        RegCloseKey(m_user);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str()));
}

void RegistrySandboxTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string label = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : label)
        if (c == '/' || c == '\\')
            c = '_';
    m_sandbox.emplace(label);
}

void RegistrySandboxTest::TearDown() { m_sandbox.reset(); }

} // namespace velora::test
