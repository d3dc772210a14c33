// The child process of the object-identifier tests: in the scratch keys that
// its parent names, it calls VLGenerateObjectID once with the module's calls
// counted, and ends itself at the planned call, as a host that crashes
// mid-call. Arguments: the scratch keys standing in for HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER (paths below HKEY_USERS), the component's GUID text, the
// object name, the call to end at (0: none). Exit code: the calls counted, or
// kEndedAtCall; kChildFailed when it could not make ready.
#include "velora/VLServices.h"

#include "CallFaults.h"
#include "TestPrelude.h"

#include <objbase.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kChildFailed = 100000;

HKEY OpenScratch(const char* path) {
    HKEY key = nullptr;
    return RegOpenKeyExA(HKEY_USERS, path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS ? key
                                                                                     : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6)
        return kChildFailed;
    const std::string componentText = argv[3];
    const std::wstring wideText(componentText.begin(), componentText.end());
    GUID component{};
    HKEY machine = OpenScratch(argv[1]);
    HKEY user = OpenScratch(argv[2]);
    if (!machine || !user || FAILED(CLSIDFromString(wideText.c_str(), &component)) ||
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_CURRENT_USER, user) != ERROR_SUCCESS)
        return kChildFailed;
    const int at = std::atoi(argv[5]);
    int calls = 0;
    {
        const velora::test::CountedCalls counted(
            GetModuleHandleA(velora::test::kModuleFile),
            at > 0 ? velora::test::Fault::EndProcess : velora::test::Fault::None, at);
        GUID identifier{};
        if (VLGenerateObjectID(component, argv[4], &identifier, 0) != VLINTRFC_OK)
            return kChildFailed;
        calls = counted.Calls();
    }
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(machine);
    RegCloseKey(user);
    return calls;
}
