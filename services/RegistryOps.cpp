// The internal registry operations of the services library.
#include "RegistryOps.h"

#include "Owner.h"
#include "RegistryLayout.h"

#include <winternl.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The key-information query of the system's native layer (ntdll), which
// reports a key's full name.
extern "C" NTSTATUS NTAPI NtQueryKey(HANDLE key, int informationClass, void* information,
                                     ULONG length, ULONG* resultLength);

namespace velora {
namespace {

DWORD RegistryTypeOf(tagVLVALUETYPE type) {
    switch (type) {
    case VLVALUETYPE_BINARY:
        return REG_BINARY;
    case VLVALUETYPE_DWORD:
        return REG_DWORD;
    case VLVALUETYPE_STRING:
        return REG_SZ;
    default:
        return REG_NONE;
    }
}

tagVLVALUETYPE ValueTypeOf(DWORD registryType) {
    switch (registryType) {
    case REG_BINARY:
        return VLVALUETYPE_BINARY;
    case REG_DWORD:
        return VLVALUETYPE_DWORD;
    case REG_SZ:
        return VLVALUETYPE_STRING;
    default:
        return VLVALUETYPE_UNKNOWN;
    }
}

// Whether the bytes that a text read delivered hold a terminating zero.
bool IsTerminated(const char* text, DWORD size) { return std::memchr(text, '\0', size) != nullptr; }

// The registry's own limits.
constexpr std::size_t kMaxValueName = 16383; // characters
constexpr unsigned kMaxTreeLevels = 512;

// Whether the registry can hold a value of this name; null names the default
// value. Longer names are not passed on: the system's ANSI calls would cut
// them and address another value.
bool IsUsableValueName(const char* name) {
    if (!name)
        return true;
    const std::size_t bytes = std::strlen(name);
    if (bytes <= kMaxValueName) // never more characters than bytes
        return true;
    if (bytes > static_cast<std::size_t>(INT_MAX))
        return false;
    const int characters =
        MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(bytes), nullptr, 0);
    return characters > 0 && static_cast<std::size_t>(characters) <= kMaxValueName;
}

// A path that names the root it is given: null, empty or separators only.
bool NamesTheRoot(const char* path) {
    return !path || std::string_view(path).find_first_not_of('\\') == std::string_view::npos;
}

constexpr int kKeyNameInformation = 3;
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);

// The key's full name as the system knows it ("\REGISTRY\..."), however the
// key was reached: predefined root, handle, letter case, links.
ServiceCode QuerySystemName(HKEY key, std::wstring& name) {
    std::vector<ULONG> information(256);
    for (;;) {
        const ULONG size = static_cast<ULONG>(information.size() * sizeof(ULONG));
        ULONG needed = 0;
        const LONG status = NtQueryKey(key, kKeyNameInformation, information.data(), size, &needed);
        if ((status == kStatusBufferOverflow || status == kStatusBufferTooSmall) && needed > size) {
            information.resize(needed / sizeof(ULONG) + 1);
            continue;
        }
        if (status != 0)
            return ServiceCode{RtlNtStatusToDosError(status)};
        const ULONG nameBytes = information[0];
        name.assign(reinterpret_cast<const wchar_t*>(&information[1]), nameBytes / sizeof(wchar_t));
        return kSucceeded;
    }
}

// The names along a path; doubled, leading and trailing separators name none.
std::vector<std::wstring_view> PathComponents(std::wstring_view path) {
    std::vector<std::wstring_view> components;
    while (!path.empty()) {
        const std::size_t separator = path.find(L'\\');
        const std::wstring_view component = path.substr(0, separator);
        if (!component.empty())
            components.push_back(component);
        if (separator == std::wstring_view::npos)
            break;
        path.remove_prefix(separator + 1);
    }
    return components;
}

std::wstring JoinedComponents(const std::vector<std::wstring_view>& components, std::size_t count) {
    std::wstring path;
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0)
            path += L'\\';
        path += components[index];
    }
    return path;
}

