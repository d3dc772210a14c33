// Libraries that the component services keep loaded on behalf of the objects
// they created, one entry per reference taken, in the order taken. Lives as
// long as the module and is destroyed without freeing what it still holds: a
// listed library stays loaded with its references. Its own lock guards the
// entries only; no library code runs under it, so a library's
// "DllCanUnloadNow" or DllMain may call back into the component services.
#pragma once

#include <windows.h>

#include <list>
#include <mutex>

namespace velora {

class LoadedLibraryList {
public:
    // Takes over one reference of the library, at the end of the list.
    void Append(HMODULE library);
    // One pass from first to last entry: a library that exports
    // "DllCanUnloadNow" and answers S_OK is freed once and its entry removed.
    // The pass takes the entries out of the list, asks and frees them without
    // the lock, and puts the kept ones back in their places; a pass running
    // meanwhile sees only entries appended since, so no entry is asked or
    // freed by two passes.
    void FreeUnused();

private:
    struct Entry {
        HMODULE library;
        unsigned long long order; // when it was appended
    };
    using Entries = std::list<Entry>;

    Entries TakeAll();
    void PutBack(Entries& kept);

    std::mutex m_lock;
    Entries m_entries;
    unsigned long long m_appended = 0;
};

extern LoadedLibraryList g_loadedLibraries;

} // namespace velora
