// The exported message queue: copies and assignment of its entries, the
// shared event and its lifetime, and each queue's own recursive lock.
#include "ThreadedTest.h"
#include "velora/MessageQueue.h"

#include "ImportPatch.h"
#include "TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace velora {
namespace {

using Entries = std::vector<std::uint32_t>;

// A snapshot in list order; the lock is not taken, so no other thread may change the queue
// meanwhile.
Entries EntriesOf(const MessageQueue& queue) {
    return Entries(queue.m_Entries.begin(), queue.m_Entries.end());
}

std::unique_ptr<MessageQueue> QueueWith(const Entries& entries, std::uint32_t value) {
    auto queue = std::make_unique<MessageQueue>();
    queue->m_Entries.assign(entries.begin(), entries.end());
    queue->m_Value = value;
    return queue;
}

// Queries the handle without changing it; the call fails once the value names no open handle.
bool IsOpenHandle(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// Another thread that takes the queue's lock and holds it until it is let go.
// It finishes once the caller has released the locks it holds on the queue.
class LockAttempt {
public:
    // Both events exist before the thread starts because m_thread is declared last; another member
    // order could let the thread use unset handles. m_locked is set only after LockQueue returns,
    // so the signal means the lock is held.
    explicit LockAttempt(MessageQueue& queue)
        : m_locked(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_release(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_thread([this, &queue] {
              queue.LockQueue();
              SetEvent(m_locked);
              WaitForSingleObject(m_release, INFINITE);
              queue.UnlockQueue();
          }) {}
    LockAttempt(const LockAttempt&) = delete;
    LockAttempt& operator=(const LockAttempt&) = delete;
    // Works with or without an earlier Finish: setting the event twice is harmless, and a joined
    // thread is no longer joinable. The handles close only after the join, since the helper uses
    // both of them.
    ~LockAttempt() {
        SetEvent(m_release);
        if (m_thread.joinable())
            m_thread.join();
        CloseHandle(m_locked);
        CloseHandle(m_release);
    }
    // Zero is WAIT_OBJECT_0; a timeout counts as not locked. The event is manual-reset, so asking
    // does not use up the signal.
    bool Locked(DWORD milliseconds) { return WaitForSingleObject(m_locked, milliseconds) == 0; }
    // Lets the helper go once the caller has released its own locks.
    void Finish() {
        SetEvent(m_release);
        m_thread.join();
    }

private:
    HANDLE m_locked;
    HANDLE m_release;
    std::thread m_thread;
};

TEST(MessageQueue, NewQueueIsEmptyWithAnUnsignalledManualResetEvent) {
    MessageQueue queue;
    EXPECT_EQ(0u, queue.m_Value);
    EXPECT_TRUE(queue.m_Entries.empty());
    HANDLE event = queue.GetQueueActiveEvent();
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    // This second wait would time out on an auto-reset event, which the first wait would have
    // reset.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0)) << "stays set until reset";
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
}

TEST(MessageQueue, EveryQueueHasAnEventOfItsOwn) {
    MessageQueue first;
    MessageQueue second;
    EXPECT_NE(first.GetQueueActiveEvent(), second.GetQueueActiveEvent());
}

TEST(MessageQueue, CopyHoldsTheEntriesInOrderTheValueAndTheSameEvent) {
    auto source = QueueWith({0xA, 0xB, 0xC}, 77);
    MessageQueue copy(*source);
    EXPECT_EQ((Entries{0xA, 0xB, 0xC}), EntriesOf(copy));
    EXPECT_EQ(77u, copy.m_Value);
    EXPECT_EQ(source->GetQueueActiveEvent(), copy.GetQueueActiveEvent());
    EXPECT_EQ((Entries{0xA, 0xB, 0xC}), EntriesOf(*source));

    copy.m_Entries.push_back(0xD);
    EXPECT_EQ((Entries{0xA, 0xB, 0xC}), EntriesOf(*source)) << "the copy has its own list";
}

TEST(MessageQueue, AssignmentMakesTheTargetsEntriesEqualToTheSources) {
    struct Case {
        Entries source;
        Entries target;
    };
    // In order: a longer target, a shorter one, an empty one, an empty source, and equal lengths
    // with different entries.
    const Case cases[] = {
        {{1, 2}, {10, 20, 30, 40, 50}},
        {{1, 2, 3, 4, 5}, {10, 20}},
        {{1, 2, 3}, {}},
        {{}, {10, 20, 30}},
        {{1, 2, 3}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.source) + " onto " +
                     ::testing::PrintToString(c.target));
        // The values 5 and 9 differ, so a target that kept its own value would be noticed.
        auto source = QueueWith(c.source, 5);
        auto target = QueueWith(c.target, 9);
        MessageQueue& result = (*target = *source);
        EXPECT_EQ(target.get(), &result);
        EXPECT_EQ(c.source, EntriesOf(*target));
        EXPECT_EQ(c.source, EntriesOf(*source));
        EXPECT_EQ(5u, target->m_Value);
        EXPECT_EQ(source->GetQueueActiveEvent(), target->GetQueueActiveEvent());
    }
}

// The module's operator new, as libstdc++ exports it for this architecture.
constexpr const char* kOperatorNew = sizeof(std::size_t) == 8 ? "_Znwy" : "_Znwj";

// Fails on every call, so the list copy inside operator= cannot get even its first node.
void* NoMemory(std::size_t) { throw std::bad_alloc(); }

// An assignment that runs out of memory part way through the source's entries
// reports it and leaves the target whole: its entries, value and event.
TEST(MessageQueue, AnAssignmentWithoutMemoryLeavesTheTargetAsItWas) {
    auto source = QueueWith({1, 2, 3, 4, 5}, 5);
    auto target = QueueWith({10, 20}, 9);
    void* const event = target->GetQueueActiveEvent();
    {
        // The patch object lives only in this block, so it is gone before EntriesOf below needs
        // memory for its vector.
        const test::ImportPatch noMemory(GetModuleHandleA(velora::test::kModuleFile),
                                         "libstdc++-6.dll", kOperatorNew,
                                         reinterpret_cast<void*>(&NoMemory));
        ASSERT_TRUE(noMemory.Applied());
        EXPECT_THROW(*target = *source, std::bad_alloc);
    }
    EXPECT_EQ((Entries{10, 20}), EntriesOf(*target));
    EXPECT_EQ(9u, target->m_Value);
    EXPECT_EQ(event, target->GetQueueActiveEvent());
    EXPECT_TRUE(IsOpenHandle(event));
}

TEST(MessageQueue, SelfAssignmentLeavesTheQueueUnchanged) {
    auto queue = QueueWith({4, 5, 6}, 3);
    HANDLE event = queue->GetQueueActiveEvent();
    // Both sides have the same address, so operator= returns before it copies anything.
    MessageQueue& alias = *queue;
    *queue = alias;
    EXPECT_EQ((Entries{4, 5, 6}), EntriesOf(*queue));
    EXPECT_EQ(3u, queue->m_Value);
    EXPECT_EQ(event, queue->GetQueueActiveEvent());
    EXPECT_TRUE(IsOpenHandle(event));
}

TEST(MessageQueue, SharedEventStaysOpenUntilItsLastQueueGoes) {
    // Destroyed in creation order, in reverse, and with the original in the middle.
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}};
    for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        std::unique_ptr<MessageQueue> queues[3];
        queues[0] = std::make_unique<MessageQueue>();
        queues[1] = std::make_unique<MessageQueue>(*queues[0]);
        // Starts with an event of its own and gives it up in the assignment, so the three queues
        // come to share one event through both copying and assigning.
        queues[2] = std::make_unique<MessageQueue>();
        *queues[2] = *queues[1];
        HANDLE event = queues[0]->GetQueueActiveEvent();
        // For the order 1, 0, 2 the handle must be open after queues 1 and 0 go; after queue 2 it
        // must be closed, which the check below the loop covers.
        for (size_t i = 0; i < order.size(); ++i) {
            queues[order[i]].reset();
            if (i + 1 < order.size()) {
                EXPECT_TRUE(IsOpenHandle(event))
                    << "closed while queue " << order[i + 1] << " still refers to it";
                EXPECT_TRUE(SetEvent(event));
            }
        }
        EXPECT_FALSE(IsOpenHandle(event)) << "left open after the last queue went";
    }
}