// The full name that root\path has or would have once created: the system's
// name of the deepest key along the path that exists, followed by the
// components below it. Opens keys without asking for any right and creates
// nothing.
ServiceCode ResolveKeyName(HKEY root, const std::wstring& path, std::wstring& name) {
    const std::vector<std::wstring_view> components = PathComponents(path);
    for (std::size_t existing = components.size();; --existing) {
        UniqueKey key;
        const ServiceCode code{
            existing > 0 ? key.Open(root, JoinedComponents(components, existing).c_str(), 0)
                         : key.Create(root, L"", 0)};
        if (code == kFileNotFound && existing > 0)
            continue;
        if (code != kSucceeded)
            return code;
        const ServiceCode nameCode{QuerySystemName(key.Get(), name)};
        if (nameCode != kSucceeded)
            return nameCode;
        for (std::size_t index = existing; index < components.size(); ++index) {
            name += L'\\';
            name += components[index];
        }
        return kSucceeded;
    }
}

// Key names compare without regard to case, as the registry compares them.
bool SameKeyNames(std::wstring_view left, std::wstring_view right) {
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

enum class Nesting { Apart, SameKey, TargetInsideSource };

ServiceCode NestingOfKeys(HKEY sourceRoot, const std::wstring& sourcePath, HKEY targetRoot,
                          const std::wstring& targetPath, Nesting& nesting) {
    std::wstring source;
    std::wstring target;
    ServiceCode code{ResolveKeyName(sourceRoot, sourcePath, source)};
    if (code == kSucceeded)
        code = ResolveKeyName(targetRoot, targetPath, target);
    if (code != kSucceeded)
        return code;
    const std::wstring_view head = std::wstring_view(target).substr(0, source.size());
    if (target.size() < source.size() || !SameKeyNames(source, head))
        nesting = Nesting::Apart;
    else if (target.size() == source.size())
        nesting = Nesting::SameKey;
    else
        nesting = target[source.size()] == L'\\' ? Nesting::TargetInsideSource : Nesting::Apart;
    return kSucceeded;
}

// A walk by index ends well only at the end of the list; any other failure
// of an enumeration fails the copy, which would otherwise stop short unseen.
ServiceCode EndOfWalk(ServiceCode enumerated) {
    return enumerated == kNoMoreItems ? kSucceeded : enumerated;
}

ServiceCode CopyKeyContents(const UniqueKey& source, const UniqueKey& target, unsigned level);

// Copies the source's subkey `name` (at `level`, the copied key being level
// 1) into the target's subkey of the same name, creating it first.
ServiceCode CopySubKey(const UniqueKey& source, const UniqueKey& target, const wchar_t* name,
                       unsigned level) {
    if (level > kMaxTreeLevels)
        return kTreeTooDeep;
    UniqueKey targetKey;
    ServiceCode code{targetKey.Create(target.Get(), name, KEY_WRITE)};
    if (code != kSucceeded)
        return code;
    UniqueKey sourceKey;
    code = ServiceCode{sourceKey.Open(source.Get(), name, KEY_READ)};
    if (code != kSucceeded)
        return code;
    return CopyKeyContents(sourceKey, targetKey, level);
}

ServiceCode CopySubKeys(const UniqueKey& source, const UniqueKey& target, DWORD longestName,
                        unsigned level) {
    std::vector<wchar_t> name(std::size_t{longestName} + 1);
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        ServiceCode code{RegEnumKeyExW(source.Get(), index, name.data(), &nameSize, nullptr,
                                       nullptr, nullptr, nullptr)};
        if (code != kSucceeded)
            return EndOfWalk(code);
        code = CopySubKey(source, target, name.data(), level + 1);
        if (code != kSucceeded)
            return code;
    }
}

