// The read cache under churn: writer processes register, change, delete and
// unregister components round after round, and publish in shared
// memory how many of their changes have returned; reader processes, whose
// reads the cache answers, check every answer against what the writer had
// completed when the read began. Shared by the worker and the test.
//
// Command line of the worker:
//   CacheChurnWorker.exe writer|reader <number> <tag>
// <tag> names the shared memory, the start event and the keys of this run.
#pragma once

#include "TestPrelude.h"

#include <windows.h>

#include <string>

namespace velora::test::churn {

inline constexpr const char* kWorkerFile = "CacheChurnWorker.exe";

inline constexpr int kWriters = 2;
inline constexpr int kReaders = 3;
// The ordered checks that each reader makes.
inline constexpr long kChecksPerReader = 36000;

// The changes of one round, each one call that returns before the writer
// publishes it.
enum Step : int {
    kRegister,          // VLRegisterServer: friendly name "<round>", category entry
    kSaveProperty,      // VLSaveComponentPropertyValue "Round" = round
    kSaveUserSetting,   // VLSaveObjectPropertyValue per user "Round" = round (HKCU)
    kMapIdentifier,     // the machine map's "Object" = the round's identifier
    kRemoveComponent,   // odd rounds: the component's tree deleted; even: unregistered
    kMapUserIdentifier, // the user map's "Object" = the round's identifier (HKCU)
    kRemoveEntry,       // odd rounds: the category entry (a key without subkeys) deleted
    kDeleteUserTree,    // the component's tree below HKEY_CURRENT_USER deleted
    kStepsPerRound
};

// What the readers see of one writer's component after `completed` changes.
struct Seen {
    long name = -1;     // the friendly name's round, -1 when there is none
    long property = -1; // the component property's round
    long setting = -1;  // the user setting's round
    bool member = false;
    long mapped = -1;     // the round whose identifier the machine map holds
    long userMapped = -1; // the round whose identifier the user map holds
};

inline Seen SeenAfter(long completed) {
    Seen seen;
    const long round = completed / kStepsPerRound;
    const long done = completed % kStepsPerRound;
    const bool odd = round % 2 == 1;
    for (long step = 0; step < done; ++step) {
        switch (step) {
        case kRegister:
            seen.name = round;
            seen.member = true;
            break;
        case kSaveProperty:
            seen.property = round;
            break;
        case kSaveUserSetting:
            seen.setting = round;
            break;
        case kMapIdentifier:
            seen.mapped = round;
            break;
        case kRemoveComponent:
            seen.name = seen.property = seen.mapped = -1;
            if (!odd)
                seen.member = false;
            break;
        case kMapUserIdentifier:
            seen.userMapped = round;
            break;
        case kRemoveEntry:
            seen.member = false;
            break;
        case kDeleteUserTree:
            seen.setting = seen.userMapped = -1;
            break;
        default:
            break;
        }
    }
    return seen;
}

// The shared memory of a run.
struct Board {
    volatile LONG completed[kWriters];
    volatile LONG stop;
    volatile LONG checks;
    volatile LONG stale;
    char firstStale[256];
};

inline std::string BoardName(const std::string& tag) { return "Local\\VeloraChurnBoard-" + tag; }
inline std::string StartName(const std::string& tag) { return "Local\\VeloraChurnStart-" + tag; }
inline std::string CategoryName(const std::string& tag) { return "Cache churn " + tag; }

// The writer's component: the run's base GUID with the writer's number.
inline GUID ComponentOf(const GUID& base, int writer) {
    GUID component = base;
    component.Data4[7] = static_cast<unsigned char>(writer);
    return component;
}

// The identifier that round `round` maps.
inline GUID IdentifierOf(const GUID& base, int writer, long round) {
    GUID identifier = ComponentOf(base, writer);
    identifier.Data1 = static_cast<unsigned long>(round);
    identifier.Data2 ^= 0x5A5A;
    return identifier;
}

// {6C1F0E2A-9B3D-4A57-8E61-0F2D3C4B5A69}
inline constexpr GUID kObject = {
    0x6C1F0E2A, 0x9B3D, 0x4A57, {0x8E, 0x61, 0x0F, 0x2D, 0x3C, 0x4B, 0x5A, 0x69}};
inline constexpr const char* kClientName = "Churn client";
inline constexpr const char* kMappedName = "Object";
inline constexpr const char* kRoundValue = "Round";

} // namespace velora::test::churn
