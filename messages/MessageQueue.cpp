/*
 * Builds and copies queues that share one event handle by reference count while each keeps its own
 * critical section. m_EventOwner decides when the handle closes and m_hQueueActiveEvent is the raw
 * copy handed out, so the two must change together.
 */
#include "velora/MessageQueue.h"

namespace velora {
namespace {

std::shared_ptr<void> CreateQueueActiveEvent() {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A null handle yields an empty owner, so CloseHandle is not called on null later.
    if (!event)
        return nullptr;
    return std::shared_ptr<void>(event, CloseHandle);
}

} // namespace

MessageQueue::MessageQueue() : m_Value(0), m_EventOwner(CreateQueueActiveEvent()) {
    m_hQueueActiveEvent = m_EventOwner.get();
    InitializeCriticalSection(&m_QueueLock);
}

MessageQueue::MessageQueue(const MessageQueue& other)
    : m_Value(other.m_Value), m_Entries(other.m_Entries),
      m_hQueueActiveEvent(other.m_hQueueActiveEvent), m_EventOwner(other.m_EventOwner) {
    InitializeCriticalSection(&m_QueueLock);
}

MessageQueue& MessageQueue::operator=(const MessageQueue& other) {
    if (this == &other)
        return *this;
    // The copy is made first, so that running out of memory leaves the
    // target as it was; nothing after it can fail.
    std::list<std::uint32_t> entries(other.m_Entries);
    m_Value = other.m_Value;
    m_Entries.swap(entries);
    // Drops the former event, which closes here when no other queue holds it.
    m_EventOwner = other.m_EventOwner;
    m_hQueueActiveEvent = other.m_hQueueActiveEvent;
    return *this;
}

MessageQueue::~MessageQueue() { DeleteCriticalSection(&m_QueueLock); }

void MessageQueue::LockQueue() { EnterCriticalSection(&m_QueueLock); }
void MessageQueue::UnlockQueue() { LeaveCriticalSection(&m_QueueLock); }
void* MessageQueue::GetQueueActiveEvent() { return m_hQueueActiveEvent; }

} // namespace velora
