// Several processes racing on the services, started together by a named
// event, each one in the same scratch registry (see RaceWork.h). Every race
// prints its counts; a race passes when nothing was lost and no answer given
// with success was wrong.
#include "ChildProcess.h"
#include "Owner.h"
#include "RaceWork.h"
#include "RegistryContents.h"
#include "TestPrelude.h"
#include "ThreadedTest.h"
#include "WorkerScratch.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velora::test {
namespace {

using namespace race;

using velora::test::kComponentRoot;
// The timing race writes to this fixed path instead of a scratch file, so the log is shared by the
// whole machine and has to be put back by KeptTimingLog.
constexpr const char* kTimingLogFile = "C:\\VLMeasureTiming.ini";

// The scratch keys of one race, and the tag that names its event, semaphore
// and scratch file.
class RaceScratch : public ScratchKeys {
public:
    // Delegates because the tag is needed twice, for the base's key path and for m_tag, and NewTag
    // gives a different one on each call.
    RaceScratch() : RaceScratch(NewTag()) {}
    // Runs before the base's destructor. A race that wrote no scratch file makes the delete fail,
    // which is ignored.
    ~RaceScratch() { DeleteFileA(ScratchFile(m_tag).c_str()); }
    const std::string& Tag() const { return m_tag; }

private:
    // The base is built first, so it reads the tag before m_tag takes it over by the move.
    explicit RaceScratch(std::string tag)
        : ScratchKeys(ScratchKeyPath("Race-" + tag)), m_tag(std::move(tag)) {}
    // The process ID keeps test processes apart and the counter keeps races within one process
    // apart: process 4120 gets "4120-0", then "4120-1".
    static std::string NewTag() {
        static std::atomic<int> counter{0};
        return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    }

    std::string m_tag;
};

// Starts the workers, lets them all make ready, sets the start event and
// waits until every one has ended well.
void RunRace(const char* race, const RaceScratch& scratch, int processes, int threads) {
    // All three objects exist before the first worker starts, so a worker can find them by name.
    // The start event is manual-reset: one SetEvent lets every waiting worker go, and a late one
    // still finds it set.
    const UniqueHandle start(
        CreateEventA(nullptr, TRUE, FALSE, StartEventName(scratch.Tag()).c_str()));
    // Starts at zero and can hold one count per process, so no worker has to wait for its count to
    // be taken.
    const UniqueHandle ready(
        CreateSemaphoreA(nullptr, 0, processes, ReadySemaphoreName(scratch.Tag()).c_str()));
    const UniqueHandle done(
        CreateEventA(nullptr, TRUE, FALSE, DoneEventName(scratch.Tag()).c_str()));
    ASSERT_TRUE(start.Get() && ready.Get() && done.Get());
    const std::string worker = ProgramDirectory() + kWorkerFile;
    std::vector<ChildProcess> started;
    for (int process = 0; process < processes; ++process) {
        // The argument order is race, process index, threads, machine key, user key, tag. The
        // paths are quoted so that a space in them does not split an argument.
        std::string command = "\"" + worker + "\" " + race + " " + std::to_string(process) + " " +
                              std::to_string(threads) + " \"" + scratch.MachinePath() + "\" \"" +
                              scratch.UserPath() + "\" " + scratch.Tag();
        ChildProcess child(worker.c_str(), command);
        // A worker that does not start fails the test but does not stop the race. It stays out of
        // the list, so the waits below do not wait for it.
        if (child)
            started.push_back(std::move(child));
        else
            ADD_FAILURE() << "worker " << process << " not started: " << child.StartError();
    }
    // Each wait takes one count, whichever worker gave it, and has its own 60 seconds. A timeout
    // is recorded and the loop goes on, so the start event is still set and the ready workers are
    // not left hanging.
    for (std::size_t count = 0; count < started.size(); ++count)
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.Get(), 60000))
            << "a worker never made ready";
    SetEvent(start.Get());
    for (const ChildProcess& child : started) {
        // A worker still running after two minutes fails twice: here, and at the exit code, which
        // is then STILL_ACTIVE (259) and not 0.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.Handle(), 120000));
        DWORD code = 0;
        GetExitCodeProcess(child.Handle(), &code);
        EXPECT_EQ(0u, code) << "a worker failed (see its output)";
    }
}

// The names and DWORD data of the values of a key.
std::vector<std::pair<std::string, DWORD>> DwordValues(HKEY root, const std::string& path) {
    std::vector<std::pair<std::string, DWORD>> values;
    HKEY key = nullptr;
    // A missing key counts as an empty one, so a race that recorded nothing under it gives no
    // values.
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    // Both sizes are in-out parameters and must be set again for each value. The walk ends at the
    // first result other than success, so names must fit 255 characters and data four bytes.
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameSize = sizeof name;
        DWORD data = 0;
        DWORD size = sizeof data;
        DWORD type = REG_NONE;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
            break;
        // A value of another type keeps its name and counts as 0, since callers may need only the
        // names.
        values.emplace_back(std::string(name, nameSize), type == REG_DWORD ? data : 0);
    }
    RegCloseKey(key);
    return values;
}

