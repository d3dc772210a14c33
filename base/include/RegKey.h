// Owns one open registry key and closes it when it goes out of scope.
#pragma once

#include <windows.h>

namespace velora {

class RegKey {
public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() {
        if (m_key)
            RegCloseKey(m_key);
    }

    HKEY Get() const { return m_key; }

    // Creates (or opens) root\path with every missing key along the path.
    // Both hold no key after a failure, whatever the call left in its receiver.
    LONG Create(HKEY root, const char* path, REGSAM access) {
        Close();
        return Kept(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                    nullptr, &m_key, nullptr));
    }
    LONG Open(HKEY root, const char* path, REGSAM access) {
        Close();
        return Kept(RegOpenKeyExA(root, path, 0, access, &m_key));
    }
    // The same with a wide path. Create with an empty path gives a new handle
    // to the root itself, also for a predefined root (which Open gives back as
    // it is).
    LONG Create(HKEY root, const wchar_t* path, REGSAM access) {
        Close();
        return Kept(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                    nullptr, &m_key, nullptr));
    }
    LONG Open(HKEY root, const wchar_t* path, REGSAM access) {
        Close();
        return Kept(RegOpenKeyExW(root, path, 0, access, &m_key));
    }

private:
    // A key call never reports a too-small buffer: ERROR_MORE_DATA from one
    // concerns the path (Wine's answer for an ANSI path over 260 characters),
    // and callers must not take it for their value buffer.
    LONG Kept(LONG code) {
        if (code != ERROR_SUCCESS)
            m_key = nullptr;
        return code == ERROR_MORE_DATA ? ERROR_BAD_PATHNAME : code;
    }
    void Close() {
        if (m_key)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

    HKEY m_key = nullptr;
};

} // namespace velora
