// A mutex known by name to every process of the session, held for the scope
// of the object: what serialises the services' writes of shared state (an
// object ID map, a profile file) across threads and processes.
#pragma once

#include <windows.h>

#include <string>

namespace velora {

class NamedLock {
public:
    NamedLock() = default;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    // Releases the mutex if held and closes it.
    ~NamedLock();

    // Waits for the mutex of that name, creating it when no process has it
    // open. ERROR_SUCCESS once it is held; otherwise the system's code, and
    // nothing is held. A mutex whose holder ended without releasing it is
    // taken as well: what the holder left half done lies in the registry or
    // the file, which the new holder reads again. ERROR_BUSY, and the lock
    // held stays as it is, when the object holds one already.
    [[nodiscard]] LONG Acquire(const std::wstring& name);

private:
    HANDLE m_mutex = nullptr;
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
