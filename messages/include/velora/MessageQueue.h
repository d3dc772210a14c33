// A lockable list of queued 32-bit entries with an event that signals queue
// activity. The queue's users decide what the entries and m_Value mean and
// when the event is set or reset; they work on m_Entries under LockQueue.
#pragma once

#include "velora/MoxEncApi.h"

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>

namespace velora {

class VELORA_MODULE_API MessageQueue {
public:
    // An empty queue with a lock of its own and a new unnamed manual-reset
    // event, not signalled. Should the event not be creatable, the queue has
    // none and GetQueueActiveEvent gives null.
    MessageQueue();
    // Copies m_Value and the entries in order, and shares the source's event.
    // The copy gets a fresh lock of its own; the source's lock is not taken.
    // Copying the entries allocates: when memory runs out, std::bad_alloc is
    // thrown (a constructor has no other way to fail) and no queue is made.
    MessageQueue(const MessageQueue& other);
    // Makes m_Value and the entries equal to the source's and shares its
    // event; the target keeps its own lock. Neither lock is taken. When
    // memory for the entries runs out, std::bad_alloc is thrown and the
    // target is left as it was, entries, value and event.
    MessageQueue& operator=(const MessageQueue& other);
    // The event is shared by reference count: it is closed when the last
    // queue that refers to it is destroyed or assigned another event, never
    // before and never twice, in whatever order the copies go.
    ~MessageQueue();

    // Recursive: the owning thread may lock again; each LockQueue needs its
    // own UnlockQueue.
    void LockQueue();
    void UnlockQueue();
    // The same handle in a queue and in all its copies; the queues own it, so
    // callers must not close it.
    void* GetQueueActiveEvent();

    std::uint32_t m_Value;
    std::list<std::uint32_t> m_Entries; // oldest first

private:
    HANDLE m_hQueueActiveEvent;
    CRITICAL_SECTION m_QueueLock;
    std::shared_ptr<void> m_EventOwner; // holds m_hQueueActiveEvent
};

} // namespace velora
