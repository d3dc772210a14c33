// The targets that the benchmark accepts as missed, each with the reason: the
// one list that the benchmark judges by and prints, and that the README
// points to. A target missed without an entry here fails the benchmark.
#pragma once

namespace velora::bench {

struct AcceptedTarget {
    const char* benchmark; // the target's name as the benchmark reports it
    const char* reason;
};

inline constexpr const char* kTreeDeletion =
    "it deletes a tree: open, a subkey check and close before the delete, which a leaf alone "
    "would not need";
inline constexpr const char* kGrowingBuffer =
    "its working buffer grows from 1,024 characters by doubling, one read per attempt";
inline constexpr const char* kSizedFirst =
    "it sizes its buffers with one RegQueryInfoKeyA first, which a small map does not repay";
inline constexpr const char* kCrossProcessLock =
    "it holds a named mutex that serialises the writers of other processes: create, wait, "
    "release and close, four server round trips that the platform's lone write does not make";
inline constexpr const char* kSpread =
    "its misses are small and come and go from run to run, within the spread of a shared machine";

inline constexpr AcceptedTarget kAcceptedTargets[] = {
    {"VLDeleteRegistryKey (a key with one value)", kTreeDeletion},
    {"VLUnregisterServer (with a category)", kTreeDeletion},
    {"VLCopyRegistryKey (a key with two values)",
     "it reads every value twice, for its size and for its data"},
    {"VLGetIniFileStringValueData, 1023 characters", kGrowingBuffer},
    {"VLGetIniFileStringValueData, 1024 characters", kGrowingBuffer},
    {"VLGetIniFileStringValueData, 4096 characters", kGrowingBuffer},
    {"VLGetIniFileStringValueData, 16382 characters", kGrowingBuffer},
    {"VLGetObjectKey, n = 10", kSizedFirst},
    {"VLGetObjectKey, n = 100", kSizedFirst},
    {"VLGetObjectKey, n = 1000", kSizedFirst},
    {"VLSaveComponentPropertyValue", kSpread},
    {"VLRetrieveComponentPropertyValue", kSpread},
    {"VLSaveObjectPropertyValue (per user)", kSpread},
    {"VLRetrieveObjectPropertyValue (per user)", kSpread},
    {"VLGenerateObjectID (a mapped name)", kSpread},
    {"VLGenerateObjectID (force new)", kCrossProcessLock},
    {"VLSetIniFileStringValueData", kCrossProcessLock},
};

} // namespace velora::bench
