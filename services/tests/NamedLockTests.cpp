// The named lock of the services' shared-state writes, compiled into the test
// from the module's source (it has no export): its kept handles, its bounded
// wait, and how it meets other threads and processes.
#include "NamedLock.h"

#include "ImportPatch.h"
#include "LockHolder.h"
#include "ThreadedTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velora::test {
namespace {

// A name of this test's own, unused by any other process.
std::wstring LockName(const std::string& what) {
    // The counter makes each call's name new even for the same text: "failed", asked for once per
    // case in a loop, gives a different mutex each time.
    static int s_names = 0;
    return L"VeloraNamedLockTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++s_names) + L"-" + std::wstring(what.begin(), what.end());
}

// Whether some handle of this process or another still holds a mutex of the
// name open.
bool IsOpenSomewhere(const std::wstring& name) {
    // Opening never creates the mutex, so a null probe means that the name is gone. The probe is
    // closed at once, or it would keep the name alive for later checks.
    HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!probe)
        return false;
    CloseHandle(probe);
    return true;
}

// Whether another thread can take the mutex of the name at once.
bool IsFreeForAnotherThread(const std::wstring& name) {
    // A Windows mutex lets its owner take it again, so the holding thread cannot test this itself.
    // The wait of zero returns at once when the mutex is held. An abandoned mutex also counts as
    // taken and has to be released as well. The result is read after the join.
    bool free = false;
    std::thread([&] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        const DWORD waited = WaitForSingleObject(mutex, 0);
        free = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        if (free)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    }).join();
    return free;
}

// The test program's own mutex calls, which are the lock's, followed or
// failed for names of this test.
struct MutexCalls {
    decltype(&CreateMutexW) create = nullptr;
    decltype(&WaitForSingleObject) wait = nullptr;
    int creations = 0;
    DWORD createFailure = ERROR_SUCCESS; // once, for the next creation
    bool waitFails = false;              // once, for the next wait on a kept mutex
    DWORD lastWait = WAIT_FAILED;
};
// The replacement functions are plain functions without an object to refer to, so their state is
// global. It is not synchronised: the tests that follow the calls acquire their locks on one
// thread.
MutexCalls s_calls;

// Unnamed mutexes pass a null name, which must not reach the wstring constructor.
bool IsTestName(LPCWSTR name) {
    return name && std::wstring(name).rfind(L"VeloraNamedLockTest-", 0) == 0;
}

HANDLE WINAPI CreateFollowed(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name) {
    if (!IsTestName(name))
        return s_calls.create(security, owned, name);
    ++s_calls.creations;
    // The exchange clears the planned failure, so the creation after it goes through. A failed
    // creation has already been counted: one failure and one success make 2.
    if (const DWORD failure = std::exchange(s_calls.createFailure, ERROR_SUCCESS)) {
        SetLastError(failure);
        return nullptr;
    }
    return s_calls.create(security, owned, name);
}

// A handle does not tell its name, so the lock's own waits are recognised by their duration. Waits
// of other lengths pass through unrecorded, such as the zero wait of IsFreeForAnotherThread.
DWORD WINAPI WaitFollowed(HANDLE handle, DWORD milliseconds) {
    if (milliseconds != kLockWaitMilliseconds)
        return s_calls.wait(handle, milliseconds);
    // The wait fails without reaching the system, so the mutex is not taken. The error is set
    // because a caller of a failed wait reads its cause from GetLastError.
    if (std::exchange(s_calls.waitFails, false)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }
    s_calls.lastWait = s_calls.wait(handle, milliseconds);
    return s_calls.lastWait;
}

class FollowedMutexCalls {
public:
    FollowedMutexCalls()
        : m_create(GetModuleHandleA(nullptr), "kernel32.dll", "CreateMutexW",
                   reinterpret_cast<void*>(&CreateFollowed)),
          m_wait(GetModuleHandleA(nullptr), "kernel32.dll", "WaitForSingleObject",
                 reinterpret_cast<void*>(&WaitFollowed)) {
        // The originals are known only once both imports are patched, so no mutex call may be made
        // through them before this assignment. It also resets the counts and planned failures left
        // by an earlier test.
        s_calls = MutexCalls{m_create.Original<decltype(&CreateMutexW)>(),
                             m_wait.Original<decltype(&WaitForSingleObject)>()};
    }

private:
    ImportPatch m_create;
    ImportPatch m_wait;
};

