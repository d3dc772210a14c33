// What the robustness tests that start worker processes share: where the
// workers' programs lie and the scratch keys below the real
// HKEY_CURRENT_USER that every worker puts in place of HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER.
#pragma once

#include "GuidText.h"
#include "Owner.h"
#include "RegistrySandbox.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <string>
#include <utility>

namespace velora::test {

// The folder of the running test program, with its closing backslash.
inline std::string ProgramDirectory() {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string path(program, length);
    return path.substr(0, path.rfind('\\') + 1);
}

// A "Machine" and a "User" key below one scratch key of HKEY_CURRENT_USER
// (a ScratchKeyPath),
// removed with everything below them when the object goes.
class ScratchKeys {
public:
    explicit ScratchKeys(std::string path)
        : m_path(std::move(path)), m_machine(Create(MachinePath())), m_user(Create(UserPath())) {}
    ScratchKeys(const ScratchKeys&) = delete;
    ScratchKeys& operator=(const ScratchKeys&) = delete;
    ~ScratchKeys() {
        m_machine.Reset();
        m_user.Reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }
    HKEY Machine() const { return m_machine.Get(); }
    HKEY User() const { return m_user.Get(); }
    std::string MachinePath() const { return m_path + "\\Machine"; }
    std::string UserPath() const { return m_path + "\\User"; }

private:
    static UniqueKey Create(const std::string& path) {
        UniqueKey key;
        EXPECT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS));
        return key;
    }

    std::string m_path;
    UniqueKey m_machine;
    UniqueKey m_user;
};

} // namespace velora::test
