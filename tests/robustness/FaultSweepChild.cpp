// The fault sweep's child: runs one row's call over the given scratch keys
// and folder, and ends at the given call through the module's imports, as a
// host that crashes in the middle of it.
// FaultSweepChild ROW CALL MACHINE-KEY USER-KEY FOLDER (keys below the real
// HKEY_CURRENT_USER). Exit 2: bad arguments or set-up.
#include "FaultSeam.h"
#include "FaultSweepRows.h"
#include "TestPrelude.h"

#include <windows.h>

#include <cstdlib>

namespace {

HKEY OpenScratch(const char* path) {
    HKEY key = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key);
    return key;
}

} // namespace

int main(int argc, char** argv) {
    using namespace velora::test;
    if (argc != 6)
        return 2;
    const SweepRow* row = FindSweepRow(argv[1]);
    const HKEY machine = OpenScratch(argv[3]);
    const HKEY user = OpenScratch(argv[4]);
    const HMODULE module = LoadLibraryA(kModuleFile);
    if (!row || !machine || !user || !module)
        return 2;
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine);
    RegOverridePredefKey(HKEY_CURRENT_USER, user);
    SweepPlace place{module, argv[5]};
    FaultSeam seam(module);
    seam.Arm(FaultMode::Kill, std::atoi(argv[2]));
    static_cast<void>(row->call(place));
    seam.Disarm();
    // The call ran to its end before call k: let it go as a success would.
    static_cast<void>(row->settle(place, false));
    return 0;
}
