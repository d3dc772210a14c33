// What the robustness tests that start worker processes share: where the
// workers' programs lie and the scratch keys below the real
// HKEY_CURRENT_USER that every worker puts in place of HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER.
#pragma once

#include "GuidText.h"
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
        RegCloseKey(m_machine);
        RegCloseKey(m_user);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }
    HKEY Machine() const { return m_machine; }
    HKEY User() const { return m_user; }
    std::string MachinePath() const { return m_path + "\\Machine"; }
    std::string UserPath() const { return m_path + "\\User"; }

private:
    static HKEY Create(const std::string& path) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        return key;
    }

    std::string m_path;
    HKEY m_machine;
    HKEY m_user;
};

} // namespace velora::test
