// The targets that the benchmark accepts as missed, each with the reason and
// the ratio it is accepted up to: the one list that the benchmark judges by
// and prints, and that the README points to. A target missed without an
// entry here, or missed past its entry's bound, fails the benchmark. Each
// bound lies a little above the ratios its reason accounts for.
#pragma once

namespace velora::bench {

struct AcceptedTarget {
    const char* benchmark; // the target's name as the benchmark reports it
    double bound;          // the highest ratio accepted
    const char* reason;
    const char* floor = nullptr; // the floor row that shows the least the platform allows
};

// Floor rows: the platform's own calls against each other, measured beside
// the targets, showing how far below a target the platform lets no
// implementation go.
inline constexpr const char* kWaitFloor =
    "one zero-timeout wait against one registry call (RegEnumKeyExA)";
inline constexpr const char* kMutexFloor =
    "a kept mutex's wait and release against WritePrivateProfileStringA";

inline constexpr const char* kTreeDeletion =
    "it deletes a tree: open, a subkey check and close before the delete, which a leaf alone "
    "would not need";
inline constexpr const char* kGrowingBuffer =
    "its working buffer grows from 1,024 characters by doubling, one read per attempt";
inline constexpr const char* kSizedFirst =
    "it sizes its buffers with one RegQueryInfoKeyA first, which a small map does not repay";
inline constexpr const char* kCrossProcessLock =
    "it holds a named mutex that serialises the writers of other processes: a wait and a "
    "release through the handle that the process keeps, two server round trips that the "
    "platform's lone write does not make, so it cannot go below 1 + its floor row's ratio";
inline constexpr const char* kSpread =
    "its misses are small and come and go from run to run, within the spread of a shared machine";

// Bounds: the tree deletions make about twice the platform's round trips; the
// profile read makes one read per buffer size, 2, 4 and 5 of them; the sizing
// query weighs against ten entries more than against a hundred; the free
// pass's 100 ms weigh against a one-ask free of no less than 20 us here. The
// locked writes: the mutex's two round trips weigh more against the
// profile write's seven than against the force-new call's seven.
inline constexpr AcceptedTarget kAcceptedTargets[] = {
    {"VLDeleteRegistryKey (a key with one value)", 2.30, kTreeDeletion},
    {"VLUnregisterServer (with a category)", 2.30, kTreeDeletion},
    {"VLCopyRegistryKey (a key with two values)", 1.70,
     "it reads every value twice, for its size and for its data"},
    {"VLGetIniFileStringValueData, 1023 characters", 2.30, kGrowingBuffer},
    {"VLGetIniFileStringValueData, 1024 characters", 2.30, kGrowingBuffer},
    {"VLGetIniFileStringValueData, 4096 characters", 4.40, kGrowingBuffer},
    {"VLGetIniFileStringValueData, 16382 characters", 5.50, kGrowingBuffer},
    {"VLGetObjectKey, n = 10", 1.25, kSizedFirst},
    {"VLGetObjectKey, n = 100", 1.10, kSizedFirst},
    {"VLGetObjectKey, n = 1000", 1.10, kSizedFirst},
    {"VLSaveComponentPropertyValue", 1.10, kSpread},
    {"VLRetrieveComponentPropertyValue", 1.10, kSpread},
    {"VLSaveObjectPropertyValue (per user)", 1.10, kSpread},
    {"VLRetrieveObjectPropertyValue (per user)", 1.10, kSpread},
    {"VLGenerateObjectID (a mapped name)", 1.10, kSpread},
    {"VLGenerateObjectID (force new)", 1.45,
     "it holds the component's named mutex: a wait and a release through the handle that the "
     "process keeps, two server round trips that the write by hand does not make"},
    {"VLSetIniFileStringValueData", 1.55, kCrossProcessLock, kMutexFloor},
    {"enumeration with names of 1000 components repeated (cached)", 0.40,
     "each call proves its kept answer current with one zero-timeout wait, a server round trip: "
     "1,002 of them against the walk's 4,003 registry calls, so it cannot go below 1002 x its "
     "floor row's ratio / 4003",
     kWaitFloor},
    {"VLFreeUnusedLibraries of one library against one ask and FreeLibrary by hand", 5000,
     "it frees a library only when \"DllCanUnloadNow\" answers S_OK twice, 100 ms apart, so "
     "that a thread still returning from the last Release has left the library's code: the "
     "100 ms wait, which the one ask by hand does not make"},
};

} // namespace velora::bench
