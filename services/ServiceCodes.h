// What the services' internal operations report, and the one rule for it.
//
// Every internal operation (registry, profile files, locks, the object ID
// maps) reports a ServiceCode: a system error code (ERROR_SUCCESS for
// success) or one of the services' own codes below, each for one meaning
// that no system code has. A tagVLINTRFCRESULT is made only on an export's
// own path (the exported function and the helpers of its file that build its
// result): its argument checks and its steps that have no system code (a
// missing export of a library, say) name their result directly; every
// ServiceCode becomes one through the export's family table
// (ResultTranslation.h). Running out of memory is no code: see
// docs/allocation.md.
// The system's calls, base's owners and the read cache's kept values (which
// answer as the system's value query) return LONG; the services wrap it at
// once. The type converts to and from nothing, so that a system code, a
// result code or a plain number passed for one another does not compile.
#pragma once

#include <windows.h>

namespace velora {

class ServiceCode {
public:
    constexpr explicit ServiceCode(LONG code) noexcept : m_code(code) {}
    // A system code as GetLastError gives it.
    constexpr explicit ServiceCode(DWORD code) noexcept : m_code(static_cast<LONG>(code)) {}
    // Nothing else is a code: an export's result, a bool, a plain number.
    template <typename Other> ServiceCode(Other) = delete;

    [[nodiscard]] constexpr bool Succeeded() const noexcept { return m_code == ERROR_SUCCESS; }
    [[nodiscard]] constexpr bool Failed() const noexcept { return !Succeeded(); }

    friend constexpr bool operator==(ServiceCode left, ServiceCode right) noexcept {
        return left.m_code == right.m_code;
    }
    friend constexpr bool operator!=(ServiceCode left, ServiceCode right) noexcept {
        return left.m_code != right.m_code;
    }

private:
    LONG m_code;
};

inline constexpr ServiceCode kSucceeded{ERROR_SUCCESS};

// The customer bit, which no system error code carries, keeps the services'
// own codes apart from every code the system returns.
[[nodiscard]] constexpr ServiceCode OwnCode(LONG number) noexcept {
    return ServiceCode{LONG{0x20000000} | number};
}

// A value name longer than the registry's 16,383 characters.
inline constexpr ServiceCode kValueNameTooLong = OwnCode(1);
// A text write was given no text.
inline constexpr ServiceCode kNoText = OwnCode(2);
// Value data too long to be written from a guarded copy.
inline constexpr ServiceCode kDataTooLong = OwnCode(3);
// A text read met a value that is not REG_SZ.
inline constexpr ServiceCode kNotAString = OwnCode(4);
// A key path that names the root itself, which is never deleted.
inline constexpr ServiceCode kPathNamesTheRoot = OwnCode(5);
// A tree deeper than the registry's 512 levels.
inline constexpr ServiceCode kTreeTooDeep = OwnCode(6);
// A copy whose target lies inside its source.
inline constexpr ServiceCode kTargetInsideSource = OwnCode(7);
// An ANSI text that has no wide form.
inline constexpr ServiceCode kNoWideForm = OwnCode(8);
// A registry entry's name that the ANSI code page cannot represent.
inline constexpr ServiceCode kNoAnsiForm = OwnCode(9);
// An entry's name that went on growing past the key's reported sizes.
inline constexpr ServiceCode kNameKeptGrowing = OwnCode(10);
// A search of a key's values that found none with the data sought.
inline constexpr ServiceCode kNoMatch = OwnCode(11);
// A profile read that found no value (or an empty one).
inline constexpr ServiceCode kMissingProfileValue = OwnCode(12);
// A profile value longer than the largest working buffer.
inline constexpr ServiceCode kProfileValueTooLong = OwnCode(13);
// A profile file's full path that cannot be made.
inline constexpr ServiceCode kPathUnresolved = OwnCode(14);
// The system made no new identifier (CoCreateGuid failed).
inline constexpr ServiceCode kNoNewIdentifier = OwnCode(15);

// The system's codes that the services test for by name.
inline constexpr ServiceCode kAccessDenied{ERROR_ACCESS_DENIED};
inline constexpr ServiceCode kFileNotFound{ERROR_FILE_NOT_FOUND};
inline constexpr ServiceCode kMoreData{ERROR_MORE_DATA};
inline constexpr ServiceCode kNoMoreItems{ERROR_NO_MORE_ITEMS};
inline constexpr ServiceCode kOutOfMemory{ERROR_NOT_ENOUGH_MEMORY};
inline constexpr ServiceCode kKeyDeleted{ERROR_KEY_DELETED};

} // namespace velora
