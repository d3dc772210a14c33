// Writing profile files, shared by the profile-file primitives and the timing
// log.
#pragma once

#include "ServiceCodes.h"

namespace velora {

// Writes, or with a null value deletes, a key (with a null key too, the
// section) through the system's profile functions; a system code, or
// kNoWideForm or kPathUnresolved when the file's full path cannot be made.
// Serialised across threads and processes by a named mutex of the file, so
// that each caller's read, change and rewrite of the file keeps what others
// wrote. ERROR_FILENAME_EXCED_RANGE, before the file is touched, when the
// full path is longer than MAX_PATH - 1 characters; ERROR_NOT_ENOUGH_MEMORY
// when memory runs out.
[[nodiscard]] ServiceCode WriteProfileEntry(const char* file, const char* section, const char* key,
                                            const char* value) noexcept;

} // namespace velora
