// Named shared memory between objects of one process and between a parent and
// a child process. Names carry the process ID, so test runs never meet.
#include "velora/VLServices.h"

#include "ChildProcess.h"
#include "ImportPatch.h"
#include "Owner.h"
#include "TestPrelude.h"
#include "ThreadedTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velora::test {
namespace {

// Preset for error outputs that no expected code equals, so finding it afterwards shows the call
// wrote nothing there.
constexpr unsigned long kUntouched = 0xDEADBEEF;
// Create answers 0 or 1 through its flag, so -1 left in place means the flag was not written.
constexpr int kUntouchedFlag = -1;

// The module handed to ImportPatch, so that its kernel32 calls reach the replacements.
// GetModuleHandleA adds no reference, so the handle must not be freed.
HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// In process 1234 the label "view" gives "VeloraTest-1234-view". Each test uses labels of its own,
// so a block left by one test cannot look like an existing block to another.
std::string BlockName(const char* label) {
    std::ostringstream name;
    name << "VeloraTest-" << GetCurrentProcessId() << "-" << label;
    return name.str();
}

// Whether a block of that name is still held by anyone: opening it through a
// fresh object reports whether it existed. The probe releases what it made.
bool BlockExists(const std::string& name) {
    CVLGlobalMemObj probe;
    int alreadyExisted = kUntouchedFlag;
    // Create makes the block when the name is free, so the flag and not the result tells whether
    // it was there. Asking for 16 bytes fits within the single page that even the smallest block
    // occupies, so an existing block is not refused for its size.
    EXPECT_NE(nullptr, probe.Create(16, name.c_str(), &alreadyExisted, nullptr));
    // Without this release the probe would itself hold the name it has just found free.
    EXPECT_EQ(1, probe.Destroy(nullptr));
    return alreadyExisted == 1;
}

TEST(GlobalMemObjTest, FailuresReturnNullWithTheirCodeAndChangeNothing) {
    CVLGlobalMemObj block;
    const std::string name = BlockName("failures");
    int alreadyExisted = kUntouchedFlag;
    unsigned long error = kUntouched;
    EXPECT_EQ(nullptr, block.Create(0, name.c_str(), &alreadyExisted, &error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_PARAMETER), error);
    EXPECT_EQ(kUntouchedFlag, alreadyExisted);
    // The same refusal with no outputs to write: a failing Create must cope with a null flag and a
    // null error pointer.
    EXPECT_EQ(nullptr, block.Create(0, nullptr, nullptr, nullptr));

    // A name that another kind of object holds.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    // Events and file mappings share one namespace in Windows, so while this event lives a mapping
    // of that name cannot be created and the platform reports ERROR_INVALID_HANDLE.
    ASSERT_NE(nullptr, event);
    error = kUntouched;
    EXPECT_EQ(nullptr, block.Create(16, name.c_str(), &alreadyExisted, &error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
    EXPECT_EQ(kUntouchedFlag, alreadyExisted);
    CloseHandle(event);

    error = kUntouched;
    // Both failed creates must have left the object empty; a handle kept from either would make
    // Destroy succeed here.
    EXPECT_EQ(0, block.Destroy(&error)) << "holds no block";
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
    EXPECT_EQ(0, block.Destroy(nullptr));
}

// Takes the place of MapViewOfFileEx through an untyped pointer, so the compiler does not check
// the match. Parameters and WINAPI must agree with the real function, because in 32-bit code the
// callee removes the arguments from the stack.
HANDLE WINAPI MapViewFails(HANDLE, DWORD, DWORD, DWORD, SIZE_T, LPVOID) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST(GlobalMemObjTest, AFailedViewClosesTheMapping) {
    const std::string name = BlockName("view");
    CVLGlobalMemObj block;
    unsigned long error = kUntouched;
    {
        // The inner scope ends the patch before BlockExists runs, since the probe needs a real
        // view for its own Create.
        ImportPatch patch(Module(), "kernel32.dll", "MapViewOfFileEx",
                          reinterpret_cast<void*>(&MapViewFails));
        EXPECT_EQ(nullptr, block.Create(16, name.c_str(), nullptr, &error));
    }
    EXPECT_EQ(static_cast<unsigned long>(ERROR_NOT_ENOUGH_MEMORY), error);
    // The mapping is created before the view is asked for. A handle left open after the failure
    // would keep the name alive, and the probe would find it.
    EXPECT_FALSE(BlockExists(name));
    EXPECT_EQ(0, block.Destroy(nullptr));
}

// VirtualQuery returns the number of bytes it filled in, so 0 is its failure.
SIZE_T WINAPI QueryFails(LPCVOID, PMEMORY_BASIC_INFORMATION, SIZE_T) {
    SetLastError(ERROR_NOACCESS);
    return 0;
}

// Opening a block of an existing name asks its size; when that cannot be
// asked, the asking call's own error is reported (not "already exists") and
// nothing is held.
TEST(GlobalMemObjTest, AFailedSizeQueryOfAnOpenedBlockReportsItsOwnError) {
    const std::string name = BlockName("query");
    CVLGlobalMemObj first;
    // The first object holds the name, so the second one's Create opens a block and goes on to
    // query its size.
    ASSERT_NE(nullptr, first.Create(16, name.c_str(), nullptr, nullptr));
    CVLGlobalMemObj second;
    int alreadyExisted = kUntouchedFlag;
    unsigned long error = kUntouched;
    {
        ImportPatch patch(Module(), "kernel32.dll", "VirtualQuery",
                          reinterpret_cast<void*>(&QueryFails));
        EXPECT_EQ(nullptr, second.Create(16, name.c_str(), &alreadyExisted, &error));
    }
    EXPECT_EQ(static_cast<unsigned long>(ERROR_NOACCESS), error);
    EXPECT_EQ(0, second.Destroy(nullptr)) << "holds no block";
    // The first object has to let go before the probe: from then on only a handle or view leaked
    // by the second could keep the name in existence.
    EXPECT_EQ(1, first.Destroy(nullptr));
    EXPECT_FALSE(BlockExists(name)) << "the failed open closed its mapping";
}

// The arguments of the module's mapping calls, forwarded to the platform.
struct MappingCalls {
    // The real functions, which the two recorders call. They must be filled in before a patched
    // call is made, or the recorder calls through null.
    decltype(&CreateFileMappingA) create = nullptr;
    decltype(&MapViewOfFileEx) map = nullptr;
    HANDLE file = nullptr;
    // The presets of the recorded arguments differ from what the test expects, such as 1 where
    // null is expected and kUntouched where 0 is. A recorder that did not run therefore fails the
    // checks.
    LPSECURITY_ATTRIBUTES security = reinterpret_cast<LPSECURITY_ATTRIBUTES>(1);
    DWORD protection = 0, sizeHigh = kUntouched, sizeLow = 0;
    std::string name;
    DWORD access = 0, offsetHigh = kUntouched, offsetLow = kUntouched;
    SIZE_T length = kUntouched;
    LPVOID address = reinterpret_cast<LPVOID>(1);
};
// Global because the replacements are plain functions called by the module, with no parameter
// through which a test could pass its record.
MappingCalls s_mapping;

HANDLE WINAPI RecordCreateMapping(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection,
                                  DWORD sizeHigh, DWORD sizeLow, LPCSTR name) {
    s_mapping.file = file;
    s_mapping.security = security;
    s_mapping.protection = protection;
    s_mapping.sizeHigh = sizeHigh;
    s_mapping.sizeLow = sizeLow;
    // A std::string cannot be built from a null pointer, so an unnamed mapping is recorded under a
    // visible marker.
    s_mapping.name = name ? name : "<null>";
    // Forwarding comes last so that nothing runs between the real call and the module's look at
    // the last error, which tells it whether the name existed.
    return s_mapping.create(file, security, protection, sizeHigh, sizeLow, name);
}

LPVOID WINAPI RecordMapView(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                            SIZE_T length, LPVOID address) {
    s_mapping.access = access;
    s_mapping.offsetHigh = offsetHigh;
    s_mapping.offsetLow = offsetLow;
    s_mapping.length = length;
    s_mapping.address = address;
    return s_mapping.map(mapping, access, offsetHigh, offsetLow, length, address);
}

TEST(GlobalMemObjTest, TheBlockIsAPagingFileMappingMappedWholeForWriting) {
    const std::string name = BlockName("arguments");
    // Clears what an earlier run of this test in the same process recorded.
    s_mapping = MappingCalls();
    const ImportPatch create(Module(), "kernel32.dll", "CreateFileMappingA",
                             reinterpret_cast<void*>(&RecordCreateMapping));
    const ImportPatch map(Module(), "kernel32.dll", "MapViewOfFileEx",
                          reinterpret_cast<void*>(&RecordMapView));
    // Both originals must be stored between patching and the first Create, which goes through the
    // recorders at once.
    s_mapping.create = create.Original<decltype(&CreateFileMappingA)>();
    s_mapping.map = map.Original<decltype(&MapViewOfFileEx)>();
    CVLGlobalMemObj block;
    int alreadyExisted = kUntouchedFlag;
    // Plants a stale error. Taking it for the mapping call's answer would report the new block as
    // an existing one.
    SetLastError(ERROR_ALREADY_EXISTS);
    ASSERT_NE(nullptr, block.Create(12345, name.c_str(), &alreadyExisted, nullptr));
    EXPECT_EQ(0, alreadyExisted) << "an earlier error is not taken for the name's";
    // INVALID_HANDLE_VALUE in place of a file asks Windows for memory backed by the paging file.
    EXPECT_EQ(INVALID_HANDLE_VALUE, s_mapping.file);
    EXPECT_EQ(nullptr, s_mapping.security);
    EXPECT_EQ(static_cast<DWORD>(PAGE_READWRITE), s_mapping.protection);
    // The platform takes the size as two 32-bit halves; 12345 fits in the low one, which leaves
    // the high one 0.
    EXPECT_EQ(0u, s_mapping.sizeHigh);
    EXPECT_EQ(12345u, s_mapping.sizeLow);
    EXPECT_EQ(name, s_mapping.name);
    EXPECT_EQ(static_cast<DWORD>(FILE_MAP_WRITE), s_mapping.access);
    EXPECT_EQ(0u, s_mapping.offsetHigh);
    EXPECT_EQ(0u, s_mapping.offsetLow);
    // A length of 0 maps from the offset to the end of the mapping, which with offset 0 is the
    // whole block. The null address below leaves the place to the system.
    EXPECT_EQ(0u, s_mapping.length);
    EXPECT_EQ(nullptr, s_mapping.address);
    EXPECT_EQ(1, block.Destroy(nullptr));
}

BOOL WINAPI UnmapFails(LPCVOID) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
}

TEST(GlobalMemObjTest, AFailedUnmappingKeepsTheBlock) {
    const std::string name = BlockName("unmap");
    CVLGlobalMemObj block;
    ASSERT_NE(nullptr, block.Create(64, name.c_str(), nullptr, nullptr));
    unsigned long error = kUntouched;
    {
        const ImportPatch fails(Module(), "kernel32.dll", "UnmapViewOfFile",
                                reinterpret_cast<void*>(&UnmapFails));
        // A failed unmapping must stop Destroy before it closes the mapping or forgets the view,
        // otherwise the retry below would have nothing to release.
        EXPECT_EQ(0, block.Destroy(&error));
    }
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_ADDRESS), error);
    EXPECT_TRUE(BlockExists(name)) << "the mapping stays open";
    // With the patch gone, the same object can finish the release that failed before.
    EXPECT_EQ(1, block.Destroy(nullptr));
    EXPECT_FALSE(BlockExists(name));
}