// The sum of one count over every worker.
DWORD Total(const RaceScratch& scratch, const char* count) {
    const std::string suffix = std::string(" ") + count;
    DWORD total = 0;
    // The leading space in the suffix makes the match start at a word: for "saves", a name ending
    // in " saves" counts and one ending in "resaves" does not.
    for (const auto& [name, value] : DwordValues(scratch.Machine(), kResultsKey))
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            total += value;
    return total;
}

// One worker's count, where Total adds up all of them. A missing value or one that is not four
// bytes long gives 0.
DWORD Count(const RaceScratch& scratch, int process, const char* count) {
    const std::optional<StoredValue> stored =
        ReadValue(scratch.Machine(), kResultsKey, ResultName(process, count).c_str());
    DWORD value = 0;
    if (stored && stored->bytes.size() == sizeof value)
        std::memcpy(&value, stored->bytes.data(), sizeof value);
    return value;
}

// The identifier is stored as the 16 raw bytes of a GUID. Data of any other length is treated as
// no mapping, and the bytes are copied out because the vector holds them without a GUID's type.
std::optional<GUID> MappedIdentifier(HKEY root, const std::string& name) {
    const std::optional<StoredValue> stored = ReadValue(root, kMapPath, name.c_str());
    if (!stored || stored->bytes.size() != sizeof(GUID))
        return std::nullopt;
    GUID identifier;
    std::memcpy(&identifier, stored->bytes.data(), sizeof identifier);
    return identifier;
}

// Lays out a mapping before a race starts, in the same raw form that MappedIdentifier reads.
void Map(HKEY root, const std::string& name, const GUID& identifier) {
    WriteValue(root, kMapPath, name.c_str(), REG_BINARY, &identifier, sizeof identifier);
}

// The number of callers is the product of the two: {8, 1} and {2, 4} both give eight, the first
// only across processes, the second also between threads of one process.
struct Shape {
    int processes;
    int threads;
};

VELORA_THREADED_TEST(Race, FirstCallsForOneNewNameGiveOneIdentifier) {
    for (const Shape shape : {Shape{8, 1}, Shape{2, 4}}) {
        RaceScratch scratch;
        RunRace(kFirstCalls, scratch, shape.processes, shape.threads);
        int handedOut = 0;
        int notMapped = 0;
        for (int index = 0; index < kFirstCallNames; ++index) {
            const std::string name = FirstCallName(index);
            const std::optional<GUID> mapped = MappedIdentifier(scratch.Machine(), name);
            EXPECT_TRUE(mapped) << name;
            HKEY ids = nullptr;
            const std::string path = std::string(kResultsKey) + "\\Ids\\" + name;
            // A name without recorded identifiers is skipped here but not forgotten: handedOut
            // then falls short of the expected total below.
            if (RegOpenKeyExA(scratch.Machine(), path.c_str(), 0, KEY_READ, &ids) != ERROR_SUCCESS)
                continue;
            for (DWORD value = 0;; ++value) {
                char caller[64];
                DWORD callerSize = sizeof caller;
                GUID identifier{};
                DWORD size = sizeof identifier;
                if (RegEnumValueA(ids, value, caller, &callerSize, nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(&identifier), &size) != ERROR_SUCCESS)
                    break;
                ++handedOut;
                // Without a mapping, every identifier handed out for the name counts as wrong.
                if (!mapped || identifier != *mapped)
                    ++notMapped;
            }
            RegCloseKey(ids);
        }
        std::printf("first calls, %d processes x %d threads: %d of %d identifiers handed out "
                    "are not the one mapped\n",
                    shape.processes, shape.threads, notMapped, handedOut);
        // Each caller must have recorded one identifier for each name. Without this check, workers
        // that recorded nothing would pass with zero mismatches.
        EXPECT_EQ(shape.processes * shape.threads * kFirstCallNames, handedOut);
        EXPECT_EQ(0, notMapped);
    }
}

