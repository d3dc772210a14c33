// Registration of component servers in the component registry, and the
// lookups over it: components of a category, friendly names, key paths.
#include "KeyPath.h"
#include "RegKey.h"
#include "RegistryLayout.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"

#include <cstring>
#include <optional>

namespace velora {
namespace {

struct GuidText {
    char text[layout::kGuidTextBuffer] = {};
};

std::optional<GuidText> ComponentGuidText(const GUID& component) {
    GuidText guid;
    if (ConvertCLSIDToString(component, guid.text, layout::kGuidTextWritten) != VLINTRFC_OK)
        return std::nullopt;
    return guid;
}

// A category name that every path of the component registry can hold.
bool IsUsableCategory(const char* category) {
    return category[0] != '\0' && std::strlen(category) <= layout::kMaxCategoryName;
}

// Always fits: the GUID text buffer is zero-filled, so its text is shorter.
static_assert(layout::kComponentRoot.size() + layout::kGuidTextBuffer < layout::kKeyPathBuffer);
KeyPath ComponentKeyPath(const GuidText& guid) {
    return *KeyPath::Join({layout::kComponentRoot, guid.text});
}

std::optional<KeyPath> CategoryKeyPath(const char* category) {
    return KeyPath::Join({layout::kComponentRoot, layout::kCategoryFolder, category});
}

std::optional<KeyPath> CategoryEntryPath(const char* category, const GuidText& guid) {
    return KeyPath::Join({layout::kComponentRoot, layout::kCategoryFolder, category,
                          layout::kKeySeparator, guid.text});
}

// The keys that registration writes and unregistration deletes: the
// component key and, with a category, the component's category entry.
struct ServerKeys {
    KeyPath component;
    std::optional<KeyPath> categoryEntry;
};

// Builds the server keys of the component; the result code says why not.
tagVLINTRFCRESULT BuildServerKeys(const GUID& component, const char* category,
                                  std::optional<ServerKeys>& keys) {
    const std::optional<GuidText> guid = ComponentGuidText(component);
    if (!guid)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    keys.emplace(ServerKeys{ComponentKeyPath(*guid), std::nullopt});
    if (!category)
        return VLINTRFC_OK;
    keys->categoryEntry = CategoryEntryPath(category, *guid);
    return keys->categoryEntry ? VLINTRFC_OK : VLINTRFC_ERR_INVALID_ARGUMENT;
}

// The module's full file name, only when the handle names a loaded module and
// the name fits the buffer whole.
bool ReadModuleFileName(HINSTANCE module, char (&fileName)[layout::kModuleFileBuffer]) {
    const DWORD length = GetModuleFileNameA(module, fileName, sizeof fileName);
    return length > 0 && length < sizeof fileName;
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

    LONG code = SetRegistryStringValueData(HKEY_LOCAL_MACHINE, keys->component.c_str(),
                                           layout::kFriendlyNameValue, friendlyName);
    if (code != ERROR_SUCCESS)
        return kGeneralRegistry.Translate(code);
    code = SetRegistryStringValueData(HKEY_LOCAL_MACHINE, keys->component.c_str(),
                                      layout::kFileValue, fileName);
    if (code != ERROR_SUCCESS || !keys->categoryEntry)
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

    const LONG code = DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, keys->component.c_str());
    if (code != ERROR_SUCCESS || !keys->categoryEntry)
        return kGeneralRegistry.Translate(code);
    return kGeneralRegistry.Translate(
        DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, keys->categoryEntry->c_str()));
}

tagVLINTRFCRESULT VLEnumComponents(const char* category, GUID* components, unsigned long* count) {
    if (!category || !count || !IsUsableCategory(category))
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    const std::optional<KeyPath> path = CategoryKeyPath(category);
    if (!path)
        return VLINTRFC_ERR_INVALID_ARGUMENT;

    RegKey key;
    LONG code = key.Open(HKEY_LOCAL_MACHINE, path->c_str(), KEY_READ);
    if (code != ERROR_SUCCESS)
        return kEnumeration.Translate(code);
    // Only the number of subkeys: the key's class text is of no use here, and
    // one longer than a buffer would fail the query.
    DWORD subKeys = 0;
    code = RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
    if (code != ERROR_SUCCESS)
        return kEnumeration.Translate(code);

    const unsigned long capacity = components ? *count : 0;
    unsigned long stored = 0;
    char name[layout::kEnumSubKeyBuffer];
    for (DWORD index = 0; index < subKeys; ++index) {
        DWORD nameSize = sizeof name;
        code = RegEnumKeyExA(key.Get(), index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (code != ERROR_SUCCESS)
            return kEnumeration.Translate(code);
        if (components) {
            if (stored == capacity)
                break;
            if (ConvertStringToCLSID(name, &components[stored]) != VLINTRFC_OK)
                components[stored] = GUID{};
        }
        ++stored;
    }
    *count = stored;
    return VLINTRFC_OK;
}

tagVLINTRFCRESULT VLGetComponentFriendlyName(const GUID& component, char* buffer,
                                             unsigned long capacity, unsigned long* neededSize) {
    const std::optional<GuidText> guid = ComponentGuidText(component);
    if (!guid)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    const KeyPath componentKey = ComponentKeyPath(*guid);
    return kComponentLookup.Translate(
        GetRegistryStringValueData(HKEY_LOCAL_MACHINE, componentKey.c_str(),
                                   layout::kFriendlyNameValue, buffer, capacity, neededSize));
}

tagVLINTRFCRESULT VLQueryRegistrySubKeyNameForComponent(const GUID& component, char* buffer,
                                                        unsigned long capacity,
                                                        unsigned long* neededLength) {
    const std::optional<GuidText> guid = ComponentGuidText(component);
    if (!guid)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    const KeyPath componentKey = ComponentKeyPath(*guid);
    const unsigned long needed = static_cast<unsigned long>(componentKey.length() + 1);
    if (!buffer) {
        StoreSize(neededLength, needed);
        return VLINTRFC_OK;
    }
    if (capacity < needed) {
        StoreSize(neededLength, needed);
        return VLINTRFC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, componentKey.c_str(), needed);
    return VLINTRFC_OK;
}