VELORA_THREADED_TEST(NamedLockTest, ALockEndsReleasedWithItsHandleKeptAndASecondAcquireRefused) {
    const std::wstring first = LockName("first");
    const std::wstring second = LockName("second");
    const struct {
        const char* what;
        std::wstring again;
    } cases[] = {{"the same name", first}, {"another name", second}};
    // Both cases use the same first name, so the second round starts with its handle already kept.
    // The name "second" is only ever refused, which is why it must never have been opened.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            NamedLock lock;
            ASSERT_EQ(ServiceCode{ERROR_SUCCESS}, lock.Acquire(first));
            EXPECT_EQ(ServiceCode{ERROR_BUSY}, lock.Acquire(c.again));
            // Checked while the lock object is still alive: the refusal must leave the first hold
            // in place.
            EXPECT_FALSE(IsFreeForAnotherThread(first)) << "a refused acquire let the lock go";
        }
        EXPECT_TRUE(IsFreeForAnotherThread(first)) << "the lock was not released";
        EXPECT_TRUE(IsOpenSomewhere(first)) << "the process did not keep the lock's handle";
        EXPECT_FALSE(IsOpenSomewhere(second)) << "a refused acquire opened a mutex";
    }
}

TEST(NamedLockTest, EachNameIsOpenedOncePerProcessAndOnlyTheBoundOfUnusedOnesIsKept) {
    const FollowedMutexCalls followed;
    const std::wstring name = LockName("once");
    // Each round ends its lock before the next begins, so 20 acquires in turn need a single
    // creation.
    for (int i = 0; i < 20; ++i) {
        NamedLock lock;
        ASSERT_EQ(ServiceCode{ERROR_SUCCESS}, lock.Acquire(name));
    }
    EXPECT_EQ(1, s_calls.creations) << "the kept handle was not used again";

    // Names used one after the other: the least recently used go first.
    constexpr std::size_t kPast = 8;
    std::vector<std::wstring> names;
    // With 8 names more than the bound, used one at a time, names 0 to 7 must have been closed and
    // the rest kept. The name of the loop above is older than all of these and must be gone too.
    for (std::size_t i = 0; i < kMostKeptLocks + kPast; ++i) {
        names.push_back(LockName("kept-" + std::to_string(i)));
        NamedLock lock;
        ASSERT_EQ(ServiceCode{ERROR_SUCCESS}, lock.Acquire(names.back()));
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(i >= kPast, IsOpenSomewhere(names[i])) << "name " << i;
    EXPECT_FALSE(IsOpenSomewhere(name));

    // More names held at once than the bound: each is held, and once done
    // only the bound stays open.
    std::vector<std::wstring> held;
    {
        // The locks stay held until the vector ends at the close of this block, so more handles
        // are in use at once than the bound allows to be kept.
        std::vector<std::unique_ptr<NamedLock>> locks;
        for (std::size_t i = 0; i < kMostKeptLocks + kPast; ++i) {
            held.push_back(LockName("held-" + std::to_string(i)));
            locks.push_back(std::make_unique<NamedLock>());
            ASSERT_EQ(ServiceCode{ERROR_SUCCESS}, locks.back()->Acquire(held.back()))
                << "name " << i;
        }
    }
    // Only the number is checked, not which names remain, since a vector does not promise the
    // order in which it destroys its elements.
    std::size_t open = 0;
    for (const std::wstring& each : held)
        open += IsOpenSomewhere(each) ? 1 : 0;
    EXPECT_EQ(kMostKeptLocks, open);
    for (const std::wstring& each : names)
        EXPECT_FALSE(IsOpenSomewhere(each)) << "an unused handle stayed past the bound";
}

TEST(NamedLockTest, AFailedCreationOrWaitKeepsNothingAndTheNextAcquireOpensTheNameAgain) {
    const FollowedMutexCalls followed;
    const struct {
        const char* what;
        DWORD createFailure;
        bool waitFails;
        // The code that Acquire must return. In the wait case it is the error set by WaitFollowed,
        // as the creation itself succeeds there.
        LONG code;
    } cases[] = {
        {"creation denied", ERROR_ACCESS_DENIED, false, ERROR_ACCESS_DENIED},
        {"creation out of resources", ERROR_NO_SYSTEM_RESOURCES, false, ERROR_NO_SYSTEM_RESOURCES},
        {"wait failed", ERROR_SUCCESS, true, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = LockName("failed");
        s_calls.creations = 0;
        s_calls.createFailure = c.createFailure;
        s_calls.waitFails = c.waitFails;
        {
            NamedLock lock;
            EXPECT_EQ(ServiceCode{c.code}, lock.Acquire(name));
        }
        // For the failed wait this matters most: the mutex had been opened by then, and its handle
        // must have been closed again.
        EXPECT_FALSE(IsOpenSomewhere(name)) << "a failed acquire kept a handle";
        {
            NamedLock lock;
            EXPECT_EQ(ServiceCode{ERROR_SUCCESS}, lock.Acquire(name));
        }
        // One creation belongs to the failed acquire and one to the next. A count of 1 would mean
        // that the failed attempt's handle was used again.
        EXPECT_EQ(2, s_calls.creations) << "the next acquire did not open the name again";
        EXPECT_TRUE(IsOpenSomewhere(name));
    }
}

VELORA_THREADED_TEST(NamedLockTest, ThreadsOfOneProcessSharingTheKeptHandleExcludeEachOther) {
    const std::wstring name = LockName("threads");
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // A manual-reset event stays set, so a single SetEvent lets all four threads go and they
    // compete from the first round.
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            WaitForSingleObject(start, INFINITE);
            for (int round = 0; round < kRounds; ++round) {
                NamedLock lock;
                if (lock.Acquire(name).Failed()) {
                    ++failures;
                    // A failed round skips the counter, which would otherwise report an overlap
                    // for a thread that never held the lock.
                    continue;
                }
                // fetch_add returns the value before the addition, so anything but 0 means that
                // another thread is inside at this moment.
                if (inside.fetch_add(1) != 0)
                    ++overlaps;
                // Gives up the time slice while holding the lock, so that other threads run into
                // it. It happens in rounds 0, 64 and so on up to 1984, 32 times per thread.
                if (round % 64 == 0)
                    Sleep(0);
                // Lowered before the lock object ends with the round. After the release, the next
                // holder could still see the old count and report a false overlap.
                inside.fetch_sub(1);
            }
        });
    SetEvent(start);
    for (std::thread& thread : threads)
        thread.join();
    CloseHandle(start);
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, overlaps.load()) << "two threads held the lock at once";
}

