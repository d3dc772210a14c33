#include "NamedLock.h"

namespace velora {

NamedLock::~NamedLock() {
    if (!m_mutex)
        return;
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
}

LONG NamedLock::Acquire(const std::wstring& name) {
    if (m_mutex)
        return ERROR_BUSY;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex)
        return static_cast<LONG>(GetLastError());
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const DWORD code = waited == WAIT_FAILED ? GetLastError() : ERROR_INVALID_HANDLE;
        CloseHandle(mutex);
        return static_cast<LONG>(code);
    }
    m_mutex = mutex;
    return ERROR_SUCCESS;
}

std::wstring KernelObjectName(const wchar_t* prefix, std::wstring text) {
    if (!text.empty())
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    for (wchar_t& c : text)
        if (c == L'\\')
            c = L'/';
    return prefix + text;
}

} // namespace velora
