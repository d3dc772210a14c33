// The read cache under churn (CacheChurn.h): processes started together by
// one named event, writers changing components of the real registry while
// readers check every answer against the changes completed before it began.
#include "CacheChurn.h"

#include "ChildProcess.h"
#include "Owner.h"
#include "WorkerScratch.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velora::test::churn {
namespace {

std::string NewTag() {
    GUID base{};
    EXPECT_EQ(S_OK, CoCreateGuid(&base));
    // ComponentOf overwrites this byte with the writer's number, so the base that the tag spells
    // out leaves it zero.
    base.Data4[7] = 0;
    // The braced GUID text takes 38 characters and a terminator, so 40 is enough; the -1 below
    // converts the terminator as well.
    wchar_t wide[40];
    StringFromGUID2(base, wide, 40);
    char text[40];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// A worker; a start that Wine refuses before any code of it runs is made again.
ChildProcess StartWorker(const std::string& role, int number, const std::string& tag) {
    const std::string worker = ProgramDirectory() + kWorkerFile;
    const std::string command =
        "\"" + worker + "\" " + role + " " + std::to_string(number) + " " + tag;
    // Only ERROR_INTERNAL_ERROR is tried again. Any other failure, or the third attempt whatever
    // its result, goes back to the caller, which must test the child.
    for (int attempt = 1;; ++attempt) {
        ChildProcess child(worker.c_str(), command);
        if (child || attempt == 3 || child.StartError() != ERROR_INTERNAL_ERROR)
            return child;
    }
}

// A process that is still running gives STILL_ACTIVE (259), so after a wait that timed out the
// comparison with 0 fails too.
DWORD ExitCode(const ChildProcess& child) {
    DWORD code = 0;
    GetExitCodeProcess(child.Handle(), &code);
    return code;
}

TEST(CacheChurn, NoReaderEverSeesLessThanTheChangesCompletedBeforeItsRead) {

    const std::string tag = NewTag();
    // Memory backed by the paging file starts zeroed, so the counters, the stop flag and
    // firstStale need no initialising.
    const UniqueHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  sizeof(Board), BoardName(tag).c_str()));
    // Manual reset: a single SetEvent releases every waiter, and a worker that reaches its wait
    // late passes as well.
    const UniqueHandle start(CreateEventA(nullptr, TRUE, FALSE, StartName(tag).c_str()));
    ASSERT_TRUE(mapping && start);
    UniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(view);
    auto* board = static_cast<Board*>(view.Get());
    // Writers go on until told to stop, whatever ends the test.
    struct StopWriters {
        // Declared after the view and so destroyed before it: the flag is written while the board
        // is still mapped, even when an ASSERT returns early.
        Board* board;
        ~StopWriters() { InterlockedExchange(&board->stop, 1); }
    } stopWriters{board};

    std::vector<ChildProcess> writers;
    std::vector<ChildProcess> readers;
    for (int writer = 0; writer < kWriters; ++writer)
        writers.push_back(StartWorker("writer", writer, tag));
    for (int reader = 0; reader < kReaders; ++reader)
        readers.push_back(StartWorker("reader", reader, tag));
    for (const auto* group : {&writers, &readers})
        for (const ChildProcess& child : *group)
            ASSERT_TRUE(child) << "a worker did not start: " << child.StartError();

    SetEvent(start.Get());

    // Readers are awaited first, with the writers not yet told to stop, so that their checks run
    // against ongoing changes.
    for (const ChildProcess& reader : readers) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reader.Handle(), 600000));
        EXPECT_EQ(0u, ExitCode(reader));
    }
    // The destructor above runs only at the end of the scope, too late for the waits below, which
    // need the writers to finish.
    InterlockedExchange(&board->stop, 1);
    for (const ChildProcess& writer : writers) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(writer.Handle(), 120000));
        EXPECT_EQ(0u, ExitCode(writer)) << "a writer's change failed (see its output)";
    }
    EXPECT_EQ(0, board->stale) << board->firstStale;
    // With 3 readers this is at least 108000 checks; without it, readers that checked nothing
    // would pass with no stale answer.
    EXPECT_GE(board->checks, kReaders * kChecksPerReader);
    // Four rounds of 8 steps are 32 changes: rounds 0 to 3, so both the even and the odd way of
    // removing a component have run twice.
    for (int writer = 0; writer < kWriters; ++writer)
        EXPECT_GE(board->completed[writer], 4 * kStepsPerRound) << "writer " << writer;
    std::printf("%ld ordered checks, %ld stale; changes completed: %ld and %ld\n",
                static_cast<long>(board->checks), static_cast<long>(board->stale),
                static_cast<long>(board->completed[0]), static_cast<long>(board->completed[1]));
}

} // namespace
} // namespace velora::test::churn
