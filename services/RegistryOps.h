// Internal registry operations of the services library: typed values, keys
// and key trees. Each operation opens or creates its keys, does one thing,
// closes every key it opened on every path and returns a ServiceCode
// (ServiceCodes.h). ERROR_MORE_DATA always concerns the value data, never
// the key path. Value names longer than the registry's 16,383 characters
// give kValueNameTooLong before any key is touched. The tree copy and the
// typed write of a text allocate, and raise std::bad_alloc when memory runs
// out; the exports catch it (docs/allocation.md). The others allocate
// nothing.
#pragma once

#include "Buffers.h"
#include "RegistryCache.h"
#include "ServiceCodes.h"
#include "velora/VLServices.h"

#include <windows.h>

#include <optional>
#include <string>

namespace velora {

// The ANSI text in wide characters, converted as the system's ANSI calls
// convert it; null gives an empty text, which names the root itself.
[[nodiscard]] std::optional<std::wstring> Widened(const char* text);

// What a key looked like when a walk over its subkeys or values began: enough
// to size the walk's buffers and to tell afterwards whether the key changed
// meanwhile (a subkey or value created, set or deleted moves the key's
// last-write time).
struct KeyShape {
    DWORD subKeys = 0;
    DWORD values = 0;
    DWORD longestValueName = 0;
    DWORD longestValueData = 0;
    FILETIME written = {};

    bool operator==(const KeyShape& other) const;
};

// The key's shape. The key's class text is not asked for: it is of no use
// here, and one longer than a buffer would fail the query.
[[nodiscard]] ServiceCode QueryKeyShape(HKEY key, KeyShape& shape);

// A walk during which the key changed may have passed over an entry or met
// one twice; it is made again, this many times at most.
constexpr int kMostWalks = 8;

// Typed write: creates root\keyPath (KEY_WRITE) and stores exactly `length`
// bytes as the registry type of `type` (REG_NONE for anything but binary,
// DWORD and string).
[[nodiscard]] ServiceCode SaveRegistryValueData(HKEY root, const char* keyPath,
                                                const char* valueName, tagVLVALUETYPE type,
                                                const unsigned char* data, unsigned long length);
// The same into root\keyPath as it exists (KEY_SET_VALUE): it creates
// nothing, and gives ERROR_FILE_NOT_FOUND when the key does not exist.
[[nodiscard]] ServiceCode SaveValueIntoExistingKey(HKEY root, const char* keyPath,
                                                   const char* valueName, tagVLVALUETYPE type,
                                                   const unsigned char* data, unsigned long length);
// Typed read into `data` (or a size query with null). *size receives the
// value's exact size on success and on ERROR_MORE_DATA; *type receives its
// tagVLVALUETYPE only on success with a buffer. `size` must not be null.
[[nodiscard]] ServiceCode RetrieveRegistryValueData(HKEY root, const char* keyPath,
                                                    const char* valueName, tagVLVALUETYPE* type,
                                                    unsigned char* data, unsigned long capacity,
                                                    unsigned long* size);
// Writes a REG_SZ value with its terminating zero; kNoText for a null text,
// before any key is created.
[[nodiscard]] ServiceCode SetRegistryStringValueData(HKEY root, const char* keyPath,
                                                     const char* valueName, const char* text);
// Reads a REG_SZ value; the needed size is the stored size plus one. With a
// null buffer, stores the needed size whatever the type. With a buffer: the
// text comes back zero-terminated, ERROR_MORE_DATA (needed size stored) when
// it does not fit with its terminator, kNotAString when the value is not
// REG_SZ (the buffer's content is then undefined).
[[nodiscard]] ServiceCode GetRegistryStringValueData(HKEY root, const char* keyPath,
                                                     const char* valueName, char* buffer,
                                                     unsigned long capacity,
                                                     unsigned long* neededSize);
// The same two reads answered from a value that the read cache keeps.
[[nodiscard]] ServiceCode RetrieveValueDataFrom(const cache::StoredValue& value,
                                                tagVLVALUETYPE* type, unsigned char* data,
                                                unsigned long capacity, unsigned long* size);
[[nodiscard]] ServiceCode GetStringValueDataFrom(const cache::StoredValue& value, char* buffer,
                                                 unsigned long capacity, unsigned long* neededSize);
[[nodiscard]] ServiceCode AddRegistryKey(HKEY root, const char* keyPath);
[[nodiscard]] ServiceCode DeleteRegistryValueName(HKEY root, const char* keyPath,
                                                  const char* valueName);
// Deletes root\keyPath with its whole tree, children first, holding one open
// key per level. kPathNamesTheRoot for a path that names the root itself
// (null, empty or separators only), so that a root is never deleted nor
// emptied.
[[nodiscard]] ServiceCode DeleteRegistryKeyTree(HKEY root, const char* keyPath);
// Merges the source tree into the target: target key first, then the subkeys
// depth first, then the values, names and bytes exactly as stored. Whether
// the target lies inside the source is decided on the keys' full names, not
// on the paths' spelling: kTargetInsideSource, before anything is created,
// for a target inside its source; a target that is the source is created if
// missing and left as it is. kTreeTooDeep for a source tree deeper than the
// registry's 512 levels (what was copied stays); kNoWideForm for a path
// without a wide form.
[[nodiscard]] ServiceCode CopyRegistryKeyTree(HKEY sourceRoot, HKEY targetRoot,
                                              const char* sourceKeyPath, const char* targetKeyPath);

} // namespace velora
