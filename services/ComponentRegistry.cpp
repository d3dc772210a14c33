// Registration of component servers in the component registry, and the
// lookups over it: components of a category, friendly names, key paths.
#include "ComponentKeys.h"
#include "GuidConversion.h"
#include "KeyPath.h"
#include "Owner.h"
#include "RegistryCache.h"
#include "RegistryLayout.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace velora {
namespace {

// A category name that every path of the component registry can hold.
bool IsUsableCategory(const char* category) {
    return category[0] != '\0' && std::strlen(category) <= layout::kMaxCategoryName;
}

// The keys that registration writes and unregistration deletes: the
// component key and, with a category, the component's category entry.
struct ServerKeys {
    // cppcheck-suppress unusedStructMember ; read through the optional holding it
    KeyPath component;
    std::optional<KeyPath> categoryEntry;
};

// Builds the server keys of the component; the result code says why not.
tagVLINTRFCRESULT BuildServerKeys(const GUID& component, const char* category,
                                  std::optional<ServerKeys>& keys) {
    const std::optional<GuidName> guid = GuidNameOf(component);
    if (!guid)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    keys.emplace(ServerKeys{ComponentKey(*guid), std::nullopt});
    if (!category)
        return VLINTRFC_OK;
    keys->categoryEntry = CategoryEntryKey(category, *guid);
    return keys->categoryEntry ? VLINTRFC_OK : VLINTRFC_ERR_INVALID_ARGUMENT;
}

// The module's full file name, only when the handle names a loaded module and
// the name fits the buffer whole.
bool ReadModuleFileName(HINSTANCE module, char (&fileName)[layout::kModuleFileBuffer]) {
    const DWORD length = GetModuleFileNameA(module, fileName, sizeof fileName);
    return length > 0 && length < sizeof fileName;
}

// Creates the component key once and writes the friendly name and the file
// name through it. A null friendly name is refused before any key is created,
// as a text write refuses it.
ServiceCode WriteComponentKey(const KeyPath& path, const char* friendlyName, const char* fileName) {
    if (!friendlyName)
        return kNoText;
    UniqueKey key;
    ServiceCode code{key.Create(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WRITE)};
    if (code != kSucceeded)
        return code;
    code = ServiceCode{key.SetText(layout::kFriendlyNameValue, friendlyName)};
    if (code != kSucceeded)
        return code;
    return ServiceCode{key.SetText(layout::kFileValue, fileName)};
}

// Stores the GUIDs of the first `subKeys` entries, at most `capacity`, in the
// system's order; the code of an enumeration that fails.
ServiceCode WalkCategory(HKEY key, DWORD subKeys, GUID* components, unsigned long capacity,
                         unsigned long& stored) {
    char name[layout::kEnumSubKeyBuffer];
    for (DWORD index = 0; index < subKeys; ++index) {
        DWORD nameSize = sizeof name;
        const ServiceCode code{
            RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr)};
        if (code != kSucceeded)
            return code;
        if (stored == capacity)
            break;
        if (ConvertStringToCLSID(name, &components[stored]) != VLINTRFC_OK)
            components[stored] = GUID{};
        ++stored;
    }
    return kSucceeded;
}

// A category's members as the registry lists them, for the read cache: the
// GUIDs of a walk during which the key did not change.
std::shared_ptr<const void> ReadMembers(HKEY key, std::size_t& bytes) {
    KeyShape before;
    if (QueryKeyShape(key, before) != kSucceeded)
        return nullptr;
    auto members = std::make_shared<std::vector<GUID>>(before.subKeys);
    unsigned long stored = 0;
    if (WalkCategory(key, before.subKeys, members->data(), before.subKeys, stored) != kSucceeded)
        return nullptr;
    KeyShape after;
    if (QueryKeyShape(key, after) != kSucceeded || !(after == before))
        return nullptr;
    members->resize(stored);
    bytes = stored * sizeof(GUID);
    return members;
}

// The kept members given as VLEnumComponents gives them.
tagVLINTRFCRESULT DeliverMembers(const std::vector<GUID>& members, GUID* components,
                                 unsigned long* count) {
    const unsigned long kept = static_cast<unsigned long>(members.size());
    if (!components) {
        *count = kept;
        return VLINTRFC_OK;
    }
    const unsigned long stored = std::min(*count, kept);
    std::copy_n(members.begin(), stored, components);
    *count = stored;
    return VLINTRFC_OK;
}

} // namespace
} // namespace velora

using namespace velora;

