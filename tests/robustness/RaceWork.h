// Races of several processes on the services, started together by one named
// event: what each kind of race does, shared by the worker program and the
// tests that start it and judge the registry or the file afterwards.
//
// Command line of the worker:
//   RaceWorker.exe <race> <process> <threads> <machine key> <user key> <tag>
// <race> is one of the names below, <process> the worker's number, <threads>
// the number of its threads (where the race uses them), the two keys the
// scratch keys below HKEY_CURRENT_USER that stand in for HKEY_LOCAL_MACHINE
// and HKEY_CURRENT_USER, and <tag> the text that names the start event, the
// ready semaphore and the scratch file of this race.
#pragma once

#include "TestPrelude.h"

#include <windows.h>

#include <string>

namespace velora::test::race {

inline constexpr const char* kWorkerFile = "RaceWorker.exe";

// Object identifiers: first calls for new names by every thread at once.
inline constexpr const char* kFirstCalls = "first-calls";
// Object identifiers: reverse lookups of one identifier while other names of
// its map are added and removed (odd processes look up, even ones churn).
inline constexpr const char* kLookups = "lookups";
// Object identifiers: saves under the user identifier while process 0 maps
// the user identifier again and asks for the name, kReconciliations times,
// each ask reconciling the two maps; the savers save until it is done.
inline constexpr const char* kReconciliation = "reconciliation";
// Profile files: every thread writes keys of its own into one section,
// writing and deleting one more key each time.
inline constexpr const char* kProfileWrites = "profile-writes";
// The timing log: every thread logs entries of its own.
inline constexpr const char* kTimingLog = "timing-log";
// Enumeration: odd processes list the category while even ones register and
// unregister components of their own in it.
inline constexpr const char* kEnumeration = "enumeration";
// Shared memory: every process creates and destroys one name with its own
// size, again and again.
inline constexpr const char* kSharedMemory = "shared-memory";

// How long the races that run for a time run, and how many calls the others
// make per thread.
inline constexpr DWORD kRaceMilliseconds = 1500;
inline constexpr int kFirstCallNames = 10;
inline constexpr int kProfileKeysPerThread = 20;
inline constexpr int kTimingEntriesPerThread = 20;
inline constexpr int kSharedMemoryCreates = 400;
inline constexpr int kReconciliations = 40;
// The longest a saver of the reconciliation race saves for, should process 0
// never say that it is done.
inline constexpr DWORD kMostReconciliationMilliseconds = 60000;

// {4E2A7C19-3B5D-4F60-8172-93A4B5C6D7E8}
inline constexpr GUID kComponent = {
    0x4E2A7C19, 0x3B5D, 0x4F60, {0x81, 0x72, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8}};
// The identifiers of the reconciliation race: the machine map's and the one
// that the user map is given again before each reconciliation.
inline constexpr GUID kMachineId = {
    0x0B1C2D3E, 0x4F50, 0x4617, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
inline constexpr GUID kUserId = {
    0x1A2B3C4D, 0x5E6F, 0x4708, {0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08}};
inline constexpr const char* kReconciledName = "Track";
inline constexpr const char* kClient = "Player";
// The identifier that the lookup race seeks, mapped throughout.
inline constexpr GUID kStableId = {
    0x2C3D4E5F, 0x6071, 0x4829, {0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09, 0x1A}};
inline constexpr const char* kStableName = "Stable";

inline const std::string kMapPath =
    kComponentRoot + "{4E2A7C19-3B5D-4F60-8172-93A4B5C6D7E8}\\Object ID Map";
inline constexpr const char* kCategory = "CATEGORY_Race";
inline constexpr int kStableComponents = 12;
inline constexpr const char* kProfileSection = "Race";

// Where workers leave their counts: DWORD values named "<process> <count>"
// below the stand-in for HKEY_LOCAL_MACHINE.
inline constexpr const char* kResultsKey = "SOFTWARE\\VeloraRace Results";

inline std::string StartEventName(const std::string& tag) { return "VeloraRaceStart-" + tag; }
inline std::string ReadySemaphoreName(const std::string& tag) { return "VeloraRaceReady-" + tag; }
inline std::string DoneEventName(const std::string& tag) { return "VeloraRaceDone-" + tag; }

inline std::string ScratchFile(const std::string& tag) {
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    return std::string(directory) + "VeloraRace-" + tag + ".ini";
}

inline std::string ResultName(int process, const char* count) {
    return std::to_string(process) + " " + count;
}

// Components: the ones registered throughout the enumeration race, and the
// ones that its processes register and unregister, whose entries sort before
// them (so that an entry deleted moves every stable one).
inline GUID StableComponent(int index) {
    GUID guid = {0x5F600000, 0x7A8B, 0x4C9D, {0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3, 0x04, 0x15}};
    guid.Data1 += static_cast<unsigned long>(index);
    return guid;
}
inline GUID ChurnedComponent(int process, int index) {
    GUID guid = {0x5F5F0000, 0x7A8B, 0x4C9D, {0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3, 0x04, 0x15}};
    guid.Data1 += static_cast<unsigned long>(process * 256 + index);
    return guid;
}

inline std::string FirstCallName(int index) { return "Object " + std::to_string(index); }
inline std::string SavedValueName(int process, int index) {
    return "Value " + std::to_string(process) + "." + std::to_string(index);
}
inline std::string ProfileKey(int process, int thread, int index) {
    return "Key " + std::to_string(process) + "." + std::to_string(thread) + "." +
           std::to_string(index);
}
inline std::string TimingText(const std::string& tag, int process, int thread, int index) {
    return tag + " " + std::to_string(process) + "." + std::to_string(thread) + "." +
           std::to_string(index);
}
// The size that a process of the shared-memory race asks for: 4 to 16 KiB.
inline unsigned long SharedMemorySize(int process) {
    return static_cast<unsigned long>(4096 * (1 + process % 4));
}

} // namespace velora::test::race
