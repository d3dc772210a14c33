// The module loaded by a program that does not import it, so that unloading
// it runs its static destruction: the lock handles it kept go with it.
#include "velora/VLServices.h"

#include "RegistrySandbox.h"
#include "TestPrelude.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <tlhelp32.h>

#include <cctype>
#include <string>

namespace velora::test {
namespace {

using SetIniValue = tagVLINTRFCRESULT (*)(const char*, const char*, const char*, const char*);
using GenerateObjectId = tagVLINTRFCRESULT (*)(const GUID&, const char*, GUID*, int);

// OpenMutexW opens an existing mutex and never creates one, and a named mutex lasts as long as
// some handle to it is open. Once the last handle is closed, the probe therefore finds nothing.
bool IsOpenSomewhere(const std::wstring& name) {
    HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!probe)
        return false;
    // The probe is itself a handle: left open, it would keep the mutex alive and make the check
    // after the unload fail.
    CloseHandle(probe);
    return true;
}

// Returns -1 when no snapshot can be taken. The snapshot holds the threads of the whole system, so
// each entry is matched by its owner.
int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int threads = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size of the entry is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        threads += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    CloseHandle(snapshot);
    return threads;
}

// An export that is not found stays null through both casts, which the caller's checks for null
// depend on.
template <typename Function> Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

using LockUnloadTest = RegistrySandboxTest;

TEST_F(LockUnloadTest, UnloadingTheModuleClosesTheLocksItKeptAndLeavesNoThread) {
    // If the module were already loaded, FreeLibrary would only lower its reference count and the
    // static destruction would not run.
    ASSERT_EQ(nullptr, GetModuleHandleA(kModuleFile)) << "the test program imports the module";
    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
    const std::string file =
        std::string(temp) + "VeloraUnload-" + std::to_string(GetCurrentProcessId()) + ".ini";
    // The expected name is spelt out here, so it must match the module's own spelling:
    // C:\Temp\a.ini gives the prefix followed by C:/TEMP/A.INI.
    std::wstring fileLock = kProfileFileLockPrefix;
    for (const char c : file)
        fileLock +=
            c == '\\' ? L'/' : static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c)));
    // A component of this process alone, whose map lock no other test holds.
    GUID component = kMP3Writer.id;
    component.Data1 = GetCurrentProcessId();
    wchar_t guidText[40];
    ASSERT_NE(0, StringFromGUID2(component, guidText, 40));
    const std::wstring mapLock = kObjectIdMapLockPrefix + std::wstring(guidText);

    // A first load and unload leaves loaded what the platform keeps loaded
    // (and its threads) before the threads are counted.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load == 0 ? "first load" : "second load");
        const int threadsBefore = ThreadsOfThisProcess();
        HMODULE module = LoadLibraryA(kModuleFile);
        ASSERT_NE(nullptr, module) << GetLastError();
        // The exports are found by their mangled C++ names, which encode the parameter types. A
        // changed signature changes the name, and the alias above has to change with it.
        const auto setIniValue =
            Export<SetIniValue>(module, "_Z27VLSetIniFileStringValueDataPKcS0_S0_S0_");
        const auto generate =
            Export<GenerateObjectId>(module, "_Z18VLGenerateObjectIDRK5_GUIDPKcPS_i");
        ASSERT_NE(nullptr, setIniValue);
        ASSERT_NE(nullptr, generate);
        EXPECT_EQ(VLINTRFC_OK, setIniValue(file.c_str(), "S", "K", "v"));
        GUID identifier{};
        // The last argument forces a new identifier. The first load has already mapped "Object",
        // and a mapped name asked for without force takes no lock, so the second load would have
        // no map lock to check.
        EXPECT_EQ(VLINTRFC_OK, generate(component, "Object", &identifier, 1));
        EXPECT_TRUE(IsOpenSomewhere(fileLock)) << "the file's lock was not kept";
        EXPECT_TRUE(IsOpenSomewhere(mapLock)) << "the map's lock was not kept";
        ASSERT_TRUE(FreeLibrary(module));
        ASSERT_EQ(nullptr, GetModuleHandleA(kModuleFile)) << "the module stayed loaded";
        EXPECT_FALSE(IsOpenSomewhere(fileLock)) << "the file's lock outlived the module";
        EXPECT_FALSE(IsOpenSomewhere(mapLock)) << "the map's lock outlived the module";
        // Only the second load is compared, since the first may start threads that the platform
        // keeps.
        if (load == 1) {
            EXPECT_EQ(threadsBefore, ThreadsOfThisProcess()) << "a thread outlived the module";
        }
    }
    DeleteFileA(file.c_str());
}

} // namespace
} // namespace velora::test
