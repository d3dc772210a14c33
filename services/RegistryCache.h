// The services' read cache: what the services read again and again (a
// component's values, a category's members, an object ID map) kept in the
// process and dropped as soon as the registry signals that a key it was read
// from, or any key above it, changed. docs/caching.md gives the design, the
// argument for its exactness and its bounds.
//
// A lookup gives the answer only when it can prove it current; null means
// "read the registry yourself", for a first read of a key, a root other than
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, a watch that cannot be made, a
// failed wait, an answer over the bounds, or a process where the cache is off.
#pragma once

#include "velora/VLServices.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velora::cache {

// A value as RegQueryValueExA reads it: its type and bytes, or the code of a
// value that the key does not hold.
struct StoredValue {
    LONG code = ERROR_SUCCESS; // ERROR_SUCCESS or ERROR_FILE_NOT_FOUND
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;

    // RegQueryValueExA's answer from the stored value: the type (when asked),
    // the size, and the bytes when `data` has room for them (ERROR_MORE_DATA
    // with the size needed when it has not).
    [[nodiscard]] LONG Query(DWORD* type, BYTE* data, DWORD* size) const;
};

// The value `name` of root\path, or null.
[[nodiscard]] std::shared_ptr<const StoredValue> Value(HKEY root, std::string_view path,
                                                       const char* name);

// A derived answer made from the open key by `make`, which returns null when
// it cannot make one and adds the bytes the answer holds to `bytes`. `kind`
// keeps apart answers of different makers for the same key. `make` runs
// after every watch of the answer is in place, so what it reads is current.
using Maker = std::shared_ptr<const void> (*)(HKEY key, std::size_t& bytes);
[[nodiscard]] std::shared_ptr<const void> Derived(HKEY root, std::string_view path,
                                                  std::string_view kind, Maker make);

template <typename Answer>
[[nodiscard]] std::shared_ptr<const Answer> Derived(HKEY root, std::string_view path,
                                                    std::string_view kind, Maker make) {
    return std::static_pointer_cast<const Answer>(Derived(root, path, kind, make));
}

// The bounds: watched keys (each holds a key and an event), answers, and
// the bytes of all answers together; one answer larger than its own bound is
// never kept. Past a bound the cache is emptied before it keeps more.
inline constexpr std::size_t kMostWatchedKeys = 1024;
inline constexpr std::size_t kMostAnswers = 8192;
inline constexpr std::size_t kMostBytes = 4u << 20;
inline constexpr std::size_t kMostValueBytes = 4096;
inline constexpr std::size_t kMostDerivedBytes = 256u << 10;

// What the cache holds now, for the tests and the benchmark.
struct Holdings {
    std::size_t watchedKeys = 0;
    std::size_t answers = 0;
    std::size_t bytes = 0;
    bool off = false;        // turned off for the process (a redirected predefined key)
    bool threadTied = false; // REG_NOTIFY_THREAD_AGNOSTIC refused: watches end with their thread
};
[[nodiscard]] Holdings Held();

// The environment variable that turns the cache off (VLServices.h).
inline constexpr const char* kOffVariable = VL_REGISTRY_CACHE_OFF_VARIABLE;

} // namespace velora::cache
