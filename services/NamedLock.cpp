/*
 * Serialises work across threads and processes through a named system mutex. KernelObjectName
 * makes a valid name, Acquire waits until the mutex is owned, and the destructor gives it up. A
 * mutex belongs to the thread that waited for it, so the lock must be destroyed on the thread that
 * acquired it.
 */
#include "NamedLock.h"

#include <cstdint>

namespace velora {
namespace {

// The longest name that the system's object functions take, in characters.
constexpr std::size_t kMostNameCharacters = MAX_PATH - 1;

constexpr std::uint64_t kFnvOffsetBasis = 0xCBF29CE484222325u;
constexpr std::uint64_t kFnvPrime = 0x100000001B3u;

// The 64-bit FNV-1a hash of the text's UTF-16 code units, each as two bytes,
// low byte first, in 16 upper-case hexadecimal digits.
std::wstring HashedText(const std::wstring& text) {
    std::uint64_t hash = kFnvOffsetBasis;
    for (const wchar_t c : text) {
        const auto unit = static_cast<std::uint16_t>(c);
        hash = (hash ^ (unit & 0xFFu)) * kFnvPrime;
        hash = (hash ^ (unit >> 8)) * kFnvPrime;
    }
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring digits(16, L'0');
    // Fills from the last digit, four bits at a time, so small hashes keep their leading zeros.
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, hash >>= 4)
        *digit = kDigits[hash & 0xFu];
    return digits;
}

} // namespace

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
    // An abandoned mutex, whose owner ended without releasing it, is still granted to this waiter
    // and so counts as acquired.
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
    // Backslashes are reserved for namespace prefixes in object names, so a\b becomes A/B.
    for (wchar_t& c : text)
        if (c == L'\\')
            c = L'/';
    std::wstring name = prefix + text;
    if (name.size() <= kMostNameCharacters)
        return name;
    // The hash covers the upper-case text, so spellings differing only in case still share one
    // lock.
    return prefix + HashedText(text);
}

} // namespace velora