VELORA_THREADED_TEST(NamedLockTest, AThreadHoldingTheLockIsRefusedASecondHoldOfIt) {
    const std::wstring name = LockName("again");
    // Declared before the outer lock so that it outlives it, and the same object can try again
    // after its refusal.
    NamedLock inner;
    {
        NamedLock outer;
        ASSERT_EQ(ServiceCode{ERROR_SUCCESS}, outer.Acquire(name));
        // The system would grant its owner a second hold, so the refusal has to come from the lock
        // itself. The code differs from the ERROR_BUSY that an object already holding a lock
        // returns.
        EXPECT_EQ(ServiceCode{ERROR_POSSIBLE_DEADLOCK}, inner.Acquire(name));
        EXPECT_FALSE(IsFreeForAnotherThread(name)) << "the refused hold released the first";
    }
    // A Windows mutex counts its owner's holds and is free only after as many releases. A second
    // hold left behind by the refusal would show here.
    EXPECT_TRUE(IsFreeForAnotherThread(name)) << "the refused hold kept the mutex";
    EXPECT_EQ(ServiceCode{ERROR_SUCCESS}, inner.Acquire(name)) << "once the first hold ended";
}

TEST(NamedLockTest, AHolderThatStaysAliveMakesTheAcquireFailAfterTheBound) {
    const std::wstring name = LockName("live");
    {
        NamedLock kept;
        ASSERT_EQ(ServiceCode{ERROR_SUCCESS}, kept.Acquire(name));
    }
    LockHolder holder(name, LockHolder::Ending::Release);
    ASSERT_TRUE(holder.Holds());
    // Started once the holder is known to have the mutex, so the child's start-up is not counted
    // as waiting.
    const ULONGLONG began = GetTickCount64();
    {
        NamedLock lock;
        EXPECT_EQ(ServiceCode{ERROR_TIMEOUT}, lock.Acquire(name));
    }
    // Allows the measured time to be up to 100 ms short of the bound, because the tick count
    // advances in coarse steps.
    EXPECT_GE(GetTickCount64() - began + 100, kLockWaitMilliseconds) << "the wait ended early";
    holder.Release();
    NamedLock lock;
    EXPECT_EQ(ServiceCode{ERROR_SUCCESS}, lock.Acquire(name)) << "the lock released by its holder";
}

