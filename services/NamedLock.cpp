#include "NamedLock.h"

#include "ExclusiveSection.h"
#include "Owner.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <new>

namespace velora {

// A mutex handle that the process keeps for a name. The table's lock guards
// every member but the owner, which only the thread that holds the mutex
// sets and clears, and which each thread compares with itself alone.
struct KeptMutex {
    explicit KeptMutex(const std::wstring& mutexName) : name(mutexName) {}

    const std::wstring name;
    UniqueHandle handle;
    unsigned users = 0; // locks that wait for it or hold it
    std::uint64_t lastUse = 0;
    bool dropped = false; // closed once unused; never handed out again
    std::atomic<DWORD> owner{0};
};

namespace {

// The longest name that the system's object functions take, in characters.
constexpr std::size_t kMostNameCharacters = MAX_PATH - 1;

constexpr std::uint64_t kFnvOffsetBasis = 0xCBF29CE484222325u;
constexpr std::uint64_t kFnvPrime = 0x100000001B3u;

// The process's mutex handles, one per name: at most kMostKeptLocks while
// unused, and past that bound the ones in use, each closed as its last user
// is done. The least recently used unused handle makes room for a new name.
class KeptMutexes {
public:
    KeptMutexes() = default;
    KeptMutexes(const KeptMutexes&) = delete;
    KeptMutexes& operator=(const KeptMutexes&) = delete;
    // The module unloads: no thread runs its code, so the handles close
    // without the lock, which a thread ended by the process's exit may have
    // left held.
    ~KeptMutexes() = default;

    // The mutex of the name, opened or created when the process keeps none,
    // counted as used until Return; null with the system's code when it
    // cannot be opened, and nothing is kept then.
    KeptMutex* Use(const std::wstring& name, ServiceCode& code) {
        const ExclusiveSection section(m_lock);
        KeptMutex* mutex = Find(name);
        if (!mutex)
            mutex = Open(name, code);
        if (mutex) {
            ++mutex->users;
            mutex->lastUse = ++m_uses;
        }
        return mutex;
    }

    // The use ends; a dropped handle (whose wait failed) is closed once
    // unused, so that the next use opens the name again.
    void Return(KeptMutex* mutex, bool drop) {
        const ExclusiveSection section(m_lock);
        --mutex->users;
        mutex->dropped = mutex->dropped || drop;
        if (mutex->users == 0 && (mutex->dropped || m_mutexes.size() > kMostKeptLocks))
            m_mutexes.remove_if([mutex](const KeptMutex& kept) { return &kept == mutex; });
    }

private:
    KeptMutex* Find(const std::wstring& name) {
        for (KeptMutex& kept : m_mutexes)
            if (!kept.dropped && kept.name == name)
                return &kept;
        return nullptr;
    }

    KeptMutex* Open(const std::wstring& name, ServiceCode& code) {
        if (m_mutexes.size() >= kMostKeptLocks)
            CloseLeastRecentlyUsed();
        KeptMutex& mutex = m_mutexes.emplace_back(name);
        mutex.handle.Reset(CreateMutexW(nullptr, FALSE, name.c_str()));
        if (mutex.handle)
            return &mutex;
        code = ServiceCode{GetLastError()};
        m_mutexes.pop_back();
        return nullptr;
    }

    void CloseLeastRecentlyUsed() {
        auto oldest = m_mutexes.end();
        for (auto kept = m_mutexes.begin(); kept != m_mutexes.end(); ++kept)
            if (kept->users == 0 && (oldest == m_mutexes.end() || kept->lastUse < oldest->lastUse))
                oldest = kept;
        if (oldest != m_mutexes.end())
            m_mutexes.erase(oldest);
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    std::list<KeptMutex> m_mutexes;
    std::uint64_t m_uses = 0;
};

KeptMutexes s_kept;

// The code of a wait that neither took the mutex nor timed out.
ServiceCode FailedWaitCode(DWORD waited) {
    const DWORD code = waited == WAIT_FAILED ? GetLastError() : ERROR_INVALID_HANDLE;
    return ServiceCode{code == ERROR_SUCCESS ? DWORD{ERROR_INVALID_HANDLE} : code};
}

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
    m_mutex->owner.store(0);
    ReleaseMutex(m_mutex->handle.Get());
    s_kept.Return(m_mutex, false);
}

ServiceCode NamedLock::Acquire(const std::wstring& name) {
    if (m_mutex)
        return ServiceCode{ERROR_BUSY};
    ServiceCode code = kSucceeded;
    KeptMutex* mutex = nullptr;
    try {
        mutex = s_kept.Use(name, code);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    if (!mutex)
        return code;
    // The mutex is recursive for its holder: a thread that holds it would
    // take it again at once, and exclude nothing.
    const DWORD self = GetCurrentThreadId();
    if (mutex->owner.load() == self) {
        s_kept.Return(mutex, false);
        return ServiceCode{ERROR_POSSIBLE_DEADLOCK};
    }
    const DWORD waited = WaitForSingleObject(mutex->handle.Get(), kLockWaitMilliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        mutex->owner.store(self);
        m_mutex = mutex;
        return kSucceeded;
    }
    if (waited == WAIT_TIMEOUT) {
        s_kept.Return(mutex, false);
        return ServiceCode{ERROR_TIMEOUT};
    }
    code = FailedWaitCode(waited);
    s_kept.Return(mutex, true);
    return code;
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