TEST(MessageQueue, AssignmentReleasesTheTargetsFormerEvent) {
    MessageQueue source;
    MessageQueue target;
    HANDLE former = target.GetQueueActiveEvent();
    target = source;
    // The target was the only holder, so the assignment closed its event at once.
    EXPECT_FALSE(IsOpenHandle(former));
    EXPECT_TRUE(IsOpenHandle(source.GetQueueActiveEvent()));

    MessageQueue sharedTarget;
    MessageQueue holder(sharedTarget);
    HANDLE stillHeld = sharedTarget.GetQueueActiveEvent();
    // The former event has two holders here, so the assignment lowers the count to one and leaves
    // it open.
    sharedTarget = source;
    EXPECT_TRUE(IsOpenHandle(stillHeld)) << "its copy still refers to it";
    EXPECT_EQ(stillHeld, holder.GetQueueActiveEvent());
}

VELORA_THREADED_TEST(MessageQueue, LockIsRecursiveAndEachLockNeedsItsUnlock) {
    MessageQueue queue;
    queue.LockQueue();
    queue.LockQueue();
    queue.UnlockQueue();
    // Two locks and one unlock leave the count at one, so the helper blocks in LockQueue. The
    // short wait below is expected to run out; the long one after the last unlock only bounds a
    // failure.
    LockAttempt other(queue);
    EXPECT_FALSE(other.Locked(200)) << "still held once by this thread";
    queue.UnlockQueue();
    EXPECT_TRUE(other.Locked(10000));
    other.Finish();
}

VELORA_THREADED_TEST(MessageQueue, CopiesAndAssignmentTargetsHaveLocksOfTheirOwn) {
    MessageQueue source;
    // Held across the copy and the assignment, so a lock shared with either would keep its helper
    // waiting.
    source.LockQueue();
    MessageQueue copy(source);
    MessageQueue target;
    target = source;
    auto onCopy = std::make_unique<LockAttempt>(copy);
    auto onTarget = std::make_unique<LockAttempt>(target);
    EXPECT_TRUE(onCopy->Locked(10000)) << "the copy's lock is not the source's";
    EXPECT_TRUE(onTarget->Locked(10000)) << "the target's lock is not the source's";
    // Unlocked before the helpers are joined: had one shared this lock, it would be stuck in
    // LockQueue and the join would never return.
    source.UnlockQueue();
    onCopy.reset();
    onTarget.reset();

    // Possible only now that the helper on the copy has let go; while it held the lock this call
    // would block.
    copy.LockQueue();
    LockAttempt onSource(source);
    EXPECT_TRUE(onSource.Locked(10000)) << "the source's lock is not the copy's";
    copy.UnlockQueue();
    onSource.Finish();
}

} // namespace
} // namespace velora