VELORA_THREADED_TEST(Race, LookupsOfAnIdentifierMappedThroughoutFindIt) {
    for (const Shape shape : {Shape{4, 2}, Shape{6, 1}}) {
        RaceScratch scratch;
        // Twenty neighbours, "Name 10" to "Name 29", whose identifiers differ from the stable one
        // only in Data1, by 1 to 20. A lookup has to tell them from the right one.
        for (int index = 0; index < 20; ++index) {
            GUID other = kStableId;
            other.Data1 += static_cast<unsigned long>(index + 1);
            Map(scratch.Machine(), "Name " + std::to_string(index + 10), other);
        }
        // Mapped before any worker starts, so no miss can be explained by a lookup that came too
        // early.
        Map(scratch.Machine(), kStableName, kStableId);
        RunRace(kLookups, scratch, shape.processes, shape.threads);
        const DWORD lookups = Total(scratch, "lookups");
        const DWORD misses = Total(scratch, "misses");
        std::printf("lookups, %d processes x %d threads: %lu of %lu lookups missed\n",
                    shape.processes, shape.threads, static_cast<unsigned long>(misses),
                    static_cast<unsigned long>(lookups));
        // A race without lookups would also have no misses, so it must not pass.
        EXPECT_GT(lookups, 0u);
        EXPECT_EQ(0u, misses);
    }
}

std::string SettingsOf(const GUID& identifier) {
    return kComponentRoot + GuidText(kComponent) + "\\Object\\" + GuidText(identifier) +
           "\\User Settings\\" + kClient;
}

VELORA_THREADED_TEST(Race, SavesDuringReconciliationAreKept) {
    for (const int savers : {4, 6}) {
        RaceScratch scratch;
        Map(scratch.Machine(), kReconciledName, kMachineId);
        // Process 0 is the extra one and is not counted as a saver; the savers are 1 to `savers`.
        // Four savers thus make five processes.
        RunRace(kReconciliation, scratch, savers + 1, 1);
        std::set<std::string> failed;
        for (const auto& [name, data] :
             DwordValues(scratch.Machine(), std::string(kResultsKey) + "\\Failed"))
            failed.insert(name);
        // A save may end up under the user's or the machine's identifier, depending on when it
        // ran. Both settings keys go into one set, and either place counts as kept.
        std::set<std::string> kept;
        for (const GUID& identifier : {kUserId, kMachineId})
            for (const auto& [name, data] : DwordValues(scratch.User(), SettingsOf(identifier)))
                kept.insert(name);
        int saved = 0;
        int lost = 0;
        for (int process = 1; process <= savers; ++process) {
            // This count includes the saves that failed, which is why the loop looks each name up
            // in the failed set and judges only those reported as successful.
            const DWORD saves = Count(scratch, process, "saves");
            for (DWORD index = 0; index < saves; ++index) {
                const std::string name = SavedValueName(process, static_cast<int>(index));
                if (failed.count(name))
                    continue;
                ++saved;
                lost += kept.count(name) ? 0 : 1;
            }
        }
        std::printf("reconciliation, %d savers: %d of %d saves reported OK are under neither "
                    "identifier (%zu saves failed)\n",
                    savers, lost, saved, failed.size());
        EXPECT_GT(saved, 0);
        EXPECT_EQ(0, lost);
        EXPECT_EQ(0u, Total(scratch, "wrong identifiers"));
    }
}

// The key names of a profile section, read whole.
std::vector<std::string> SectionKeys(const std::string& file, const char* section) {
    // One MiB leaves room for the whole list, since a buffer that is too small makes the call cut
    // the list short.
    std::vector<char> list(1 << 20);
    // A null key name asks for all key names of the section, each ended by a zero.
    const DWORD length = GetPrivateProfileStringA(section, nullptr, "", list.data(),
                                                  static_cast<DWORD>(list.size()), file.c_str());
    std::vector<std::string> keys;
    // Each step passes the name just added and its zero: for "ab" and "cde" the names start at 0
    // and 3, and the next position, 7, ends the loop.
    for (DWORD at = 0; at < length; at += static_cast<DWORD>(keys.back().size()) + 1)
        keys.emplace_back(list.data() + at);
    return keys;
}

// A missing file gives no value and an empty file an empty string. KeptTimingLog relies on the
// difference to decide between deleting and rewriting.
std::optional<std::string> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The timing log as it was, put back afterwards.
class KeptTimingLog {
public:
    KeptTimingLog() : m_before(ReadFile(kTimingLogFile)) {}
    KeptTimingLog(const KeptTimingLog&) = delete;
    KeptTimingLog& operator=(const KeptTimingLog&) = delete;
    // A destructor puts the log back even when the test leaves its scope early. Reading and
    // writing in binary mode keep the line ends as they were.
    ~KeptTimingLog() {
        if (m_before)
            std::ofstream(kTimingLogFile, std::ios::binary | std::ios::trunc) << *m_before;
        else
            DeleteFileA(kTimingLogFile);
    }

private:
    std::optional<std::string> m_before;
};

struct ProfileRace {
    const char* race;
    Shape shape;
};

