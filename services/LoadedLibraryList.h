// Libraries that the component services keep loaded on behalf of the objects
// they created, one entry per reference taken. Lives as long as the module.
#pragma once

#include <windows.h>

#include <vector>

namespace velora {

struct LoadedLibraryList {
    std::vector<HMODULE> libraries;
};

extern LoadedLibraryList g_loadedLibraries;

} // namespace velora
