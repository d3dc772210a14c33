// A caller's buffer that ends where an inaccessible page begins: a write one
// byte past its end faults at once instead of damaging memory unnoticed.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace velora::test {

class GuardedBuffer {
public:
    static constexpr unsigned char kFill = 0xCC;

    explicit GuardedBuffer(std::size_t size) : m_size(size) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize;
        const std::size_t usable = (size + page - 1) / page * page;
        m_base = static_cast<char*>(
            VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        VirtualProtect(m_base + usable, page, PAGE_NOACCESS, &previous);
        m_data = m_base + usable - size;
        std::memset(m_data, kFill, size);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { VirtualFree(m_base, 0, MEM_RELEASE); }

    char* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    // The zero-terminated text at the start, read no further than the buffer.
    std::string Text() const { return std::string(m_data, strnlen(m_data, m_size)); }
    // True when no byte from `offset` to the end was written.
    bool UntouchedFrom(std::size_t offset) const {
        for (std::size_t i = offset; i < m_size; ++i)
            if (static_cast<unsigned char>(m_data[i]) != kFill)
                return false;
        return true;
    }

private:
    std::size_t m_size;
    char* m_base = nullptr;
    char* m_data = nullptr;
};

} // namespace velora::test
