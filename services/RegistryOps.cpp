// The internal registry operations of the services library.
#include "RegistryOps.h"

#include "RegKey.h"
#include "RegistryLayout.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace velora {
namespace {

DWORD RegistryTypeOf(tagVLVALUETYPE type) {
    switch (type) {
    case VLVALUETYPE_BINARY:
        return REG_BINARY;
    case VLVALUETYPE_DWORD:
        return REG_DWORD;
    case VLVALUETYPE_STRING:
        return REG_SZ;
    default:
        return REG_NONE;
    }
}

tagVLVALUETYPE ValueTypeOf(DWORD registryType) {
    switch (registryType) {
    case REG_BINARY:
        return VLVALUETYPE_BINARY;
    case REG_DWORD:
        return VLVALUETYPE_DWORD;
    case REG_SZ:
        return VLVALUETYPE_STRING;
    default:
        return VLVALUETYPE_UNKNOWN;
    }
}

// Whether the bytes that a text read delivered hold a terminating zero.
bool IsTerminated(const char* text, DWORD size) { return std::memchr(text, '\0', size) != nullptr; }

// A key path without its trailing backslashes; null names the root itself.
std::string_view TrimmedPath(const char* path) {
    std::string_view trimmed = path ? path : "";
    while (!trimmed.empty() && trimmed.back() == '\\')
        trimmed.remove_suffix(1);
    return trimmed;
}

// Case-insensitive, as the registry compares key names.
bool SameKeyNames(std::string_view left, std::string_view right) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, left.data(),
                          static_cast<int>(left.size()), right.data(),
                          static_cast<int>(right.size())) == CSTR_EQUAL;
}

// True when the target names a key strictly below the source of the same
// root: copying it would meet its own output at every level.
bool IsInsideSource(HKEY sourceRoot, HKEY targetRoot, const char* sourcePath,
                    const char* targetPath) {
    if (sourceRoot != targetRoot)
        return false;
    const std::string_view source = TrimmedPath(sourcePath);
    const std::string_view target = TrimmedPath(targetPath);
    if (target.size() <= source.size())
        return false;
    if (source.empty())
        return true;
    return target[source.size()] == '\\' && SameKeyNames(source, target.substr(0, source.size()));
}

// A working buffer of the copy; `size` bytes, at least one so that the
// pointer is never null.
std::unique_ptr<char[]> AllocateBuffer(DWORD size) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[size > 0 ? size : 1]);
}

LONG CopySubKeys(HKEY source, HKEY target, DWORD longestName) {
    const DWORD bufferSize = longestName + 1;
    std::unique_ptr<char[]> name = AllocateBuffer(bufferSize);
    if (!name)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = bufferSize;
        if (RegEnumKeyExA(source, index, name.get(), &nameSize, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            return ERROR_SUCCESS;
        const LONG code = CopyRegistryKeyTree(source, target, name.get(), name.get());
        if (code != ERROR_SUCCESS)
            return code;
    }
}

LONG CopyValues(HKEY source, HKEY target, DWORD longestName, DWORD longestData) {
    const DWORD nameBufferSize = longestName + 1;
    std::unique_ptr<char[]> name = AllocateBuffer(nameBufferSize);
    std::unique_ptr<char[]> data = AllocateBuffer(longestData);
    if (!name || !data)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto* bytes = reinterpret_cast<BYTE*>(data.get());
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = nameBufferSize;
        DWORD dataSize = longestData;
        DWORD type = REG_NONE;
        if (RegEnumValueA(source, index, name.get(), &nameSize, nullptr, &type, bytes, &dataSize) !=
            ERROR_SUCCESS)
            return ERROR_SUCCESS;
        LONG code = RegQueryValueExA(source, name.get(), nullptr, &type, bytes, &dataSize);
        if (code != ERROR_SUCCESS)
            return code;
        code = RegSetValueExA(target, name.get(), 0, type, bytes, dataSize);
        if (code != ERROR_SUCCESS)
            return code;
    }
}

} // namespace

LONG SaveRegistryValueData(HKEY root, const char* keyPath, const char* valueName,
                           tagVLVALUETYPE type, const unsigned char* data, unsigned long length) {
    RegKey key;
    const LONG code = key.Create(root, keyPath, KEY_WRITE);
    if (code != ERROR_SUCCESS)
        return code;
    return RegSetValueExA(key.Get(), valueName, 0, RegistryTypeOf(type), data, length);
}

