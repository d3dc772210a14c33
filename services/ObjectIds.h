// The object identifiers: the lock of a component's maps, and the search of
// a key's values by their data, the reverse of an object ID map.
#pragma once

#include "ComponentKeys.h"
#include "NamedLock.h"
#include "ServiceCodes.h"
#include "velora/VLServices.h"

namespace velora {

// Takes the lock of a component's object ID maps and of its users' object
// settings: held by every call that writes the maps or moves settings, and
// by every per-user object save (see docs/reconciliation.md).
[[nodiscard]] ServiceCode AcquireMapLock(NamedLock& lock, const GuidName& component);

// Searches the key's values, in enumeration order, for the first whose type
// and bytes are those sought (only VLVALUETYPE_BINARY can match) and gives its
// name by the buffer protocol: a null buffer or one too small (then
// ERROR_MORE_DATA) stores the name's length plus one in *neededLength, a copy
// leaves it alone. kNoMatch when nothing matches.
[[nodiscard]] ServiceCode
FindRegistryValueNameByData(HKEY root, const char* keyPath, char* buffer, unsigned long capacity,
                            unsigned long* neededLength, tagVLVALUETYPE type,
                            const unsigned char* data, unsigned long length);

} // namespace velora
