// Per-test scratch keys standing in for HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER. While a sandbox lives, every advapi32 call of the process
// (the module's included) that names either predefined key lands below its
// scratch key, so tests run in parallel and leave nothing behind.
#pragma once

#include "Owner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velora::test {

// The path, below HKEY_CURRENT_USER, of the scratch key `name` below the
// tests' scratch root. The first call of a process deletes the keys there
// that nothing has written for a day, left by a run that died before its
// clean-up; younger ones may belong to a run going on beside this one.
[[nodiscard]] std::string ScratchKeyPath(const std::string& name);

// A "Machine" and a "User" key below one scratch key of HKEY_CURRENT_USER (a
// ScratchKeyPath), removed with everything below them when the object goes.
// Worker processes are handed their paths to put in place of the predefined
// keys themselves.
class ScratchKeys {
public:
    explicit ScratchKeys(std::string path);
    ScratchKeys(const ScratchKeys&) = delete;
    ScratchKeys& operator=(const ScratchKeys&) = delete;
    ~ScratchKeys();

    HKEY Machine() const { return m_machine.Get(); }
    HKEY User() const { return m_user.Get(); }
    std::string MachinePath() const { return m_path + "\\Machine"; }
    std::string UserPath() const { return m_path + "\\User"; }

private:
    std::string m_path;
    UniqueKey m_machine;
    UniqueKey m_user;
};

// Scratch keys of this process that stand in for the predefined keys.
class RegistrySandbox {
public:
    // Creates the scratch keys below <process>-<label>-<n>, turns the module's
    // read cache off (it cannot see the redirection, docs/caching.md) and
    // overrides the predefined keys with them.
    explicit RegistrySandbox(const std::string& label);
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;
    // Restores the predefined keys; the scratch keys go after.
    ~RegistrySandbox();

    HKEY Machine() const { return m_keys.Machine(); }
    HKEY User() const { return m_keys.User(); }

private:
    ScratchKeys m_keys;
    bool m_cacheWasOff = false;
};

// A test with its own sandbox, labelled with the test's name.
class RegistrySandboxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HKEY Machine() const { return m_sandbox->Machine(); }
    HKEY User() const { return m_sandbox->User(); }

private:
    std::optional<RegistrySandbox> m_sandbox;
};

} // namespace velora::test