// With this process's kept handle the mutex outlives its dead holder, and
// the next acquire is told that it was abandoned.
TEST(NamedLockTest, AMutexLeftByAHolderThatDiedIsTakenAsAbandoned) {
    const FollowedMutexCalls followed;
    const struct {
        const char* what;
        LockHolder::Ending ending;
        bool terminated;
    } cases[] = {
        {"ended by itself", LockHolder::Ending::Exit, false},
        {"terminated", LockHolder::Ending::Release, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = LockName("abandoned");
        {
            NamedLock kept;
            ASSERT_EQ(ServiceCode{ERROR_SUCCESS}, kept.Acquire(name));
        }
        {
            LockHolder holder(name, c.ending);
            ASSERT_TRUE(holder.Holds());
            if (c.terminated)
                holder.Terminate();
        }
        // The holder's process has ended by now, since its destructor waits for that, so this wait
        // meets a mutex without a living owner.
        NamedLock lock;
        EXPECT_EQ(ServiceCode{ERROR_SUCCESS}, lock.Acquire(name));
        // Success alone would not tell an abandoned mutex from a free one, so the raw result of
        // the wait is checked as well.
        EXPECT_EQ(static_cast<DWORD>(WAIT_ABANDONED), s_calls.lastWait);
    }
}

TEST(NamedLockTest, NamesTooLongForTheSystemAreHashedToAFixedLength) {
    const std::wstring prefix = L"Prefix-";
    // With the prefix of 7 characters this leaves 260 - 1 - 7 = 252, so the whole name has 259
    // characters and fits MAX_PATH with its terminator. The expected name is in upper case because
    // letters are raised even when nothing is hashed.
    const std::wstring fits(MAX_PATH - 1 - prefix.size(), L'a');
    // Two characters more make 261 with the prefix, past the limit.
    const std::wstring longer = fits + L"\\b";
    const std::wstring expectedFit = prefix + std::wstring(fits.size(), L'A');
    EXPECT_EQ(expectedFit, KernelObjectName(prefix.c_str(), fits)) << "a name that fits is kept";

    const std::wstring hashed = KernelObjectName(prefix.c_str(), longer);
    // The prefix stays readable and 16 hexadecimal digits replace the rest, 23 characters in all,
    // however long the text was.
    EXPECT_EQ(prefix.size() + 16, hashed.size());
    EXPECT_EQ(prefix, hashed.substr(0, prefix.size()));
    EXPECT_EQ(std::wstring::npos, hashed.find_first_not_of(L"0123456789ABCDEF", prefix.size()));
    std::wstring spelt = longer;
    spelt.back() = L'B';
    // Turns the ending \b into /B. Both spellings must give the same hash, or two spellings of one
    // path would lock different mutexes.
    spelt[spelt.size() - 2] = L'/';
    EXPECT_EQ(hashed, KernelObjectName(prefix.c_str(), spelt)) << "letter case and separator";
    // Only the last letter now differs in more than case, so the hash must depend on the end of a
    // long text too.
    spelt.back() = L'c';
    EXPECT_NE(hashed, KernelObjectName(prefix.c_str(), spelt)) << "another text";
}

} // namespace
} // namespace velora::test