TEST(GlobalMemObjTest, AFailedCreateLeavesTheHeldBlockHeld) {
    const std::string held = BlockName("held");
    CVLGlobalMemObj block;
    ASSERT_NE(nullptr, block.Create(64, held.c_str(), nullptr, nullptr));
    // The two failures come at different stages: size 0 is refused as an argument, while the one
    // below gets as far as the view. Neither may replace the handle and view already held.
    EXPECT_EQ(nullptr, block.Create(0, BlockName("zero").c_str(), nullptr, nullptr));
    {
        ImportPatch patch(Module(), "kernel32.dll", "MapViewOfFileEx",
                          reinterpret_cast<void*>(&MapViewFails));
        EXPECT_EQ(nullptr, block.Create(16, BlockName("noview").c_str(), nullptr, nullptr));
    }
    EXPECT_EQ(1, block.Destroy(nullptr));
    EXPECT_FALSE(BlockExists(held)) << "Destroy released the block held before the failures";
}

TEST(GlobalMemObjTest, ASecondObjectOfTheNameSharesTheFirstOnesBytes) {
    const std::string name = BlockName("shared");
    CVLGlobalMemObj first, second;
    int alreadyExisted = kUntouchedFlag;
    unsigned long error = kUntouched;
    auto* one = static_cast<char*>(first.Create(4096, name.c_str(), &alreadyExisted, &error));
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(0, alreadyExisted);
    // Success leaves the error output alone; the check after both Destroy calls shows the same for
    // them.
    EXPECT_EQ(kUntouched, error);
    std::strcpy(one, "written through the first");

    // Opened by name, the block keeps the size it was created with.
    auto* two = static_cast<char*>(second.Create(1, name.c_str(), &alreadyExisted, &error));
    ASSERT_NE(nullptr, two);
    EXPECT_EQ(1, alreadyExisted);
    EXPECT_STREQ("written through the first", two);
    // The second object asked for 1 byte, yet its view covers all 4096, so the last byte, at index
    // 4095, can be written through it.
    two[4095] = 'z';
    EXPECT_EQ('z', one[4095]);

    EXPECT_EQ(1, first.Destroy(&error));
    EXPECT_EQ(1, second.Destroy(&error));
    EXPECT_EQ(kUntouched, error);
}

