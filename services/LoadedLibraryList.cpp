// The loaded-library list of the component services.
#include "LoadedLibraryList.h"

#include "Owner.h"

#include <iterator>
#include <new>

namespace velora {
namespace {

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

// Frees one reference of the library if it says it may be unloaded.
bool FreedIfUnused(HMODULE library) {
    const auto canUnloadNow = FindExport<CanUnloadNow>(library, "DllCanUnloadNow");
    if (!canUnloadNow || canUnloadNow() != S_OK)
        return false;
    return FreeLibrary(library) != FALSE;
}

} // namespace

void LoadedLibraryList::Append(HMODULE library) {
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        m_entries.push_back(Entry{library, m_appended++});
    } catch (const std::bad_alloc&) {
        // The reference stays taken but unlisted: the object just created may
        // run the library's code for as long as it lives.
    }
}

void LoadedLibraryList::FreeUnused() {
    Entries entries = TakeAll();
    for (auto entry = entries.begin(); entry != entries.end();)
        entry = FreedIfUnused(entry->library) ? entries.erase(entry) : std::next(entry);
    PutBack(entries);
}

// Moving list nodes allocates nothing, so neither step can fail.
LoadedLibraryList::Entries LoadedLibraryList::TakeAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    Entries taken;
    taken.splice(taken.end(), m_entries);
    return taken;
}

void LoadedLibraryList::PutBack(Entries& kept) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.merge(kept,
                    [](const Entry& one, const Entry& other) { return one.order < other.order; });
}

} // namespace velora
