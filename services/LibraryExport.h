// Typed lookup of a loaded library's export by name.
#pragma once

#include <windows.h>

namespace velora {

// The export as a `Function`, or null when the library has none of that name.
// GetProcAddress gives a generic function pointer; void (*)() converts to any
// other function pointer type without complaint.
template <typename Function> Function FindExport(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

} // namespace velora
