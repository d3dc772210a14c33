// A small host: loads a plug-in module, lists the factories it announced and
// creates and initialises one object from each.
#include "velora/MoxGrph.h"

#include <objbase.h>

#include <cstdio>
#include <memory>

using namespace velora;

namespace {

struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

struct Library {
    explicit Library(const char* path) : handle(LoadLibraryA(path)) {}
    ~Library() {
        if (handle)
            FreeLibrary(handle);
    }
    HMODULE handle;
};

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
        std::printf("  initialisation failed: %s\n", failure.WhatAsString());
        return;
    }
    auto* filter = dynamic_cast<CDirectShowFilter*>(object.get());
    std::printf("  initialised %s: filter \"%s\", encoder filter %s\n", object->GetName().c_str(),
                filter ? filter->GetFilterName().c_str() : "-",
                filter && filter->GetIBaseFilter() ? "attached" : "none");
}

} // namespace

int main(int argc, char** argv) {
    const char* modulePath = argc > 1 ? argv[1] : "MoxEnc.mox";
    ComApartment com;
    Library module(modulePath);
    if (!module.handle) {
        std::printf("cannot load %s (error %lu)\n", modulePath, GetLastError());
        return 1;
    }
    std::printf("loaded %s\n", modulePath);
    for (CObjectFactory* factory : host::Factories())
        Demonstrate(*factory);
    return 0;
}
