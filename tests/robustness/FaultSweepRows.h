// The rows of the fault sweep: each writing export with the state it starts
// from, the call, what its lasting state looks like, and which states other
// than the one it started from and the complete one its header documents
// after a failure. Shared by the sweep's tests and its child process, which
// runs one row's call to be ended at a given call.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace velora::test {

// Where a run takes place: the module and a folder for files.
struct SweepPlace {
    HMODULE module = nullptr;
    std::string folder; // with its closing backslash
};

// The one timing log of the session, which the timing row writes.
inline constexpr const char* kTimingLogFile = "C:\\VLMeasureTiming.ini";

// What a success may leave, as the export's header says.
enum class SuccessLeaves {
    // The work done.
    Complete,
    // The work done, or nothing changed: a part of the work may fail
    // unnoticed.
    CompleteOrUnchanged,
    // The work done, or the state as it was or in a documented partial
    // state, which a repeat without faults completes: the call may answer
    // from what it could read and leave the rest to the next call
    // (VLGenerateObjectID). The row's call and settle judge the answer.
    CompletedByRepeat,
};

struct SweepRow {
    const char* name;
    // Lays out the state the call starts from (the registry overrides are in
    // place and empty, the folder exists and is empty).
    void (*prepare)(const SweepPlace&);
    // The export, under the seam; whether it reported success.
    bool (*call)(const SweepPlace&);
    // After the call, the seam disarmed: what the call left in the process
    // that does not last (an object, a loaded library, a mapping) is checked
    // and released; a problem found, or "".
    std::string (*settle)(const SweepPlace&, bool succeeded);
    // The lasting state as text (registry trees and files).
    std::string (*state)(const SweepPlace&);
    // Documented states after a failure (or a success that may leave one)
    // besides the one it started from: each builder makes one from the
    // prepared state. Empty: none.
    std::vector<void (*)(const SweepPlace&)> partials;
    // Every line of the state after a failure lies in the state before or in
    // the complete one: the call adds or removes entries in several steps and
    // its header says a failure leaves the steps done so far.
    bool stepwise = false;
    SuccessLeaves success = SuccessLeaves::Complete;
    // Whether a repeat of a call that a process ended may report what it
    // found, as its header says, while it completes the work
    // (VLUnregisterServer: a component key already gone gives 13).
    bool repeatMayFail = false;
};

// The families, one table each.
const std::vector<SweepRow>& RegistrationRows();
const std::vector<SweepRow>& InstanceRows();
const std::vector<SweepRow>& ProfileFileRows();
const std::vector<SweepRow>& TimingRows();
const std::vector<SweepRow>& SharedMemoryRows();
const std::vector<SweepRow>& RegistryPrimitiveRows();
const std::vector<SweepRow>& PropertyRows();
const std::vector<SweepRow>& ObjectIdRows();

// The row of that name in any family, or null.
const SweepRow* FindSweepRow(const std::string& name);

} // namespace velora::test
