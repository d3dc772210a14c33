// A small host: loads a plug-in module, lists the factories it announced and
// creates and initialises one object from each.
//
//   MoxHost.exe [MODULE]     (default: MoxEnc.mox; --help: usage)
//
// Exits 0 when the module loaded, 1 when it could not be loaded, 2 on bad
// usage.
#include "ComApartment.h"
#include "Owner.h"
#include "ProgramArguments.h"
#include "SystemText.h"
#include "velora/MoxGrph.h"

#include <objbase.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace velora;

namespace {

constexpr const char* kUsage =
    "usage: MoxHost.exe [MODULE]\n"
    "Loads the plug-in module MODULE (default: MoxEnc.mox), lists the factories it\n"
    "announced to the host and creates and initialises one object from each.\n"
    "A module loads only into the host of its own architecture: the 32-bit MoxHost.exe\n"
    "of the i686 build (build/bin) or the 64-bit one of the x86_64 build (build-x86_64/bin).\n"
    "Exits 0 when the module loaded, 1 when it could not be loaded, 2 on bad usage.\n";

constexpr WORD kOwnMachine =
    sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;

const char* BitsOf(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
        return "32-bit";
    case IMAGE_FILE_MACHINE_AMD64:
        return "64-bit";
    default:
        return nullptr;
    }
}

// The machine type in a file's PE headers; 0 when it has none that can be read.
WORD MachineOf(const char* path) {
    const UniqueHandle file(
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return 0;
    IMAGE_DOS_HEADER dos{};
    DWORD read = 0;
    if (!ReadFile(file.Get(), &dos, sizeof dos, &read, nullptr) || read != sizeof dos ||
        dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0)
        return 0;
    struct {
        DWORD signature;
        IMAGE_FILE_HEADER header;
    } nt{};
    if (SetFilePointer(file.Get(), dos.e_lfanew, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file.Get(), &nt, sizeof nt, &read, nullptr) || read != sizeof nt ||
        nt.signature != IMAGE_NT_SIGNATURE)
        return 0;
    return nt.header.Machine;
}

std::string Hex(WORD value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// The folder part of a path as given, with its separator; empty for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Why a module of ERROR_BAD_EXE_FORMAT does not load, and what to run
// instead: the system's text of that code names no file and no architecture.
std::string BadFormatReason(const std::string& modulePath) {
    const WORD machine = MachineOf(modulePath.c_str());
    const char* bits = BitsOf(machine);
    if (machine == 0)
        return "it is no Windows library (no readable PE headers); give the path of a plug-in "
               "module such as MoxEnc.mox";
    if (!bits || machine == kOwnMachine)
        return "the system refused its format (machine type 0x" + Hex(machine) +
               "); restore the file";
    const std::string reason = std::string("it is a ") + bits + " module and this MoxHost.exe " +
                               "is " + BitsOf(kOwnMachine) + ", and a module loads only into a " +
                               "host of its own architecture; run the " + bits + " host instead: ";
    const std::string beside = FolderOf(modulePath) + "MoxHost.exe";
    if (MachineOf(beside.c_str()) == machine)
        return reason + beside + " " + modulePath;
    return reason + "MoxHost.exe in bin/ of the " +
           (machine == IMAGE_FILE_MACHINE_I386 ? "i686" : "x86_64") + " build (" +
           (machine == IMAGE_FILE_MACHINE_I386 ? "build/bin" : "build-x86_64/bin") +
           ") or of its install tree";
}

std::string LoadFailure(const std::string& modulePath, DWORD error) {
    if (error == ERROR_BAD_EXE_FORMAT)
        return BadFormatReason(modulePath) + " (error 193)";
    const std::string why = SystemMessage(error);
    return (why.empty() ? "no text for this error" : why) + " (error " + std::to_string(error) +
           "); give the module's path, with the DLLs it needs beside it";
}

void Demonstrate(CObjectFactory& factory) {
    std::printf("factory %s (kind %s, object size %lu)\n", factory.ClassName().c_str(),
                factory.Kind().c_str(), factory.m_ObjectSize);
    std::unique_ptr<CBaseObject> object(factory.CreateObject(nullptr));
    if (!object) {
        std::printf("  could not create the object\n");
        return;
    }
    try {
        host::InitializeComponent(object.get());
    } catch (const CExcept& failure) {
        std::printf("  initialisation failed: %s: %s\n", failure.WhatAsString(),
                    failure.GetDetail().c_str());
        return;
    }
    auto* filter = dynamic_cast<CDirectShowFilter*>(object.get());
    std::printf("  initialised: object name \"%s\" (the name it was created with; a host "
                "names its objects itself), graph filter \"%s\", encoder filter %s\n",
                object->GetName().c_str(), filter ? filter->GetFilterName().c_str() : "-",
                filter && filter->GetIBaseFilter() ? "attached" : "none");
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (IsHelpArgument(argv[i]))
            ShowUsage(kUsage);
        if (IsOption(argv[i]))
            RefuseArgument("MoxHost", "unknown option", argv[i]);
    }
    if (argc > 2)
        RefuseArgument("MoxHost", "one module at most, not also", argv[2]);
    const std::string modulePath = argc > 1 ? argv[1] : "MoxEnc.mox";
    const ComApartment com(COINIT_MULTITHREADED);
    UniqueLibrary module(LoadLibraryA(modulePath.c_str()));
    if (!module.Get()) {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "MoxHost: cannot load %s: %s\n", modulePath.c_str(),
                     LoadFailure(modulePath, error).c_str());
        return 1;
    }
    std::printf("loaded %s\n", modulePath.c_str());
    const std::vector<CObjectFactory*> factories = host::Factories();
    if (factories.empty())
        std::printf("it announced no factories to the host\n");
    for (CObjectFactory* factory : factories)
        Demonstrate(*factory);
    return 0;
}
