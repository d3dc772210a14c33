// The loaded-library list of the component services.
#include "LoadedLibraryList.h"

#include "LibraryRef.h"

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
        m_libraries.push_back(library);
    } catch (const std::bad_alloc&) {
        // The reference stays taken but unlisted: the object just created may
        // run the library's code for as long as it lives.
    }
}

void LoadedLibraryList::FreeUnused() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t kept = 0;
    for (std::size_t entry = 0; entry < m_libraries.size(); ++entry)
        if (!FreedIfUnused(m_libraries[entry]))
            m_libraries[kept++] = m_libraries[entry];
    m_libraries.resize(kept);
}

} // namespace velora
