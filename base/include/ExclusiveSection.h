// A slim reader/writer lock held exclusively for the scope of the object:
// what guards a table that the threads of one process share, taken only to
// look an entry up or add one.
#pragma once

#include <windows.h>

namespace velora {

class ExclusiveSection {
public:
    explicit ExclusiveSection(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ExclusiveSection(const ExclusiveSection&) = delete;
    ExclusiveSection& operator=(const ExclusiveSection&) = delete;
    ~ExclusiveSection() { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK& m_lock;
};

} // namespace velora