TEST(GlobalMemObjTest, AChildProcessReadsWhatTheParentWrote) {
    const std::string name = BlockName("child");
    const std::string text = "from the parent";
    CVLGlobalMemObj block;
    // The text takes 16 bytes with its terminator and the child's "reply" another 6 from offset
    // 16, so 256 bytes leave ample room.
    auto* bytes = static_cast<char*>(block.Create(256, name.c_str(), nullptr, nullptr));
    ASSERT_NE(nullptr, bytes);
    std::strcpy(bytes, text.c_str());

    char self[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameA(nullptr, self, MAX_PATH));
    std::string child(self);
    // Cuts the program's path after its last backslash, so the child is looked for beside the test
    // program.
    child = child.substr(0, child.find_last_of('\\') + 1) + "GlobalMemChild.exe";
    // The text contains spaces and the path may, so both are quoted; the child insists on exactly
    // two arguments after its own name.
    const ChildProcess process(child.c_str(), "\"" + child + "\" " + name + " \"" + text + "\"");
    ASSERT_TRUE(process) << process.StartError();
    // The parent must hold the block until the child has ended, or the child would find the name
    // free and exit with 4. The limit of 60 seconds keeps a stuck child from hanging the run.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Handle(), 60000));
    // 1 is not among the child's exit codes, so it cannot be mistaken for an answer.
    DWORD exitCode = 1;
    ASSERT_TRUE(GetExitCodeProcess(process.Handle(), &exitCode));
    EXPECT_EQ(0u, exitCode);
    // The child wrote just past the terminator of the text, at offset 15 + 1 = 16.
    EXPECT_STREQ("reply", bytes + text.size() + 1);
    EXPECT_EQ(1, block.Destroy(nullptr));
}