LONG RetrieveRegistryValueData(HKEY root, const char* keyPath, const char* valueName,
                               tagVLVALUETYPE* type, unsigned char* data, unsigned long capacity,
                               unsigned long* size) {
    RegKey key;
    LONG code = key.Open(root, keyPath, KEY_READ);
    if (code != ERROR_SUCCESS)
        return code;
    DWORD registryType = REG_NONE;
    DWORD stored = capacity;
    code = RegQueryValueExA(key.Get(), valueName, nullptr, &registryType, data, &stored);
    if (code == ERROR_MORE_DATA)
        *size = stored;
    if (code != ERROR_SUCCESS)
        return code;
    *size = stored;
    if (data && type)
        *type = ValueTypeOf(registryType);
    return ERROR_SUCCESS;
}

LONG SetRegistryStringValueData(HKEY root, const char* keyPath, const char* valueName,
                                const char* text) {
    if (!text)
        return ERROR_INVALID_PARAMETER;
    RegKey key;
    const LONG code = key.Create(root, keyPath, KEY_WRITE);
    if (code != ERROR_SUCCESS)
        return code;
    return RegSetValueExA(key.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

LONG GetRegistryStringValueData(HKEY root, const char* keyPath, const char* valueName, char* buffer,
                                unsigned long capacity, unsigned long* neededSize) {
    RegKey key;
    LONG code = key.Open(root, keyPath, KEY_READ);
    if (code != ERROR_SUCCESS)
        return code;
    DWORD type = REG_NONE;
    DWORD stored = buffer ? capacity : 0;
    code = RegQueryValueExA(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                            &stored);
    if (code == ERROR_MORE_DATA)
        StoreSize(neededSize, stored + 1);
    if (code != ERROR_SUCCESS)
        return code;
    if (!buffer) {
        StoreSize(neededSize, stored + 1);
        return ERROR_SUCCESS;
    }
    if (type != REG_SZ)
        return ERROR_BADDB;
    if (IsTerminated(buffer, stored))
        return ERROR_SUCCESS;
    // A text stored without its terminator gets one, room permitting.
    if (stored >= capacity) {
        StoreSize(neededSize, stored + 1);
        return ERROR_MORE_DATA;
    }
    buffer[stored] = '\0';
    return ERROR_SUCCESS;
}

LONG AddRegistryKey(HKEY root, const char* keyPath) {
    RegKey key;
    return key.Create(root, keyPath, KEY_WRITE);
}

LONG DeleteRegistryValueName(HKEY root, const char* keyPath, const char* valueName) {
    RegKey key;
    const LONG code = key.Open(root, keyPath, KEY_ALL_ACCESS);
    if (code != ERROR_SUCCESS)
        return code;
    return RegDeleteValueA(key.Get(), valueName);
}

LONG DeleteRegistryKeyTree(HKEY root, const char* keyPath) {
    if (!keyPath || keyPath[0] == '\0')
        return ERROR_BADKEY;
    RegKey key;
    LONG code = key.Open(root, keyPath, KEY_ALL_ACCESS);
    if (code != ERROR_SUCCESS)
        return code;
    char subKey[layout::kDeleteSubKeyBuffer];
    for (;;) {
        DWORD size = sizeof subKey;
        code = RegEnumKeyExA(key.Get(), 0, subKey, &size, nullptr, nullptr, nullptr, nullptr);
        if (code == ERROR_NO_MORE_ITEMS)
            break;
        if (code != ERROR_SUCCESS)
            return code;
        code = DeleteRegistryKeyTree(key.Get(), subKey);
        if (code != ERROR_SUCCESS)
            return code;
    }
    return RegDeleteKeyA(root, keyPath);
}

LONG CopyRegistryKeyTree(HKEY sourceRoot, HKEY targetRoot, const char* sourceKeyPath,
                         const char* targetKeyPath) {
    if (IsInsideSource(sourceRoot, targetRoot, sourceKeyPath, targetKeyPath))
        return ERROR_INVALID_PARAMETER;
    RegKey target;
    LONG code = target.Create(targetRoot, targetKeyPath, KEY_WRITE);
    if (code != ERROR_SUCCESS)
        return code;
    RegKey source;
    code = source.Open(sourceRoot, sourceKeyPath, KEY_READ);
    if (code != ERROR_SUCCESS)
        return code;
    DWORD longestSubKey = 0;
    DWORD longestValueName = 0;
    DWORD longestValueData = 0;
    code =
        RegQueryInfoKeyA(source.Get(), nullptr, nullptr, nullptr, nullptr, &longestSubKey, nullptr,
                         nullptr, &longestValueName, &longestValueData, nullptr, nullptr);
    if (code != ERROR_SUCCESS)
        return code;
    code = CopySubKeys(source.Get(), target.Get(), longestSubKey);
    if (code != ERROR_SUCCESS)
        return code;
    return CopyValues(source.Get(), target.Get(), longestValueName, longestValueData);
}

} // namespace velora
