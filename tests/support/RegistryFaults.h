// Faults of the platform that cannot be produced here, injected into the
// module's imports for the scope of the object.
#pragma once

#include "ImportPatch.h"

#include <windows.h>

#include <optional>

namespace velora::test {

// The module's calls behave as for a caller who may not write below
// HKEY_LOCAL_MACHINE: creating a key there, or opening one with a write or
// delete right, fails with ERROR_ACCESS_DENIED, through the ANSI and the
// wide calls alike. Reads still work.
class MachineWritesDenied {
public:
    explicit MachineWritesDenied(HMODULE module);

private:
    std::optional<ImportPatch> m_create;
    std::optional<ImportPatch> m_open;
    std::optional<ImportPatch> m_createWide;
    std::optional<ImportPatch> m_openWide;
};

// The module's StringFromCLSID fails with E_OUTOFMEMORY.
class GuidTextFails {
public:
    explicit GuidTextFails(HMODULE module);

private:
    ImportPatch m_patch;
};

} // namespace velora::test
