// The tests' one fault seam: the module's imports of the calls that can fail
// (registry, kernel mutexes, waits, mappings, libraries and profile files,
// ole32, the message box, operator new) go through counting hooks for the
// life of the object. Armed, the hooks count the module's calls in one
// sequence and fail one of them as a refusing system fails it
// (ERROR_ACCESS_DENIED, a failed lock, a full disk, std::bad_alloc), every
// later call of the same function as well, or end the process at it. One
// seam at a time per process.
#pragma once

#include "ImportPatch.h"

#include <windows.h>

#include <list>

namespace velora::test {

enum class FaultMode {
    Count,      // count only
    Once,       // call k fails
    Persistent, // call k and every later call of the same function fail
    Kill,       // the process ends at call k, as a host that crashes mid-call
};

// The exit code of a process ended at its planned call.
inline constexpr UINT kKilledAtCall = 0x5EE9;

class FaultSeam {
public:
    explicit FaultSeam(HMODULE module);
    FaultSeam(const FaultSeam&) = delete;
    FaultSeam& operator=(const FaultSeam&) = delete;
    ~FaultSeam();

    // From now on the hooks count (and fail at call k, counted from 1).
    void Arm(FaultMode mode, int call = 0);
    // The calls counted since Arm, while the hooks go on counting.
    [[nodiscard]] int Calls() const;
    // The calls counted since Arm; the hooks stop counting and failing.
    int Disarm();

private:
    std::list<ImportPatch> m_patches;
};

} // namespace velora::test
