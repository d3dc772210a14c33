// Libraries that the component services keep loaded on behalf of the objects
// they created, one entry per reference taken. Lives as long as the module and
// is destroyed without freeing what it still holds: a listed library stays
// loaded with its references. Its own lock makes it safe to use from several
// threads; the libraries' "DllCanUnloadNow" runs under that lock and must not
// call back into the component services' instantiation functions.
#pragma once

#include <windows.h>

#include <mutex>
#include <vector>

namespace velora {

class LoadedLibraryList {
public:
    // Takes over one reference of the library, at the end of the list.
    void Append(HMODULE library);
    // One pass from first to last entry: a library that exports
    // "DllCanUnloadNow" and answers S_OK is freed once and its entry removed.
    void FreeUnused();

private:
    std::mutex m_lock;
    std::vector<HMODULE> m_libraries;
};

extern LoadedLibraryList g_loadedLibraries;

} // namespace velora
