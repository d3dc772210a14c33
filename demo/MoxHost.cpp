// A small host: loads a plug-in module, lists the factories it announced and
// creates and initialises one object from each.
//
//   MoxHost.exe [MODULE]     (default: MoxEnc.mox)
//
// Exits 0 when the module loaded, 1 when it could not be loaded, 2 on bad
// usage.
#include "ComApartment.h"
#include "Owner.h"
#include "SystemText.h"
#include "velora/MoxGrph.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace velora;

namespace {

constexpr const char* kUsage =
    "usage: MoxHost.exe [MODULE]\n"
    "Loads the plug-in module MODULE (default: MoxEnc.mox), lists the factories it\n"
    "announced to the host and creates and initialises one object from each.\n";

bool IsHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
           std::strcmp(argument, "/?") == 0;
}

// A factory that fails only gets a printed line: the function returns nothing, so main goes on to
// the next factory and still exits 0.
void Demonstrate(CObjectFactory& factory) {
    std::printf("factory %s (kind %s, object size %lu)\n", factory.ClassName().c_str(),
                factory.Kind().c_str(), factory.m_ObjectSize);
    // Owned here, so every return below, and an exception passing through, deletes the object
    // while main still holds the module.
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
    // The cast gives null for an object that is not a CDirectShowFilter; the row then shows "-"
    // and "none" instead of failing.
    auto* filter = dynamic_cast<CDirectShowFilter*>(object.get());
    std::printf("  initialised %s: filter \"%s\", encoder filter %s\n", object->GetName().c_str(),
                filter ? filter->GetFilterName().c_str() : "-",
                filter && filter->GetIBaseFilter() ? "attached" : "none");
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && IsHelp(argv[1])) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Help was handled above, so a single argument with a leading dash is an unknown option. With
    // two or more arguments the message names the last: for "a b", argc is 3 and argv[2], "b", is
    // printed.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "MoxHost: %s %s; see MoxHost.exe --help\n",
                     argc > 2 ? "one module at most, not" : "unknown option", argv[argc - 1]);
        return 2;
    }
    const char* modulePath = argc > 1 ? argv[1] : "MoxEnc.mox";
    // Declared before module because locals are destroyed in reverse order: the module's owner
    // goes first, while the apartment object still exists.
    const ComApartment com(COINIT_MULTITHREADED);
    UniqueLibrary module(LoadLibraryA(modulePath));
    if (!module.Get()) {
        // Read before any other call, since a later one could overwrite the thread's last error.
        const DWORD error = GetLastError();
        const std::string why = SystemMessage(error);
        std::fprintf(stderr,
                     "MoxHost: cannot load %s: %s (error %lu); give the module's path, with the "
                     "DLLs it needs beside it\n",
                     modulePath, why.empty() ? "no text for this error" : why.c_str(), error);
        return 1;
    }
    std::printf("loaded %s\n", modulePath);
    // Asked for only after the load, so that the list can include what the module announced while
    // loading. The pointers are borrowed; nothing here deletes them.
    const std::vector<CObjectFactory*> factories = host::Factories();
    if (factories.empty())
        std::printf("it announced no factories to the host\n");
    for (CObjectFactory* factory : factories)
        Demonstrate(*factory);
    return 0;
}