TEST(GlobalMemObjTest, ADestroyedObjectCreatesAgain) {
    const std::string name = BlockName("again");
    CVLGlobalMemObj block;
    int alreadyExisted = kUntouchedFlag;
    ASSERT_NE(nullptr, block.Create(64, name.c_str(), &alreadyExisted, nullptr));
    EXPECT_EQ(1, block.Destroy(nullptr));
    EXPECT_FALSE(BlockExists(name));
    unsigned long error = kUntouched;
    EXPECT_EQ(0, block.Destroy(&error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);

    ASSERT_NE(nullptr, block.Create(64, name.c_str(), &alreadyExisted, nullptr));
    // 0 shows that the first block was really gone and this one is new, not the old one opened
    // again.
    EXPECT_EQ(0, alreadyExisted);
    EXPECT_EQ(1, block.Destroy(nullptr));
    // An unnamed block cannot be found by others, so it counts as new each time.
    ASSERT_NE(nullptr, block.Create(64, nullptr, &alreadyExisted, nullptr)) << "unnamed";
    EXPECT_EQ(0, alreadyExisted);
    EXPECT_EQ(1, block.Destroy(nullptr));
}

TEST(GlobalMemObjTest, DestroyingThroughTheTargetOfAnAssignmentReleasesTheSourcesBlock) {
    const std::string name = BlockName("assigned");
    CVLGlobalMemObj source, target;
    void* view = source.Create(64, name.c_str(), nullptr, nullptr);
    ASSERT_NE(nullptr, view);
    // Assignment makes both objects share one record of the block instead of duplicating its
    // handle, so a Destroy through either empties both.
    target = source;
    EXPECT_EQ(1, target.Destroy(nullptr));
    EXPECT_FALSE(BlockExists(name));
    unsigned long error = kUntouched;
    EXPECT_EQ(0, source.Destroy(&error)) << "released twice";
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);

    // A Create through either is seen by both.
    ASSERT_NE(nullptr, target.Create(64, name.c_str(), nullptr, nullptr));
    // The roles are now reversed: created through the target and released through the source,
    // which leaves the target nothing to destroy.
    EXPECT_EQ(1, source.Destroy(nullptr));
    EXPECT_EQ(0, target.Destroy(nullptr));
}