// Room after the value data for a nonzero guard: the system's wide value
// write counts a terminator that a text's bytes lack when the character after
// them is zero (and the value query may leave a zero there), so the guard
// keeps every value at exactly the size it was read with.
constexpr DWORD kDataGuard = sizeof(wchar_t);

void GuardDataEnd(BYTE* data, DWORD size) { std::memset(data + size, 0xFF, kDataGuard); }

ServiceCode CopyValues(const UniqueKey& source, const UniqueKey& target, DWORD longestName,
                       DWORD longestData) {
    std::vector<wchar_t> name(std::size_t{longestName} + 1);
    std::vector<BYTE> data(std::size_t{longestData} + kDataGuard);
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = longestData;
        DWORD type = REG_NONE;
        ServiceCode code{RegEnumValueW(source.Get(), index, name.data(), &nameSize, nullptr, &type,
                                       data.data(), &dataSize)};
        if (code != kSucceeded)
            return EndOfWalk(code);
        code = ServiceCode{source.QueryValue(name.data(), &type, data.data(), &dataSize)};
        if (code != kSucceeded)
            return code;
        GuardDataEnd(data.data(), dataSize);
        code = ServiceCode{target.SetValue(name.data(), type, data.data(), dataSize)};
        if (code != kSucceeded)
            return code;
    }
}

// Copies the subkeys depth first, then the values; the source key is at
// `level` of the copied tree.
ServiceCode CopyKeyContents(const UniqueKey& source, const UniqueKey& target, unsigned level) {
    DWORD longestSubKey = 0;
    DWORD longestValueName = 0;
    DWORD longestValueData = 0;
    ServiceCode code{RegQueryInfoKeyW(source.Get(), nullptr, nullptr, nullptr, nullptr,
                                      &longestSubKey, nullptr, nullptr, &longestValueName,
                                      &longestValueData, nullptr, nullptr)};
    if (code != kSucceeded)
        return code;
    code = CopySubKeys(source, target, longestSubKey, level);
    if (code != kSucceeded)
        return code;
    return CopyValues(source, target, longestValueName, longestValueData);
}

// How an operation on one value reaches the key that holds it.
enum class Reach { Open, Create };

// The key of an operation on the value `valueName` of root\keyPath, opened
// (or created) with `access`; a value name the registry cannot hold is
// refused before any key is touched.
ServiceCode KeyForValue(Reach reach, HKEY root, const char* keyPath, const char* valueName,
                        REGSAM access, UniqueKey& key) {
    if (!IsUsableValueName(valueName))
        return kValueNameTooLong;
    return ServiceCode{reach == Reach::Create ? key.Create(root, keyPath, access)
                                              : key.Open(root, keyPath, access)};
}

} // namespace

std::optional<std::wstring> Widened(const char* text) {
    if (!text || text[0] == '\0')
        return std::wstring();
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size) - 1);
    return wide;
}

bool KeyShape::operator==(const KeyShape& other) const {
    return subKeys == other.subKeys && values == other.values &&
           longestValueName == other.longestValueName &&
           longestValueData == other.longestValueData &&
           CompareFileTime(&written, &other.written) == 0;
}

ServiceCode QueryKeyShape(HKEY key, KeyShape& shape) {
    return ServiceCode{RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &shape.subKeys, nullptr,
                                        nullptr, &shape.values, &shape.longestValueName,
                                        &shape.longestValueData, nullptr, &shape.written)};
}

