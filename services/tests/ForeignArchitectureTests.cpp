// A component whose "File" names a library of the other architecture (the
// component server of the fixtures, built by the other architecture's
// compiler) cannot be loaded into this process: VLCreateInstance reports the
// load failure and no module at all is loaded. The same component with the
// server of this process's own architecture is created, so the architecture
// alone makes the difference.
#include "velora/VLServices.h"

#include "ComponentLibrary.h"
#include "RegistryContents.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"

#include <objidl.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace velora::test {
namespace {

using fixture::kComponentClass;

const std::string kComponentKey =
    velora::test::kComponentRoot + "{5B0C8E4D-2F6A-4C1B-9E3D-7A8B6C5D4E3F}";
void* const kUntouched = reinterpret_cast<void*>(0x0BADF00D);

#ifdef _WIN64
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD kForeignMachine = IMAGE_FILE_MACHINE_I386;
#else
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_I386;
constexpr WORD kForeignMachine = IMAGE_FILE_MACHINE_AMD64;
#endif

std::string FixturePath(const char* file) {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    const std::string path(program, length);
    return path.substr(0, path.rfind('\\') + 1) + file;
}

// The machine type in a PE file's header, 0 when the file is none.
WORD MachineOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    if (!in.read(reinterpret_cast<char*>(&dos), sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE)
        return 0;
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    in.seekg(dos.e_lfanew);
    if (!in.read(reinterpret_cast<char*>(&signature), sizeof signature) ||
        signature != IMAGE_NT_SIGNATURE ||
        !in.read(reinterpret_cast<char*>(&header), sizeof header))
        return 0;
    return header.Machine;
}

// How many modules the process has loaded.
DWORD LoadedModules() {
    HMODULE modules[1024];
    DWORD bytes = 0;
    EXPECT_TRUE(EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes));
    return bytes / sizeof(HMODULE);
}

void RegisterFile(const std::string& file) {
    WriteValue(HKEY_LOCAL_MACHINE, kComponentKey, "File", REG_SZ, file.c_str(),
               static_cast<DWORD>(file.size() + 1));
}

using ForeignArchitecture = RegistrySandboxTest;

TEST_F(ForeignArchitecture, TheFixtureServersAreOneOfEachArchitecture) {
    EXPECT_EQ(kOwnMachine, MachineOf(FixturePath(fixture::kWellBehaved)));
    EXPECT_EQ(kForeignMachine, MachineOf(FixturePath(VELORA_FOREIGN_SERVER)));
}

TEST_F(ForeignArchitecture, ALibraryOfTheOtherArchitectureGivesTheLoadFailureAndLoadsNothing) {
    RegisterFile(FixturePath(VELORA_FOREIGN_SERVER));
    const DWORD modulesBefore = LoadedModules();
    void* object = kUntouched;
    EXPECT_EQ(
        VLINTRFC_ERR_LOAD_LIBRARY,
        VLCreateInstance(kComponentClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(nullptr, GetModuleHandleA(VELORA_FOREIGN_SERVER));
    EXPECT_EQ(modulesBefore, LoadedModules());
    VLFreeUnusedLibraries();
    EXPECT_EQ(modulesBefore, LoadedModules()) << "nothing was listed to free";
}

TEST_F(ForeignArchitecture, TheSameComponentWithTheOwnArchitecturesLibraryIsCreated) {
    RegisterFile(FixturePath(fixture::kWellBehaved));
    IPersist* object = nullptr;
    ASSERT_EQ(VLINTRFC_OK, VLCreateInstance(kComponentClass, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IPersist, reinterpret_cast<void**>(&object)));
    ASSERT_NE(nullptr, object);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, object->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(kComponentClass, clsid));
    object->Release();
    VLFreeUnusedLibraries();
    EXPECT_EQ(nullptr, GetModuleHandleA(fixture::kWellBehaved));
}

} // namespace
} // namespace velora::test