VELORA_THREADED_TEST(Race, ProfileWritesOfSeveralProcessesKeepEveryKey) {
    const ProfileRace races[] = {
        {kProfileWrites, {8, 1}},
        {kProfileWrites, {3, 3}},
        {kTimingLog, {4, 2}},
    };
    for (const ProfileRace& profile : races) {
        RaceScratch scratch;
        // Must be built before the race writes to the log, and lives until the keys have been read
        // and checked.
        const KeptTimingLog log;
        const bool timing = std::strcmp(profile.race, kTimingLog) == 0;
        RunRace(profile.race, scratch, profile.shape.processes, profile.shape.threads);
        const std::vector<std::string> keys =
            timing ? SectionKeys(kTimingLogFile, "VLMeasureTiming")
                   : SectionKeys(ScratchFile(scratch.Tag()), kProfileSection);
        std::set<std::string> present;
        int leftOver = 0;
        for (const std::string& key : keys) {
            // A log key is "<time stamp> text".
            present.insert(timing ? key.substr(key.find("> ") + 2) : key);
            // Matches only at the start of the key. Such keys are ones that the race deletes
            // again, so one still present is a deletion that was lost.
            leftOver += key.rfind("Doomed ", 0) == 0 ? 1 : 0;
        }
        const int perThread = timing ? kTimingEntriesPerThread : kProfileKeysPerThread;
        int written = 0;
        int missing = 0;
        for (int process = 0; process < profile.shape.processes; ++process)
            for (int thread = 0; thread < profile.shape.threads; ++thread)
                for (int index = 0; index < perThread; ++index, ++written)
                    missing +=
                        present.count(timing ? TimingText(scratch.Tag(), process, thread, index)
                                             : ProfileKey(process, thread, index))
                            ? 0
                            : 1;
        std::printf("%s, %d processes x %d threads: %d of %d keys missing, %d deleted keys left\n",
                    profile.race, profile.shape.processes, profile.shape.threads, missing, written,
                    leftOver);
        EXPECT_EQ(0, missing);
        EXPECT_EQ(0, leftOver);
        EXPECT_EQ(0u, Total(scratch, "failures"));
    }
}

VELORA_THREADED_TEST(Race, EnumerationWhileComponentsComeAndGoListsEachOnce) {
    for (const Shape shape : {Shape{4, 2}, Shape{6, 1}}) {
        RaceScratch scratch;
        for (int index = 0; index < kStableComponents; ++index) {
            const std::string entry =
                kComponentRoot + "Category\\" + kCategory + "\\" + GuidText(StableComponent(index));
            // The unnamed value of the entry; 7 is the six characters of "Stable" and the closing
            // zero.
            WriteValue(scratch.Machine(), entry, nullptr, REG_SZ, "Stable", 7);
        }
        RunRace(kEnumeration, scratch, shape.processes, shape.threads);
        // Only listings reported as OK are held to the two rules below. Short ones are printed but
        // do not fail the test, as components come and go during the call.
        const DWORD listings = Total(scratch, "listings");
        const DWORD duplicates = Total(scratch, "duplicates");
        const DWORD incomplete = Total(scratch, "incomplete");
        std::printf("enumeration, %d processes x %d threads: of %lu listings, %lu short (5), "
                    "%lu OK with a GUID twice, %lu OK without a component registered throughout\n",
                    shape.processes, shape.threads, static_cast<unsigned long>(listings),
                    static_cast<unsigned long>(Total(scratch, "short")),
                    static_cast<unsigned long>(duplicates), static_cast<unsigned long>(incomplete));
        EXPECT_GT(listings, 0u);
        EXPECT_EQ(0u, duplicates);
        EXPECT_EQ(0u, incomplete);
    }
}

VELORA_THREADED_TEST(Race, SharedMemoryCreatesNeverGiveASmallerBlock) {
    for (const int processes : {4, 8}) {
        RaceScratch scratch;
        RunRace(kSharedMemory, scratch, processes, 1);
        const DWORD creates = Total(scratch, "creates");
        const DWORD smaller = Total(scratch, "smaller");
        std::printf("shared memory, %d processes asking 4 to 16 KiB: %lu of %lu creates gave a "
                    "smaller block, %lu refused\n",
                    processes, static_cast<unsigned long>(smaller),
                    static_cast<unsigned long>(creates),
                    static_cast<unsigned long>(Total(scratch, "refused")));
        // Each process has one thread and must record its full number of creates, so a worker that
        // stopped early cannot hide behind a zero count of smaller blocks. Refusals are only
        // printed.
        EXPECT_EQ(static_cast<DWORD>(processes * kSharedMemoryCreates), creates);
        EXPECT_EQ(0u, smaller);
    }
}

} // namespace
} // namespace velora::test