tagVLINTRFCRESULT VLRegisterServer(HINSTANCE module, const GUID& component,
                                   const char* friendlyName, const char* category, const char*,
                                   const char*) {
    if (!module || (category && !IsUsableCategory(category)))
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    char fileName[layout::kModuleFileBuffer];
    if (!ReadModuleFileName(module, fileName))
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    std::optional<ServerKeys> keys;
    if (const auto result = BuildServerKeys(component, category, keys); result != VLINTRFC_OK)
        return result;

    const ServiceCode code{WriteComponentKey(keys->component, friendlyName, fileName)};
    if (code != kSucceeded || !keys->categoryEntry)
        return kGeneralRegistry.Translate(code);
    return kGeneralRegistry.Translate(
        SetRegistryStringValueData(HKEY_LOCAL_MACHINE, keys->categoryEntry->c_str(),
                                   layout::kFriendlyNameValue, friendlyName));
}

tagVLINTRFCRESULT VLUnregisterServer(const GUID& component, const char* category, const char*,
                                     const char*) {
    if (category && !IsUsableCategory(category))
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    std::optional<ServerKeys> keys;
    if (const auto result = BuildServerKeys(component, category, keys); result != VLINTRFC_OK)
        return result;

    // A component key that is already gone (an unregistration that was
    // interrupted, say) still has its category entry removed; the result
    // stays that of the missing key.
    const ServiceCode code{DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, keys->component.c_str())};
    if ((code != kSucceeded && code != kFileNotFound) || !keys->categoryEntry)
        return kGeneralRegistry.Translate(code);
    const ServiceCode entry{
        DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, keys->categoryEntry->c_str())};
    if (code != kSucceeded && (entry == kSucceeded || entry == kFileNotFound))
        return kGeneralRegistry.Translate(code);
    return kGeneralRegistry.Translate(entry);
}

tagVLINTRFCRESULT VLEnumComponents(const char* category, GUID* components, unsigned long* count) {
    if (!category || !count || !IsUsableCategory(category))
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    const std::optional<KeyPath> path = CategoryKey(category);
    if (!path)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    if (const auto members = cache::Derived<std::vector<GUID>>(HKEY_LOCAL_MACHINE, path->c_str(),
                                                               "members", ReadMembers))
        return DeliverMembers(*members, components, count);

    UniqueKey key;
    ServiceCode code{key.Open(HKEY_LOCAL_MACHINE, path->c_str(), KEY_READ)};
    if (code != kSucceeded)
        return kEnumeration.Translate(code);
    const unsigned long capacity = *count;
    for (int walk = 1;; ++walk) {
        KeyShape before;
        code = QueryKeyShape(key.Get(), before);
        if (code != kSucceeded)
            return kEnumeration.Translate(code);
        if (!components) {
            *count = before.subKeys;
            return VLINTRFC_OK;
        }
        unsigned long stored = 0;
        const ServiceCode walked{
            WalkCategory(key.Get(), before.subKeys, components, capacity, stored)};
        KeyShape after;
        code = QueryKeyShape(key.Get(), after);
        if (code != kSucceeded)
            return kEnumeration.Translate(code);
        if (after == before) {
            if (walked == kSucceeded)
                *count = stored;
            return kEnumeration.Translate(walked);
        }
        if (walk == kMostWalks)
            return VLINTRFC_ERR_NOT_FOUND;
    }
}

tagVLINTRFCRESULT VLGetComponentFriendlyName(const GUID& component, char* buffer,
                                             unsigned long capacity, unsigned long* neededSize) {
    const std::optional<GuidName> guid = GuidNameOf(component);
    if (!guid)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    const KeyPath componentKey = ComponentKey(*guid);
    if (const auto kept =
            cache::Value(HKEY_LOCAL_MACHINE, componentKey.c_str(), layout::kFriendlyNameValue))
        return kComponentLookup.Translate(
            GetStringValueDataFrom(*kept, buffer, capacity, neededSize));
    return kComponentLookup.Translate(
        GetRegistryStringValueData(HKEY_LOCAL_MACHINE, componentKey.c_str(),
                                   layout::kFriendlyNameValue, buffer, capacity, neededSize));
}

tagVLINTRFCRESULT VLQueryRegistrySubKeyNameForComponent(const GUID& component, char* buffer,
                                                        unsigned long capacity,
                                                        unsigned long* neededLength) {
    const std::optional<GuidName> guid = GuidNameOf(component);
    if (!guid)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    const KeyPath componentKey = ComponentKey(*guid);
    return kLengthQuery.Translate(DeliverText(componentKey.c_str(),
                                              static_cast<unsigned long>(componentKey.length()),
                                              buffer, capacity, neededLength));
}