TEST(GlobalMemObjTest, AssignedAndCopiedObjectsGoInEitherOrder) {
    const std::string name = BlockName("order");
    for (const bool sourceFirst : {true, false}) {
        for (const bool copied : {true, false}) {
            SCOPED_TRACE(std::string(sourceFirst ? "source first" : "target first") +
                         (copied ? ", copied" : ", assigned"));
            // Held by pointer so that each pass can end the two lifetimes in the order it chooses,
            // which plain locals would not allow.
            auto source = std::make_unique<CVLGlobalMemObj>();
            ASSERT_NE(nullptr, source->Create(64, name.c_str(), nullptr, nullptr));
            std::unique_ptr<CVLGlobalMemObj> target;
            if (copied) {
                target = std::make_unique<CVLGlobalMemObj>(*source);
            } else {
                // The assigned case also assigns the target to itself. Dropping the old record
                // before taking the new one must not free it on the way.
                target = std::make_unique<CVLGlobalMemObj>();
                *target = *source;
                *target = *target;
            }
            // References to the owning pointers, so the resets below end the actual objects: with
            // sourceFirst the source goes and the target is left, otherwise the reverse.
            std::unique_ptr<CVLGlobalMemObj>& gone = sourceFirst ? source : target;
            std::unique_ptr<CVLGlobalMemObj>& left = sourceFirst ? target : source;
            gone.reset();
            EXPECT_EQ(1, left->Destroy(nullptr)) << "the survivor still holds the block";
            EXPECT_FALSE(BlockExists(name));
            // The last object goes after its block was released, so its destructor meets an empty
            // record.
            left.reset();
        }
    }
}

// Each thread copies and assigns one object into objects of its own and
// drops them again, while the others do the same. The shared record outlives
// them all and still holds the block; a record freed too early has the
// heap's bookkeeping written over it. A lost update of the count may go
// either way, so the race is run a few times over.
VELORA_THREADED_TEST(GlobalMemObjTest, CopiesMadeAndDroppedOnSeveralThreadsKeepTheBlock) {
    constexpr int kRaces = 3;
    constexpr int kThreads = 4;
    // Four threads of 200000 rounds make 800000 rounds in a race, each with two constructions, one
    // assignment and two destructions on the same record.
    constexpr int kRounds = 200000;
    for (int race = 0; race < kRaces; ++race) {
        SCOPED_TRACE(race);
        const std::string name = BlockName("threads");
        CVLGlobalMemObj original;
        ASSERT_NE(nullptr, original.Create(64, name.c_str(), nullptr, nullptr));
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread)
            threads.emplace_back([&original] {
                for (int round = 0; round < kRounds; ++round) {
                    const CVLGlobalMemObj copy(original);
                    CVLGlobalMemObj assigned(copy);
                    // Both sides already share the record here, so this exercises assignment
                    // within one record while other threads change its count.
                    assigned = original;
                }
            });
        // All copies are gone once the threads are joined, so the Destroy below depends only on
        // what the original still holds.
        for (std::thread& thread : threads)
            thread.join();
        unsigned long error = kUntouched;
        EXPECT_EQ(1, original.Destroy(&error)) << "error " << error;
        EXPECT_FALSE(BlockExists(name));
    }
}

