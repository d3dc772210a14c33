/*
 * Holds the replacement functions that make registry writes and GUID formatting fail, and the
 * objects that install them. Each registry replacement either refuses a call or forwards it
 * through a file-level pointer to the original function. The MachineWritesDenied constructor fills
 * these pointers once its patches are in place. There is one set of pointers for all objects, so
 * such an object must not be created while another is alive.
 */
#include "RegistryFaults.h"

namespace velora::test {
namespace {

// One of these bits is enough to make an open count as writing. KEY_READ contains none of them,
// KEY_ALL_ACCESS contains them.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | WRITE_DAC | WRITE_OWNER;

// The originals, typed from the platform's declarations so that signature and calling convention
// match.
decltype(&RegCreateKeyExA) s_createKey = nullptr;
decltype(&RegOpenKeyExA) s_openKey = nullptr;
decltype(&RegCreateKeyExW) s_createKeyWide = nullptr;
decltype(&RegOpenKeyExW) s_openKeyWide = nullptr;

LONG WINAPI CreateKeyDenied(HKEY root, LPCSTR path, DWORD reserved, LPSTR keyClass, DWORD options,
                            REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition) {
    // Creation is refused whatever rights are asked for, even where the key already exists. Only
    // the predefined handle is compared, so a call relative to an already opened key is forwarded.
    if (root == HKEY_LOCAL_MACHINE) {
        *result = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return s_createKey(root, path, reserved, keyClass, options, access, security, result,
                       disposition);
}

LONG WINAPI OpenKeyForWritingDenied(HKEY root, LPCSTR path, DWORD options, REGSAM access,
                                    PHKEY result) {
    // Opening with KEY_READ has no bit in common with the mask and is forwarded; KEY_SET_VALUE
    // alone is refused.
    if (root == HKEY_LOCAL_MACHINE && (access & kWriteRights) != 0) {
        *result = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return s_openKey(root, path, options, access, result);
}

// The wide functions are separate imports, so they need replacements of their own with the same
// conditions.
LONG WINAPI CreateKeyWideDenied(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR keyClass,
                                DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                                PHKEY result, LPDWORD disposition) {
    if (root == HKEY_LOCAL_MACHINE) {
        *result = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return s_createKeyWide(root, path, reserved, keyClass, options, access, security, result,
                           disposition);
}

LONG WINAPI OpenKeyWideForWritingDenied(HKEY root, LPCWSTR path, DWORD options, REGSAM access,
                                        PHKEY result) {
    if (root == HKEY_LOCAL_MACHINE && (access & kWriteRights) != 0) {
        *result = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return s_openKeyWide(root, path, options, access, result);
}

// Clears the result, so that a caller who frees it regardless passes null, which CoTaskMemFree
// accepts.
HRESULT WINAPI StringFromCLSIDFails(REFCLSID, LPOLESTR* text) {
    *text = nullptr;
    return E_OUTOFMEMORY;
}

} // namespace

MachineWritesDenied::MachineWritesDenied(HMODULE module) {
    m_create.emplace(module, "advapi32.dll", "RegCreateKeyExA",
                     reinterpret_cast<void*>(&CreateKeyDenied));
    m_open.emplace(module, "advapi32.dll", "RegOpenKeyExA",
                   reinterpret_cast<void*>(&OpenKeyForWritingDenied));
    m_createWide.emplace(module, "advapi32.dll", "RegCreateKeyExW",
                         reinterpret_cast<void*>(&CreateKeyWideDenied));
    m_openWide.emplace(module, "advapi32.dll", "RegOpenKeyExW",
                       reinterpret_cast<void*>(&OpenKeyWideForWritingDenied));
    // An original is known only once its patch exists, so the pointers come last. The module must
    // make no registry call through these imports until they are set.
    s_createKey = m_create->Original<decltype(&RegCreateKeyExA)>();
    s_openKey = m_open->Original<decltype(&RegOpenKeyExA)>();
    s_createKeyWide = m_createWide->Original<decltype(&RegCreateKeyExW)>();
    s_openKeyWide = m_openWide->Original<decltype(&RegOpenKeyExW)>();
}

// Needs no pointer to the original, because the replacement forwards nothing.
GuidTextFails::GuidTextFails(HMODULE module)
    : m_patch(module, "ole32.dll", "StringFromCLSID",
              reinterpret_cast<void*>(&StringFromCLSIDFails)) {}

} // namespace velora::test
