// Libraries that the component services keep loaded on behalf of the objects
// they created, one entry per reference taken, in the order taken; its
// lifetime, its lock and the unload pass are described in docs/unloading.md.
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
    // before it is freed, within one pass.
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
    // One pass from first to last entry, freeing each library that answers
    // S_OK twice, kUnloadDelayMs apart, and removing its entry.
    void FreeUnused();

private:
    Entries TakeAll();
    void PutBack(Entries& kept);

    std::mutex m_lock;
    Entries m_entries;
    unsigned long long m_appended = 0;
};

// The services' one list, made on first use.
[[nodiscard]] LoadedLibraryList& LoadedLibraries();

} // namespace velora