namespace {

ServiceCode SaveValue(Reach reach, REGSAM access, HKEY root, const char* keyPath,
                      const char* valueName, tagVLVALUETYPE type, const unsigned char* data,
                      unsigned long length) {
    if (!IsUsableValueName(valueName))
        return kValueNameTooLong;
    // A text is written from a guarded copy, so that a zero the caller's
    // memory happens to hold after its bytes is never stored with them.
    std::vector<BYTE> guarded;
    if (type == VLVALUETYPE_STRING && data) {
        if (length > ULONG_MAX - kDataGuard)
            return kDataTooLong;
        guarded.assign(data, data + length);
        guarded.resize(guarded.size() + kDataGuard);
        GuardDataEnd(guarded.data(), length);
        data = guarded.data();
    }
    UniqueKey key;
    const ServiceCode code = KeyForValue(reach, root, keyPath, valueName, access, key);
    if (code != kSucceeded)
        return code;
    return ServiceCode{key.SetValue(valueName, RegistryTypeOf(type), data, length)};
}

} // namespace

ServiceCode SaveRegistryValueData(HKEY root, const char* keyPath, const char* valueName,
                                  tagVLVALUETYPE type, const unsigned char* data,
                                  unsigned long length) {
    return SaveValue(Reach::Create, KEY_WRITE, root, keyPath, valueName, type, data, length);
}

ServiceCode SaveValueIntoExistingKey(HKEY root, const char* keyPath, const char* valueName,
                                     tagVLVALUETYPE type, const unsigned char* data,
                                     unsigned long length) {
    return SaveValue(Reach::Open, KEY_SET_VALUE, root, keyPath, valueName, type, data, length);
}

namespace {

// The typed read's rules over `query`, which answers as RegQueryValueExA.
template <typename Query>
ServiceCode RetrieveValueData(Query query, tagVLVALUETYPE* type, unsigned char* data,
                              unsigned long capacity, unsigned long* size) {
    DWORD registryType = REG_NONE;
    DWORD stored = capacity;
    const ServiceCode code{query(&registryType, data, &stored)};
    if (code == kMoreData)
        *size = stored;
    if (code != kSucceeded)
        return code;
    *size = stored;
    if (data && type)
        *type = ValueTypeOf(registryType);
    return kSucceeded;
}

// The string read's rules over `query`, which answers as RegQueryValueExA.
template <typename Query>
ServiceCode GetStringValueData(Query query, char* buffer, unsigned long capacity,
                               unsigned long* neededSize) {
    DWORD type = REG_NONE;
    DWORD stored = buffer ? capacity : 0;
    const ServiceCode code{query(&type, reinterpret_cast<BYTE*>(buffer), &stored)};
    if (code == kMoreData)
        StoreSize(neededSize, stored + 1);
    if (code != kSucceeded)
        return code;
    if (!buffer) {
        StoreSize(neededSize, stored + 1);
        return kSucceeded;
    }
    if (type != REG_SZ)
        return kNotAString;
    if (IsTerminated(buffer, stored))
        return kSucceeded;
    // A text stored without its terminator gets one, room permitting.
    if (stored >= capacity) {
        StoreSize(neededSize, stored + 1);
        return kMoreData;
    }
    buffer[stored] = '\0';
    return kSucceeded;
}

} // namespace

ServiceCode RetrieveRegistryValueData(HKEY root, const char* keyPath, const char* valueName,
                                      tagVLVALUETYPE* type, unsigned char* data,
                                      unsigned long capacity, unsigned long* size) {
    UniqueKey key;
    const ServiceCode code = KeyForValue(Reach::Open, root, keyPath, valueName, KEY_READ, key);
    if (code != kSucceeded)
        return code;
    return RetrieveValueData(
        [&](DWORD* found, BYTE* bytes, DWORD* stored) {
            return key.QueryValue(valueName, found, bytes, stored);
        },
        type, data, capacity, size);
}

ServiceCode RetrieveValueDataFrom(const cache::StoredValue& value, tagVLVALUETYPE* type,
                                  unsigned char* data, unsigned long capacity,
                                  unsigned long* size) {
    return RetrieveValueData(
        [&](DWORD* found, BYTE* bytes, DWORD* stored) { return value.Query(found, bytes, stored); },
        type, data, capacity, size);
}

