// Working buffers of the services and the buffer protocol by which they hand
// texts and sizes to their callers.
#pragma once

#include "ServiceCodes.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>

namespace velora {

// A working buffer of `count` elements, at least one so that the pointer is
// never null; null when it cannot be allocated.
template <typename Element> [[nodiscard]] std::unique_ptr<Element[]> AllocateBuffer(DWORD count) {
    return std::unique_ptr<Element[]>(new (std::nothrow) Element[count > 0 ? count : 1]);
}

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
