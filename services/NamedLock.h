// A mutex known by name to every process of the session, held for the scope
// of the object: what serialises the services' writes of shared state (an
// object ID map, a profile file) across threads and processes. The design
// (the kept handles, the bound on the wait, abandonment) is in
// docs/locking.md.
#pragma once

#include "ServiceCodes.h"

#include <windows.h>

#include <string>

namespace velora {

// How long an acquisition waits for another holder, in milliseconds: more
// than a thousand times the longest hold of an honest holder (a
// reconciliation that moves an object's settings, a profile file's rewrite:
// a few milliseconds at most), so that only a holder that is stopped,
// suspended or deadlocked makes a caller fail (docs/locking.md).
inline constexpr DWORD kLockWaitMilliseconds = 5000;

// The most mutex handles that a process keeps open while no call uses them.
inline constexpr std::size_t kMostKeptLocks = 32;

struct KeptMutex;

class NamedLock {
public:
    NamedLock() = default;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    // Releases the mutex if held.
    ~NamedLock();

    // Waits for the mutex of that name, at most kLockWaitMilliseconds,
    // through the handle that the process keeps for the name (opened, or
    // created when no process has it, on first use). ERROR_SUCCESS once it is
    // held; otherwise nothing is held: ERROR_TIMEOUT when another holder kept
    // it past the bound, ERROR_POSSIBLE_DEADLOCK when this thread holds it
    // already (through another object), ERROR_NOT_ENOUGH_MEMORY, or the
    // system's code. A mutex whose holder ended without releasing it is taken
    // as well: what the holder left half done lies in the registry or the
    // file, which the new holder reads again. ERROR_BUSY, and the lock held
    // stays as it is, when the object holds one already.
    [[nodiscard]] ServiceCode Acquire(const std::wstring& name);

private:
    KeptMutex* m_mutex = nullptr;
};

// The prefix and the text's characters, upper-cased, with the backslash (the
// separator of the namespace of kernel objects, never part of a name) as a
// forward slash. A name longer than the system's object functions take
// (MAX_PATH - 1 characters) is the prefix and, instead of the text, the
// 64-bit FNV-1a hash of the upper-cased text with forward slashes (its UTF-16
// code units, low byte first) in 16 upper-case hexadecimal digits: two texts
// of one hash share a lock, which serialises more than needed and loses
// nothing.
[[nodiscard]] std::wstring KernelObjectName(const wchar_t* prefix, std::wstring text);

} // namespace velora
