// The buffer protocol by which the services hand texts and sizes to their
// callers.
#pragma once

#include "ServiceCodes.h"

#include <windows.h>

#include <cstring>

namespace velora {

// Stores a size in a receiver that callers may leave null.
inline void StoreSize(unsigned long* receiver, unsigned long size) {
    if (receiver)
        *receiver = size;
}

// Hands a text of `length` characters and the zero after it to a caller's
// buffer by the buffer protocol: a null buffer asks for the needed length
// (ERROR_SUCCESS), a short one gets nothing (ERROR_MORE_DATA); both store the
// needed length, a copy leaves the receiver alone.
[[nodiscard]] inline ServiceCode DeliverText(const char* text, unsigned long length, char* buffer,
                                             unsigned long capacity, unsigned long* neededLength) {
    const unsigned long needed = length + 1;
    if (!buffer || capacity < needed) {
        StoreSize(neededLength, needed);
        return buffer ? kMoreData : kSucceeded;
    }
    std::memcpy(buffer, text, needed);
    return kSucceeded;
}

} // namespace velora
