// The literals the tests share: the module under test, the component
// registry's root, the writers' identities and the root of the scratch keys.
// They are stated here once, apart from the module's own definitions, so that
// a test notices when the module's change.
#pragma once

#include <windows.h>

#include <string>

namespace velora::test {

inline constexpr const char* kModuleFile = "MoxEnc.mox";

// The environment variable that keeps the module's read cache off, set by a
// process before it redirects a predefined key.
inline constexpr const char* kCacheOffVariable = "VELORA_REGISTRY_CACHE_OFF";

// Relative to HKEY_LOCAL_MACHINE (or HKEY_CURRENT_USER), separator included.
inline const std::string kComponentRoot = "SOFTWARE\\Velora\\Component Installed\\";

struct WriterLiteral {
    const char* className;
    const char* guidText; // upper case, as the registration names the key
    GUID id;
    const char* displayName;
    const char* mediaFormat;
};

inline constexpr WriterLiteral kMP3Writer = {
    "CMP3Writer",
    "{8269AA62-4083-4039-A987-AAFC46F51132}",
    {0x8269AA62, 0x4083, 0x4039, {0xA9, 0x87, 0xAA, 0xFC, 0x46, 0xF5, 0x11, 0x32}},
    "Velora MP3 Writer",
    "mp3"};
inline constexpr WriterLiteral kWMAWriter = {
    "CWMAWriter",
    "{C3CA19EC-09CD-4E72-A5E3-46ED72AB434C}",
    {0xC3CA19EC, 0x09CD, 0x4E72, {0xA5, 0xE3, 0x46, 0xED, 0x72, 0xAB, 0x43, 0x4C}},
    "Velora WMA Writer",
    "wma"};
inline constexpr WriterLiteral kWAVEWriter = {
    "CWAVEWriter",
    "{10F42382-9799-449B-8D98-492087050256}",
    {0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}},
    "Velora Wave Writer",
    "wav"};
// In registration order.
inline constexpr WriterLiteral kWriters[] = {kMP3Writer, kWMAWriter, kWAVEWriter};

// Every scratch key of the tests lies below this key of HKEY_CURRENT_USER.
inline constexpr const char* kScratchRoot = "Software\\VeloraTest";

// The names of the services' named mutexes: the prefix and then the
// component's GUID text, or the profile file's full path upper-cased with
// forward slashes for backslashes.
inline constexpr const wchar_t* kObjectIdMapLockPrefix = L"VeloraObjectIdMap-";
inline constexpr const wchar_t* kProfileFileLockPrefix = L"VeloraProfileFile-";

} // namespace velora::test
