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
    LONG Create(HKEY root, const char* path, REGSAM access) {
        Close();
        return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                               &m_key, nullptr);
    }
    LONG Open(HKEY root, const char* path, REGSAM access) {
        Close();
        return RegOpenKeyExA(root, path, 0, access, &m_key);
    }

private:
    void Close() {
        if (m_key)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

    HKEY m_key = nullptr;
};

} // namespace velora
