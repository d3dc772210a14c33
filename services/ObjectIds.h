// The object identifiers' search of a key's values by their data, the
// reverse of an object ID map.
#pragma once

#include "ServiceCodes.h"
#include "velora/VLServices.h"

namespace velora {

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
