// What the services' internal operations report: a system error code
// (ERROR_SUCCESS for success) or one of the services' own codes below, each
// for one meaning that no system code has. The exported functions translate
// both by their family's table (ResultTranslation.h).
#pragma once

#include <windows.h>

namespace velora {

using ServiceCode = LONG;

// The customer bit, which no system error code carries, keeps the services'
// own codes apart from every code the system returns.
inline constexpr ServiceCode kOwnCode = 0x20000000;

// A value name longer than the registry's 16,383 characters.
inline constexpr ServiceCode kValueNameTooLong = kOwnCode | 1;
// A text write was given no text.
inline constexpr ServiceCode kNoText = kOwnCode | 2;
// Value data too long to be written from a guarded copy.
inline constexpr ServiceCode kDataTooLong = kOwnCode | 3;
// A text read met a value that is not REG_SZ.
inline constexpr ServiceCode kNotAString = kOwnCode | 4;
// A key path that names the root itself, which is never deleted.
inline constexpr ServiceCode kPathNamesTheRoot = kOwnCode | 5;
// A tree deeper than the registry's 512 levels.
inline constexpr ServiceCode kTreeTooDeep = kOwnCode | 6;
// A copy whose target lies inside its source.
inline constexpr ServiceCode kTargetInsideSource = kOwnCode | 7;
// An ANSI text that has no wide form.
inline constexpr ServiceCode kNoWideForm = kOwnCode | 8;
// A registry entry's name that the ANSI code page cannot represent.
inline constexpr ServiceCode kNoAnsiForm = kOwnCode | 9;
// An entry's name that went on growing past the key's reported sizes.
inline constexpr ServiceCode kNameKeptGrowing = kOwnCode | 10;
// A search of a key's values that found none with the data sought.
inline constexpr ServiceCode kNoMatch = kOwnCode | 11;
// A profile read that found no value (or an empty one).
inline constexpr ServiceCode kMissingProfileValue = kOwnCode | 12;
// A profile value longer than the largest working buffer.
inline constexpr ServiceCode kProfileValueTooLong = kOwnCode | 13;
// A profile file's full path that cannot be made.
inline constexpr ServiceCode kPathUnresolved = kOwnCode | 14;

} // namespace velora
