// Listing the values and subkeys of a key by index, for programs that show
// what the component registry holds. Each operation opens the key for
// reading, names one entry and closes the key; it returns a ServiceCode
// (ServiceCodes.h). The names are read into allocated buffers: std::bad_alloc
// when memory runs out, caught by the exports.
#pragma once

#include "ServiceCodes.h"

namespace velora {

// Names the value or subkey at `index` of root\keyPath (KEY_READ). The needed
// size is the name's length plus one: stored with a null buffer and with
// ERROR_MORE_DATA. ERROR_NO_MORE_ITEMS past the last entry; kNoAnsiForm for
// a name that the ANSI code page cannot represent; kNameKeptGrowing for a
// name that outgrew the key's sizes at every reading.
[[nodiscard]] ServiceCode EnumRegistryValueName(HKEY root, const char* keyPath, unsigned long index,
                                                char* buffer, unsigned long capacity,
                                                unsigned long* neededSize);
[[nodiscard]] ServiceCode EnumRegistrySubKeyName(HKEY root, const char* keyPath,
                                                 unsigned long index, char* buffer,
                                                 unsigned long capacity, unsigned long* neededSize);

} // namespace velora
