// One worker process of a race (see RaceWork.h): applies the scratch keys in
// place of HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, makes ready, signals the
// ready semaphore, and runs its part once the start event is set. It leaves
// its counts below the results key. Exit codes: 0 done, 2 bad arguments or a
// set-up that failed.
#include "RaceWork.h"

#include "velora/VLServices.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace velora::test::race;

namespace {

struct Arguments {
    std::string race;
    int process = 0;
    int threads = 1;
    std::string tag;
};

// Ends the whole process with code 2, even when called from one of the race's threads. The last
// error is read as an argument, before fprintf runs, so printing cannot change the number shown.
[[noreturn]] void SetUpFailed(const char* what) {
    std::fprintf(stderr, "race worker: %s (%lu)\n", what, GetLastError());
    std::exit(2);
}

// Opens a key and never creates it, so the test must have made the scratch keys beforehand. The
// path is relative to the real HKEY_CURRENT_USER, which holds only while main has not yet
// overridden that root.
HKEY OpenScratch(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        SetUpFailed("cannot open a scratch key");
    return key;
}

// Writes a value through the registry API itself, not through the services under test.
// RegCreateKeyExA makes missing keys along the path, an existing value of that name is replaced,
// and a key that cannot be opened is passed over in silence.
void WriteRaw(HKEY root, const std::string& path, const std::string& name, DWORD type,
              const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// The number in the value's name keeps the reporters apart. Races with several threads pass
// process * 100 + thread, so thread 2 of process 3 writes "302 misses".
void Report(int process, const char* count, DWORD value) {
    WriteRaw(HKEY_LOCAL_MACHINE, kResultsKey, ResultName(process, count), REG_DWORD, &value,
             sizeof value);
}

bool Before(ULONGLONG deadline) { return GetTickCount64() < deadline; }

// Every thread calls for every name, in the same order; the identifiers
// handed out are left for the test to compare with the map.
void FirstCalls(const Arguments& arguments, int thread, ULONGLONG) {
    for (int index = 0; index < kFirstCallNames; ++index) {
        const std::string name = FirstCallName(index);
        GUID identifier{};
        if (VLGenerateObjectID(kComponent, name.c_str(), &identifier, 0) != VLINTRFC_OK)
            continue;
        // One key per object name and one value per caller: thread 1 of process 2 leaves "2.1"
        // below "Ids\Object 3". A call that failed leaves no value, so a gap marks the failure.
        WriteRaw(HKEY_LOCAL_MACHINE, std::string(kResultsKey) + "\\Ids\\" + name,
                 std::to_string(arguments.process) + "." + std::to_string(thread), REG_BINARY,
                 &identifier, sizeof identifier);
    }
}

void Lookups(const Arguments& arguments, int thread, ULONGLONG deadline) {
    // Process 0 counts as even, so a race needs at least two processes before anything is looked
    // up.
    if (arguments.process % 2 == 0) {
        // Names that sort before the sought one, added and removed again.
        for (int index = 0; Before(deadline); ++index) {
            // The process and thread in the name keep churners from touching each other's entries,
            // and the remainder limits each thread to 50 names: index 57 uses the ending 7 again.
            const std::string name = "Churn " + std::to_string(arguments.process) + "." +
                                     std::to_string(thread) + "." + std::to_string(index % 50);
            GUID identifier{};
            VLGenerateObjectID(kComponent, name.c_str(), &identifier, 0);
            VLDeleteRegistryValueName(HKEY_LOCAL_MACHINE, kMapPath.c_str(), name.c_str());
        }
        return;
    }
    DWORD lookups = 0;
    DWORD misses = 0;
    // The step runs after a miss as well, so lookups is the total and misses is a part of it.
    for (; Before(deadline); ++lookups) {
        // Cleared in each round, so that the name found by the previous lookup cannot pass for the
        // answer to this one.
        char name[64] = "";
        if (VLGetObjectKey(kComponent, kStableId, name, sizeof name, nullptr) != VLINTRFC_OK ||
            std::strcmp(name, kStableName) != 0)
            ++misses;
    }
    Report(arguments.process * 100 + thread, "lookups", lookups);
    Report(arguments.process * 100 + thread, "misses", misses);
}

// Process 0 maps the user identifier again and lets VLGenerateObjectID
// reconcile, kReconciliations times, then sets the done event; the others
// save values under the user identifier until then and leave the names of
// the saves that failed.
void Reconciliation(const Arguments& arguments, int, ULONGLONG) {
    // Every process creates or opens the same event, whichever comes first. It is manual-reset
    // because a single SetEvent has to release all the savers; an auto-reset event would let only
    // one of them through.
    const HANDLE done = CreateEventA(nullptr, TRUE, FALSE, DoneEventName(arguments.tag).c_str());
    if (!done)
        SetUpFailed("no done event");
    if (arguments.process == 0) {
        DWORD wrong = 0;
        for (int round = 0; round < kReconciliations; ++round) {
            // Written past the services, so that the user map disagrees with the machine map when
            // the next call asks for the name.
            WriteRaw(HKEY_CURRENT_USER, kMapPath, kReconciledName, REG_BINARY, &kUserId,
                     sizeof kUserId);
            GUID identifier{};
            // The machine map's identifier is the expected answer. A call that fails counts as
            // wrong too.
            if (VLGenerateObjectID(kComponent, kReconciledName, &identifier, 0) != VLINTRFC_OK ||
                identifier != kMachineId)
                ++wrong;
            // Integer division gives 1500 / 40 = 37 ms, so the 40 pauses spread the rounds over
            // about 1.5 seconds of saving by the others.
            Sleep(kRaceMilliseconds / kReconciliations);
        }
        SetEvent(done);
        CloseHandle(done);
        Report(0, "wrong identifiers", wrong);
        return;
    }
    tagVLCLIENTID client{};
    std::strcpy(client.szClientName, kClient);
    // Used in place of the deadline passed in, which would end the saves after 1500 ms, perhaps
    // before process 0 has finished its rounds.
    const ULONGLONG deadline = GetTickCount64() + kMostReconciliationMilliseconds;
    DWORD saves = 0;
    // A timeout of 0 only polls the event. Any result other than WAIT_TIMEOUT ends the loop, a
    // failed wait included.
    for (; WaitForSingleObject(done, 0) == WAIT_TIMEOUT && Before(deadline); ++saves) {
        // The counter is both part of the name and the data saved: "Value 2.17" holds 17, so a
        // value can be checked against its own name.
        const std::string name = SavedValueName(arguments.process, static_cast<int>(saves));
        // A failed save is noted under its name and still counted, so "saves" is the number of
        // attempts.
        if (VLSaveObjectPropertyValue(kComponent, kUserId, client, 1, name.c_str(),
                                      VLVALUETYPE_DWORD, reinterpret_cast<unsigned char*>(&saves),
                                      sizeof saves) != VLINTRFC_OK)
            WriteRaw(HKEY_LOCAL_MACHINE, std::string(kResultsKey) + "\\Failed", name, REG_DWORD,
                     &saves, sizeof saves);
    }
    CloseHandle(done);
    Report(arguments.process, "saves", saves);
}

// The scratch file as this process spells it: as given, in upper case, or
// with forward slashes; all three name one file.
std::string ProfileFileSpelling(const Arguments& arguments) {
    std::string file = ScratchFile(arguments.tag);
    // Process 0 keeps the path as given, 1 turns C:\Temp\a.ini into C:\TEMP\A.INI, 2 into
    // C:/Temp/a.ini, and 3 begins again with the plain form. Only the letters a to z change,
    // whatever the locale.
    for (char& c : file) {
        if (arguments.process % 3 == 1 && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (arguments.process % 3 == 2 && c == '\\')
            c = '/';
    }
    return file;
}

void ProfileWrites(const Arguments& arguments, int thread, ULONGLONG) {
    const std::string file = ProfileFileSpelling(arguments);
    DWORD failures = 0;
    for (int index = 0; index < kProfileKeysPerThread; ++index) {
        const std::string key = ProfileKey(arguments.process, thread, index);
        const std::string doomed = "Doomed " + key;
        // The calls are chained, so the first one to fail skips the rest of the round and the
        // round counts as one failure, at most 20 per thread. When all succeed, the thread's plain
        // keys remain and its doomed ones are gone.
        if (VLSetIniFileStringValueData(file.c_str(), kProfileSection, key.c_str(), "written") !=
                VLINTRFC_OK ||
            VLSetIniFileStringValueData(file.c_str(), kProfileSection, doomed.c_str(), "x") !=
                VLINTRFC_OK ||
            VLDeleteIniFileKeyName(file.c_str(), kProfileSection, doomed.c_str()) != VLINTRFC_OK)
            ++failures;
    }
    Report(arguments.process * 100 + thread, "failures", failures);
}

void TimingLog(const Arguments& arguments, int thread, ULONGLONG) {
    for (int index = 0; index < kTimingEntriesPerThread; ++index) {
        LARGE_INTEGER frequency;
        LARGE_INTEGER start;
        // The two calls form a pair. Both variables are uninitialised before the call with 1, and
        // the call with 0 is handed the same two, so the order matters. Only the second carries
        // the text, which identifies the entry by tag, process, thread and index.
        VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr);
        const std::string text = TimingText(arguments.tag, arguments.process, thread, index);
        VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, text.c_str());
    }
}

void Enumeration(const Arguments& arguments, int thread, ULONGLONG deadline) {
    // Unique as long as a process has at most 16 threads: thread 3 of process 2 is 35.
    // ChurnedComponent(35, 1) then adds 35 * 256 + 1 to Data1, giving 0x5F5F2301, below the first
    // stable 0x5F600000. That order holds for churners up to 255.
    const int churner = arguments.process * 16 + thread;
    if (arguments.process % 2 == 0) {
        const HINSTANCE module = GetModuleHandleA(nullptr);
        // Bursts of changes with short pauses, so that listings meet both.
        while (Before(deadline)) {
            for (int index = 0; index < 4; ++index) {
                const GUID component = ChurnedComponent(churner, index);
                VLRegisterServer(module, component, "Churned", kCategory, nullptr, nullptr);
                VLUnregisterServer(component, kCategory, nullptr, nullptr);
            }
            Sleep(2);
        }
        return;
    }
    DWORD listings = 0;
    DWORD shortListings = 0;
    DWORD duplicates = 0;
    DWORD incomplete = 0;
    for (; Before(deadline); ++listings) {
        unsigned long count = 0;
        // Asks for the count alone. A failure here still adds to listings through the loop's step,
        // but to none of the other counts.
        if (VLEnumComponents(kCategory, nullptr, &count) != VLINTRFC_OK)
            continue;
        // The 16 spare places take in components registered between the two calls. A listing that
        // fails in spite of them is counted as short.
        std::vector<GUID> found(count + 16);
        count = static_cast<unsigned long>(found.size());
        if (VLEnumComponents(kCategory, found.data(), &count) != VLINTRFC_OK) {
            ++shortListings;
            continue;
        }
        // GUID has no ordering of its own, so its 16 bytes serve as the set's key. The length is
        // given explicitly because the bytes may include zeros.
        std::set<std::string> seen;
        bool twice = false;
        for (unsigned long index = 0; index < count; ++index)
            twice |= !seen.insert(std::string(reinterpret_cast<const char*>(&found[index]),
                                              sizeof(GUID)))
                          .second;
        bool missing = false;
        for (int index = 0; index < kStableComponents; ++index) {
            const GUID stable = StableComponent(index);
            missing |=
                seen.count(std::string(reinterpret_cast<const char*>(&stable), sizeof(GUID))) == 0;
        }
        // Counted once per listing, however many entries are repeated or missing in it.
        duplicates += twice ? 1 : 0;
        incomplete += missing ? 1 : 0;
    }
    Report(churner, "listings", listings);
    Report(churner, "short", shortListings);
    Report(churner, "duplicates", duplicates);
    Report(churner, "incomplete", incomplete);
}

// Creates and destroys the race's block again and again with this process's
// size; counts the blocks handed out smaller than asked for, judged by the
// pages of the view.
void SharedMemory(const Arguments& arguments, int, ULONGLONG) {
    const std::string name = "VeloraRaceBlock-" + arguments.tag;
    // All processes share the block's name but not its size: process 0 asks for 4096 bytes,
    // process 3 for 16384, and process 4 for 4096 again.
    const unsigned long size = SharedMemorySize(arguments.process);
    DWORD smaller = 0;
    DWORD refused = 0;
    for (int index = 0; index < kSharedMemoryCreates; ++index) {
        velora::CVLGlobalMemObj block;
        void* view = block.Create(size, name.c_str(), nullptr, nullptr);
        if (!view) {
            ++refused;
            continue;
        }
        // RegionSize comes in whole pages, and the sizes asked for are multiples of 4096, so the
        // comparison is exact with 4 KiB pages. Should VirtualQuery fail, the zeroed size counts
        // as smaller.
        MEMORY_BASIC_INFORMATION region{};
        VirtualQuery(view, &region, sizeof region);
        if (region.RegionSize < size)
            ++smaller;
        // Gives up the time slice while the block still exists, so that other processes can ask
        // for the name in the meantime.
        Sleep(0);
        block.Destroy(nullptr);
    }
    Report(arguments.process, "creates", kSharedMemoryCreates);
    Report(arguments.process, "smaller", smaller);
    Report(arguments.process, "refused", refused);
}

using Part = void (*)(const Arguments&, int, ULONGLONG);

// Finds the function for a race's name; null for an unknown name, which main turns into exit code
// 2. A new race needs an entry in this table besides its name in RaceWork.h.
Part PartOf(const std::string& race) {
    const struct {
        const char* name;
        Part part;
    } parts[] = {
        {kFirstCalls, FirstCalls},       {kLookups, Lookups},     {kReconciliation, Reconciliation},
        {kProfileWrites, ProfileWrites}, {kTimingLog, TimingLog}, {kEnumeration, Enumeration},
        {kSharedMemory, SharedMemory},
    };
    for (const auto& entry : parts)
        if (race == entry.name)
            return entry.part;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s race process threads machine-key user-key tag\n", argv[0]);
        return 2;
    }
    const Arguments arguments{argv[1], std::atoi(argv[2]), std::atoi(argv[3]), argv[6]};
    const Part part = PartOf(arguments.race);
    // atoi gives 0 for text that is no number, so such a thread count is refused here, while such
    // a process number becomes process 0.
    if (!part || arguments.threads < 1)
        SetUpFailed("unknown race or thread count");
    // Both keys are opened before either override, since their paths lie below the real
    // HKEY_CURRENT_USER.
    const HKEY machine = OpenScratch(argv[4]);
    const HKEY user = OpenScratch(argv[5]);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine);
    RegOverridePredefKey(HKEY_CURRENT_USER, user);

    // Opened, not created: the test has to create the event and the semaphore before it starts a
    // worker.
    const HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, StartEventName(arguments.tag).c_str());
    const HANDLE ready =
        OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, ReadySemaphoreName(arguments.tag).c_str());
    if (!start || !ready)
        SetUpFailed("no start event or ready semaphore");

    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    for (int thread = 0; thread < arguments.threads; ++thread)
        threads.emplace_back([&, thread] {
            WaitForSingleObject(start, INFINITE);
            // The deadline is taken after the wait, so time spent waiting for other workers does
            // not shorten the race.
            part(arguments, thread, GetTickCount64() + kRaceMilliseconds);
        });
    // One count per process, released once all its threads exist.
    ReleaseSemaphore(ready, 1, nullptr);
    for (std::thread& thread : threads)
        thread.join();

    CloseHandle(ready);
    CloseHandle(start);
    // Undone only after the joins, so that the last reports of the parts still land in the scratch
    // keys. A null key restores the predefined root.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(machine);
    RegCloseKey(user);
    return 0;
}
