// The loaded-library list of the component services.
#include "LoadedLibraryList.h"

#include "Owner.h"

#include <iterator>

namespace velora {
namespace {

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

bool SaysUnused(HMODULE library) {
    const auto canUnloadNow = FindExport<CanUnloadNow>(library, "DllCanUnloadNow");
    return canUnloadNow && canUnloadNow() == S_OK;
}

// Frees one reference of the library if it still says it may be unloaded.
bool FreedIfUnused(HMODULE library) { return SaysUnused(library) && FreeLibrary(library); }

} // namespace

void LoadedLibraryList::Append(Reservation& room, HMODULE library) {
    std::lock_guard<std::mutex> guard(m_lock);
    room.m_entry.front() = Entry{library, m_appended++};
    m_entries.splice(m_entries.end(), room.m_entry);
}

// Entries whose library does not answer S_OK at first are kept at once; the
// others are asked again after the delay, and freed only then.
void LoadedLibraryList::FreeUnused() {
    Entries entries = TakeAll();
    Entries candidates;
    for (auto entry = entries.begin(); entry != entries.end();) {
        const auto next = std::next(entry);
        if (SaysUnused(entry->library))
            candidates.splice(candidates.end(), entries, entry);
        entry = next;
    }
    if (!candidates.empty()) {
        Sleep(kUnloadDelayMs);
        for (auto entry = candidates.begin(); entry != candidates.end();)
            entry = FreedIfUnused(entry->library) ? candidates.erase(entry) : std::next(entry);
    }
    PutBack(entries);
    PutBack(candidates);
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

LoadedLibraryList& LoadedLibraries() {
    static LoadedLibraryList list;
    return list;
}

} // namespace velora
