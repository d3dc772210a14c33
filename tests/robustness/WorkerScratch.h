// What the robustness tests that start worker processes share: where the
// workers' programs lie, and the scratch keys (RegistrySandbox.h) below the
// real HKEY_CURRENT_USER that every worker puts in place of
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
#pragma once

#include "GuidText.h"
#include "RegistrySandbox.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <string>

namespace velora::test {

// The folder of the running test program, with its closing backslash.
inline std::string ProgramDirectory() {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string path(program, length);
    return path.substr(0, path.rfind('\\') + 1);
}

} // namespace velora::test
