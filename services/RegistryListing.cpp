// Listing the values and subkeys of a key, and the exported typed read, for
// programs that show what the component registry holds.
#include "RegistryListing.h"

#include "NoThrow.h"
#include "Owner.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"

#include <string>
#include <vector>

namespace velora {
namespace {

enum class Entry { Value, SubKey };

// The ANSI form of a name read in its wide form. The ANSI registry calls
// would hand out '?' for each character the code page lacks, a name that
// opens nothing; such a name is refused instead.
ServiceCode AnsiName(const wchar_t* name, DWORD length, std::string& ansi) {
    ansi.clear();
    if (length == 0)
        return kSucceeded;
    // A UTF-8 code page represents every character, but takes no used-default
    // receiver.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultReceiver = utf8 ? nullptr : &usedDefault;
    const int wideLength = static_cast<int>(length);
    const int size = WideCharToMultiByte(CP_ACP, flags, name, wideLength, nullptr, 0, nullptr,
                                         usedDefaultReceiver);
    if (size <= 0 || usedDefault)
        return kNoAnsiForm;
    ansi.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_ACP, flags, name, wideLength, ansi.data(), size, nullptr, nullptr);
    return kSucceeded;
}

// Names the entry at `index` in its wide form. A name that grew past the
// size the key reported a moment before (another writer renamed or replaced
// the entry) is read again with the key's new sizes.
ServiceCode ReadEntryName(Entry entry, HKEY key, unsigned long index, std::vector<wchar_t>& name,
                          DWORD& length) {
    for (int attempt = 1;; ++attempt) {
        DWORD longestSubKey = 0;
        DWORD longestValueName = 0;
        ServiceCode code{RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longestSubKey,
                                          nullptr, nullptr, &longestValueName, nullptr, nullptr,
                                          nullptr)};
        if (code != kSucceeded)
            return code;
        name.assign((entry == Entry::Value ? longestValueName : longestSubKey) + 1, L'\0');
        length = static_cast<DWORD>(name.size());
        code =
            ServiceCode{entry == Entry::Value ? RegEnumValueW(key, index, name.data(), &length,
                                                              nullptr, nullptr, nullptr, nullptr)
                                              : RegEnumKeyExW(key, index, name.data(), &length,
                                                              nullptr, nullptr, nullptr, nullptr)};
        if (code != kMoreData || attempt == kMostWalks)
            return code == kMoreData ? kNameKeptGrowing : code;
    }
}

ServiceCode EnumName(Entry entry, HKEY root, const char* keyPath, unsigned long index, char* buffer,
                     unsigned long capacity, unsigned long* neededSize) {
    UniqueKey key;
    ServiceCode code{key.Open(root, keyPath, KEY_READ)};
    if (code != kSucceeded)
        return code;
    std::vector<wchar_t> name;
    DWORD length = 0;
    code = ReadEntryName(entry, key.Get(), index, name, length);
    if (code != kSucceeded)
        return code;
    std::string ansi;
    code = AnsiName(name.data(), length, ansi);
    if (code != kSucceeded)
        return code;
    return DeliverText(ansi.c_str(), static_cast<unsigned long>(ansi.size()), buffer, capacity,
                       neededSize);
}

} // namespace

ServiceCode EnumRegistryValueName(HKEY root, const char* keyPath, unsigned long index, char* buffer,
                                  unsigned long capacity, unsigned long* neededSize) {
    return EnumName(Entry::Value, root, keyPath, index, buffer, capacity, neededSize);
}

ServiceCode EnumRegistrySubKeyName(HKEY root, const char* keyPath, unsigned long index,
                                   char* buffer, unsigned long capacity,
                                   unsigned long* neededSize) {
    return EnumName(Entry::SubKey, root, keyPath, index, buffer, capacity, neededSize);
}

} // namespace velora

using namespace velora;

tagVLINTRFCRESULT VLEnumRegistryValueName(HKEY root, const char* keyPath, unsigned long index,
                                          char* buffer, unsigned long capacity,
                                          unsigned long* neededSize) {
    return RunWithoutThrowing(VLINTRFC_ERR_REGISTRY, [&] {
        return kRegistryListing.Translate(
            EnumRegistryValueName(root, keyPath, index, buffer, capacity, neededSize));
    });
}

tagVLINTRFCRESULT VLEnumRegistrySubKeyName(HKEY root, const char* keyPath, unsigned long index,
                                           char* buffer, unsigned long capacity,
                                           unsigned long* neededSize) {
    return RunWithoutThrowing(VLINTRFC_ERR_REGISTRY, [&] {
        return kRegistryListing.Translate(
            EnumRegistrySubKeyName(root, keyPath, index, buffer, capacity, neededSize));
    });
}

tagVLINTRFCRESULT VLRetrieveRegistryValueData(HKEY root, const char* keyPath, const char* valueName,
                                              tagVLVALUETYPE* type, unsigned char* data,
                                              unsigned long capacity, unsigned long* size) {
    if (!size)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    return kGeneralRegistryRead.Translate(
        RetrieveRegistryValueData(root, keyPath, valueName, type, data, capacity, size));
}
