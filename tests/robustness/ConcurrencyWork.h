// What the concurrency test's worker processes do, shared by the worker and
// the test that checks the registry afterwards.
#pragma once

#include <windows.h>

#include <string>

namespace velora::test::concurrency {

inline constexpr int kProcesses = 4;
inline constexpr int kThreads = 8;
inline constexpr int kComponentsPerThread = 6; // the odd ones are unregistered again
inline constexpr int kMessagesPerThread = 200;
inline constexpr const char* kCategory = "CATEGORY_Concurrency";
inline constexpr const char* kWorkerFile = "ConcurrencyWorker.exe";

// The component that a thread of a process registers as its index-th.
inline GUID Component(int process, int thread, int index) {
    GUID guid = {0x6C0E0000, 0x1A2B, 0x4C3D, {0x8E, 0x4F, 0x50, 0x61, 0x72, 0x83, 0x94, 0xA5}};
    guid.Data1 += static_cast<unsigned long>((process * kThreads + thread) * 16 + index);
    return guid;
}

inline std::string FriendlyName(int process, int thread, int index) {
    return "Component " + std::to_string(process) + "." + std::to_string(thread) + "." +
           std::to_string(index);
}

inline bool StaysRegistered(int index) { return index % 2 == 0; }

} // namespace velora::test::concurrency
