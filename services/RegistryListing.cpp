// Listing the values and subkeys of a key, and the exported typed read, for
// programs that show what the component registry holds.
#include "RegKey.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"

#include <vector>

namespace velora {
namespace {

enum class Entry { Value, SubKey };

LONG EnumName(Entry entry, HKEY root, const char* keyPath, unsigned long index, char* buffer,
              unsigned long capacity, unsigned long* neededSize) {
    RegKey key;
    LONG code = key.Open(root, keyPath, KEY_READ);
    if (code != ERROR_SUCCESS)
        return code;
    DWORD longestSubKey = 0;
    DWORD longestValueName = 0;
    code = RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, &longestSubKey, nullptr,
                            nullptr, &longestValueName, nullptr, nullptr, nullptr);
    if (code != ERROR_SUCCESS)
        return code;
    std::vector<char> name((entry == Entry::Value ? longestValueName : longestSubKey) + 1);
    DWORD length = static_cast<DWORD>(name.size());
    code = entry == Entry::Value ? RegEnumValueA(key.Get(), index, name.data(), &length, nullptr,
                                                 nullptr, nullptr, nullptr)
                                 : RegEnumKeyExA(key.Get(), index, name.data(), &length, nullptr,
                                                 nullptr, nullptr, nullptr);
    if (code != ERROR_SUCCESS)
        return code;
    return DeliverText(name.data(), length, buffer, capacity, neededSize);
}

} // namespace

LONG EnumRegistryValueName(HKEY root, const char* keyPath, unsigned long index, char* buffer,
                           unsigned long capacity, unsigned long* neededSize) {
    return EnumName(Entry::Value, root, keyPath, index, buffer, capacity, neededSize);
}

LONG EnumRegistrySubKeyName(HKEY root, const char* keyPath, unsigned long index, char* buffer,
                            unsigned long capacity, unsigned long* neededSize) {
    return EnumName(Entry::SubKey, root, keyPath, index, buffer, capacity, neededSize);
}

} // namespace velora

tagVLINTRFCRESULT VLEnumRegistryValueName(HKEY root, const char* keyPath, unsigned long index,
                                          char* buffer, unsigned long capacity,
                                          unsigned long* neededSize) {
    return velora::kRegistryListing.Translate(
        velora::EnumRegistryValueName(root, keyPath, index, buffer, capacity, neededSize));
}

tagVLINTRFCRESULT VLEnumRegistrySubKeyName(HKEY root, const char* keyPath, unsigned long index,
                                           char* buffer, unsigned long capacity,
                                           unsigned long* neededSize) {
    return velora::kRegistryListing.Translate(
        velora::EnumRegistrySubKeyName(root, keyPath, index, buffer, capacity, neededSize));
}

tagVLINTRFCRESULT VLRetrieveRegistryValueData(HKEY root, const char* keyPath, const char* valueName,
                                              tagVLVALUETYPE* type, unsigned char* data,
                                              unsigned long capacity, unsigned long* size) {
    if (!size)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    return velora::kGeneralRegistryRead.Translate(
        velora::RetrieveRegistryValueData(root, keyPath, valueName, type, data, capacity, size));
}
