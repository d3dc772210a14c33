// Owns one handle of a kernel object (a file, an event, a semaphore, a
// process) and closes it when it goes out of scope. The two values that the
// system's calls give for no handle, null and INVALID_HANDLE_VALUE, both mean
// that it holds none.
#pragma once

#include <windows.h>

namespace velora {

class KernelHandle {
public:
    explicit KernelHandle(HANDLE handle)
        : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    KernelHandle(const KernelHandle&) = delete;
    KernelHandle& operator=(const KernelHandle&) = delete;
    ~KernelHandle() {
        if (m_handle)
            CloseHandle(m_handle);
    }

    HANDLE Get() const { return m_handle; }
    bool IsOpen() const { return m_handle != nullptr; }

private:
    HANDLE m_handle;
};

} // namespace velora