// Copies on several threads destroy the one block at the same moment: one
// of them releases it, every other finds no block held.
VELORA_THREADED_TEST(GlobalMemObjTest, ADestroyRacingThroughCopiesReleasesTheBlockOnce) {
    constexpr int kRounds = 200;
    constexpr int kThreads = 4;
    // Name and object serve all rounds, so each round also needs the previous one to have released
    // the block completely.
    const std::string name = BlockName("destroy");
    CVLGlobalMemObj original;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NE(nullptr, original.Create(64, name.c_str(), nullptr, nullptr));
        // Manual reset, so the one SetEvent lets all four threads through. An auto-reset event
        // would wake a single thread and the joins would wait forever.
        const UniqueHandle start(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        // Each thread writes only its own element, so no lock is needed. With vector<bool>
        // neighbouring elements could share a byte and the writes would race.
        std::vector<int> results(kThreads);
        std::vector<unsigned long> errors(kThreads, kUntouched);
        std::vector<std::thread> threads;
        // The copy is taken here on the main thread, before the start signal, so only the Destroy
        // calls race. The lambda is mutable because its captured copy would otherwise be const.
        for (int thread = 0; thread < kThreads; ++thread)
            threads.emplace_back([&, thread, copy = original]() mutable {
                WaitForSingleObject(start.Get(), INFINITE);
                results[thread] = copy.Destroy(&errors[thread]);
            });
        SetEvent(start.Get());
        for (std::thread& thread : threads)
            thread.join();
        int released = 0;
        for (int thread = 0; thread < kThreads; ++thread) {
            // Destroy returns 1 or 0, so the sum counts the releases: results of 0, 1, 0, 0 give
            // 1, while a double release would give 2.
            released += results[thread];
            if (!results[thread]) {
                EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), errors[thread]);
            }
        }
        EXPECT_EQ(1, released);
        EXPECT_FALSE(BlockExists(name));
    }
}

// Opening a block of an existing name: the block keeps the size it was
// created with, in whole pages, and a create that asks for more is refused.
TEST(GlobalMemObjSizeTest, AnExistingBlockOpensForItsSizeOrLessOnly) {
    const std::string name = BlockName("sizes");
    CVLGlobalMemObj first;
    auto* bytes = static_cast<unsigned char*>(first.Create(5000, name.c_str(), nullptr, nullptr));
    ASSERT_NE(nullptr, bytes);
    // With pages of 4096 bytes, 5000 bytes take two pages, or 8192 bytes. Index 8191 is the last
    // one, and the mark there shows later that a view reaches the end.
    bytes[8191] = 0x5A;
    const struct {
        const char* what;
        unsigned long size;
        bool opens;
    } cases[] = {
        {"less", 100, true},
        {"the size asked first", 5000, true},
        {"within the last page", 8192, true},
        {"one byte past the pages", 8193, false},
        {"four times as much", 4 * 8192, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CVLGlobalMemObj other;
        int alreadyExisted = kUntouchedFlag;
        unsigned long error = kUntouched;
        auto* view = static_cast<unsigned char*>(
            other.Create(c.size, name.c_str(), &alreadyExisted, &error));
        // The flag is set even when the create is refused: the name was found, only its block is
        // too small.
        EXPECT_EQ(1, alreadyExisted);
        if (!c.opens) {
            EXPECT_EQ(nullptr, view);
            EXPECT_EQ(static_cast<unsigned long>(ERROR_ALREADY_EXISTS), error);
            EXPECT_EQ(0, other.Destroy(nullptr)) << "a refused create holds no block";
            continue;
        }
        ASSERT_NE(nullptr, view);
        EXPECT_EQ(kUntouched, error);
        // The mark is visible even to the object that asked for 100 bytes, because the view spans
        // the whole block whatever size was asked.
        EXPECT_EQ(0x5A, view[8191]);
        EXPECT_EQ(1, other.Destroy(nullptr));
    }
    EXPECT_EQ(0x5A, bytes[8191]) << "the first object's block stays";
    EXPECT_EQ(1, first.Destroy(nullptr));
}

} // namespace
} // namespace velora::test
