// Reading and writing the registry directly in tests, with the platform's own
// calls, beside the functions under test.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace velora::test {

struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<unsigned char> bytes;

    // The bytes as text, a terminating zero at the end dropped.
    std::string Text() const;
};

// The value as stored, or nothing when the key or value is missing.
std::optional<StoredValue> ReadValue(HKEY root, const std::string& keyPath, const char* valueName);

// The GUID that the value holds as 16 bytes of REG_BINARY, as an object
// identifier map stores one; nothing when missing or of another type or size.
std::optional<GUID> ReadGuidValue(HKEY root, const std::string& keyPath, const char* valueName);

// Stores the bytes as they are under the type, creating the key as needed;
// fails the test when that cannot be done.
void WriteValue(HKEY root, const std::string& keyPath, const char* valueName, DWORD type,
                const void* data, DWORD size);

bool KeyExists(HKEY root, const std::string& keyPath);

// Names of the key's direct subkeys, as stored, in enumeration order.
std::vector<std::string> SubKeyNames(HKEY root, const std::string& keyPath);

// Every key and value below the key, one line each naming its path below the
// key, sorted: trees compare as a whole or line by line (an empty key gives
// ""); "<missing>" when the key does not exist.
std::string DumpTree(HKEY root, const std::string& keyPath);

// The same exactly as stored: through the wide calls, which add nothing to a
// text's bytes, with names as UTF-8 and data bytes as the registry holds them
// (texts in UTF-16). For showing that a tree is unchanged to the byte; holds
// no buffer on the stack per level, so any depth of tree can be taken.
std::string SnapshotTree(HKEY root, const std::string& keyPath);

// Stores exactly `size` bytes under the wide key path and value name, never
// a terminator more, creating the key as needed.
void WriteExactValue(HKEY root, const std::wstring& keyPath, const wchar_t* valueName, DWORD type,
                     const void* data, DWORD size);

} // namespace velora::test