ServiceCode SetRegistryStringValueData(HKEY root, const char* keyPath, const char* valueName,
                                       const char* text) {
    if (!text)
        return kNoText;
    UniqueKey key;
    const ServiceCode code = KeyForValue(Reach::Create, root, keyPath, valueName, KEY_WRITE, key);
    if (code != kSucceeded)
        return code;
    return ServiceCode{key.SetText(valueName, text)};
}

ServiceCode GetRegistryStringValueData(HKEY root, const char* keyPath, const char* valueName,
                                       char* buffer, unsigned long capacity,
                                       unsigned long* neededSize) {
    UniqueKey key;
    const ServiceCode code = KeyForValue(Reach::Open, root, keyPath, valueName, KEY_READ, key);
    if (code != kSucceeded)
        return code;
    return GetStringValueData(
        [&](DWORD* type, BYTE* bytes, DWORD* stored) {
            return key.QueryValue(valueName, type, bytes, stored);
        },
        buffer, capacity, neededSize);
}

ServiceCode GetStringValueDataFrom(const cache::StoredValue& value, char* buffer,
                                   unsigned long capacity, unsigned long* neededSize) {
    return GetStringValueData(
        [&](DWORD* type, BYTE* bytes, DWORD* stored) { return value.Query(type, bytes, stored); },
        buffer, capacity, neededSize);
}

ServiceCode AddRegistryKey(HKEY root, const char* keyPath) {
    UniqueKey key;
    return ServiceCode{key.Create(root, keyPath, KEY_WRITE)};
}

ServiceCode DeleteRegistryValueName(HKEY root, const char* keyPath, const char* valueName) {
    UniqueKey key;
    const ServiceCode code =
        KeyForValue(Reach::Open, root, keyPath, valueName, KEY_ALL_ACCESS, key);
    if (code != kSucceeded)
        return code;
    return ServiceCode{key.DeleteValue(valueName)};
}

ServiceCode DeleteRegistryKeyTree(HKEY root, const char* keyPath) {
    if (NamesTheRoot(keyPath))
        return kPathNamesTheRoot;
    UniqueKey key;
    ServiceCode code{key.Open(root, keyPath, KEY_ALL_ACCESS)};
    if (code != kSucceeded)
        return code;
    char subKey[layout::kDeleteSubKeyBuffer];
    for (;;) {
        DWORD size = sizeof subKey;
        code = ServiceCode{
            RegEnumKeyExA(key.Get(), 0, subKey, &size, nullptr, nullptr, nullptr, nullptr)};
        if (code == kNoMoreItems)
            break;
        if (code != kSucceeded)
            return code;
        code = DeleteRegistryKeyTree(key.Get(), subKey);
        if (code != kSucceeded)
            return code;
    }
    return ServiceCode{RegDeleteKeyA(root, keyPath)};
}

ServiceCode CopyRegistryKeyTree(HKEY sourceRoot, HKEY targetRoot, const char* sourceKeyPath,
                                const char* targetKeyPath) {
    const std::optional<std::wstring> sourcePath = Widened(sourceKeyPath);
    const std::optional<std::wstring> targetPath = Widened(targetKeyPath);
    if (!sourcePath || !targetPath)
        return kNoWideForm;
    Nesting nesting = Nesting::Apart;
    ServiceCode code = NestingOfKeys(sourceRoot, *sourcePath, targetRoot, *targetPath, nesting);
    if (code != kSucceeded)
        return code;
    if (nesting == Nesting::TargetInsideSource)
        return kTargetInsideSource;
    UniqueKey target;
    code = ServiceCode{target.Create(targetRoot, targetPath->c_str(), KEY_WRITE)};
    if (code != kSucceeded || nesting == Nesting::SameKey)
        return code;
    UniqueKey source;
    code = ServiceCode{source.Open(sourceRoot, sourcePath->c_str(), KEY_READ)};
    if (code != kSucceeded)
        return code;
    return CopyKeyContents(source, target, 1);
}

} // namespace velora
