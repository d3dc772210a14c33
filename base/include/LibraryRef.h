// A loaded library's reference, held by RAII, and typed lookup of its exports.
#pragma once

#include <windows.h>

namespace velora {

// One reference of a loaded library (from LoadLibraryA or LoadLibraryExA),
// freed on destruction unless handed over with Keep.
class LibraryRef {
public:
    explicit LibraryRef(HMODULE library) : m_library(library) {}
    LibraryRef(const LibraryRef&) = delete;
    LibraryRef& operator=(const LibraryRef&) = delete;
    ~LibraryRef() {
        if (m_library)
            FreeLibrary(m_library);
    }

    HMODULE Get() const { return m_library; }
    // Hands the reference over to the caller.
    HMODULE Keep() {
        HMODULE library = m_library;
        m_library = nullptr;
        return library;
    }

private:
    HMODULE m_library;
};

// The export as a `Function`, or null when the library has none of that name.
// GetProcAddress gives a generic function pointer; void (*)() converts to any
// other function pointer type without complaint.
template <typename Function> Function FindExport(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

} // namespace velora
