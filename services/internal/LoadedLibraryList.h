// Libraries that the component services keep loaded on behalf of the objects
// they created, one entry per reference taken, in the order taken. Lives
// until the module unloads and is destroyed without freeing what it holds: a
// listed library stays loaded with its references. Its own lock guards the
// entries only; no library code runs under it, so a library's
// "DllCanUnloadNow" or DllMain may call back into the component services.
#pragma once

#include <windows.h>

#include <list>
#include <mutex>

namespace velora {

class LoadedLibraryList {
    struct Entry {
        HMODULE library;
        unsigned long long order; // when it was appended
    };
    using Entries = std::list<Entry>;

public:
    // How long a library must go on answering S_OK to "DllCanUnloadNow"
    // before it is freed: an answer says that no object is alive, not that no
    // thread is still returning through the library's code from the Release
    // that ended the last one. The second answer comes this long after the
    // first, within the same pass.
    static constexpr DWORD kUnloadDelayMs = 100;

    // Room for one entry, taken before a library is loaded so that listing it
    // cannot fail; throws std::bad_alloc when memory runs out.
    class Reservation {
    public:
        Reservation() : m_entry(1) {}

    private:
        friend class LoadedLibraryList;
        Entries m_entry;
    };

    // Takes over one reference of the library, at the end of the list, in the
    // room reserved for it. Allocates nothing.
    void Append(Reservation& room, HMODULE library);
    // One pass from first to last entry: a library that exports
    // "DllCanUnloadNow" and answers S_OK twice, kUnloadDelayMs apart, is freed
    // once and its entry removed; the pass waits that long only when some
    // library answered S_OK the first time. The pass takes the entries out of
    // the list, asks and frees them without the lock, and puts the kept ones
    // back in their places; a pass running meanwhile sees only entries
    // appended since, so no entry is asked or freed by two passes.
    void FreeUnused();

private:
    Entries TakeAll();
    void PutBack(Entries& kept);

    std::mutex m_lock;
    Entries m_entries;
    unsigned long long m_appended = 0;
};

// The services' one list, made on first use (no library is listed before it)
// and destroyed when the module unloads, before the objects made at its load.
[[nodiscard]] LoadedLibraryList& LoadedLibraries();

} // namespace velora
