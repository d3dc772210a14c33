// Property values of components and of their objects: each call builds the
// key path from its arguments and performs one typed registry read or write;
// a per-user object save that may have met a move of the user's settings
// makes it again holding the component's map lock.
#include "ComponentKeys.h"
#include "KeyPath.h"
#include "NamedLock.h"
#include "NoThrow.h"
#include "ObjectIds.h"
#include "RegistryCache.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"
#include "SettingsMoves.h"

#include <optional>

namespace velora {
namespace {

// A component property needs a name of its own: a null or empty name would
// address the component key's default value, its friendly name.
bool IsPropertyName(const char* valueName) { return valueName && *valueName; }

// Null data are only a value when there are no bytes to write.
bool IsUsableData(const unsigned char* data, unsigned long length) { return data || length == 0; }

HKEY UserSettingsRoot(int perUser) { return perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// The object settings key that a call addresses: the object's default
// settings, or the client's user settings. The component's GUID is converted
// first, so a call where both conversions fail reports the component.
tagVLINTRFCRESULT BuildSettingsKey(const GUID& component, const GUID& object,
                                   const tagVLCLIENTID& client, bool defaultSettings,
                                   std::optional<KeyPath>& path) {
    const std::optional<GuidName> componentName = GuidNameOf(component);
    if (!componentName)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    const std::optional<GuidName> objectName = GuidNameOf(object);
    if (!objectName)
        return VLINTRFC_ERR_BAD_OBJECT_ID;
    if (defaultSettings)
        path = DefaultSettingsKey(*componentName, *objectName);
    else
        path = UserSettingsKey(*componentName, *objectName, client);
    return path ? VLINTRFC_OK : VLINTRFC_ERR_INVALID_ARGUMENT;
}

// A per-user object save. A reconciliation moves the user's settings of an
// object holding the component's map lock, with a notice raised: a save
// made while no notice was raised is copied by any move that begins later,
// and one that may have met a move is made again holding the lock, once the
// move is done (docs/reconciliation.md).
ServiceCode SaveUserSetting(const GuidName& component, const KeyPath& path, const char* valueName,
                            tagVLVALUETYPE type, const unsigned char* data, unsigned long length) {
    const ServiceCode written =
        SaveRegistryValueData(HKEY_CURRENT_USER, path.c_str(), valueName, type, data, length);
    if (written != kSucceeded && written != kKeyDeleted)
        return written;
    if (written == kSucceeded && !MoveMayBeUnderWay(component))
        return kSucceeded;
    NamedLock lock;
    if (const ServiceCode code = AcquireMapLock(lock, component); code != kSucceeded)
        return code;
    LowerLeftMoveNotice(component);
    return SaveRegistryValueData(HKEY_CURRENT_USER, path.c_str(), valueName, type, data, length);
}

} // namespace
} // namespace velora

using namespace velora;

tagVLINTRFCRESULT VLSaveComponentPropertyValue(const GUID& component, const char* valueName,
                                               tagVLVALUETYPE type, unsigned char* const data,
                                               unsigned long length) {
    if (!IsPropertyName(valueName) || !IsUsableData(data, length))
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    const std::optional<GuidName> name = GuidNameOf(component);
    if (!name)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    return RunWithoutThrowing(VLINTRFC_ERR_REGISTRY, [&] {
        return kGeneralRegistry.Translate(SaveRegistryValueData(
            HKEY_LOCAL_MACHINE, ComponentKey(*name).c_str(), valueName, type, data, length));
    });
}

tagVLINTRFCRESULT VLRetrieveComponentPropertyValue(const GUID& component, const char* valueName,
                                                   tagVLVALUETYPE* type, unsigned char* const data,
                                                   unsigned long capacity, unsigned long* size) {
    if (!IsPropertyName(valueName) || !size)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    const std::optional<GuidName> name = GuidNameOf(component);
    if (!name)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    const KeyPath path = ComponentKey(*name);
    if (const auto kept = cache::Value(HKEY_LOCAL_MACHINE, path.c_str(), valueName))
        return kGeneralRegistry.Translate(RetrieveValueDataFrom(*kept, type, data, capacity, size));
    return kGeneralRegistry.Translate(RetrieveRegistryValueData(
        HKEY_LOCAL_MACHINE, path.c_str(), valueName, type, data, capacity, size));
}

tagVLINTRFCRESULT VLSaveObjectPropertyValue(const GUID& component, const GUID& object,
                                            const tagVLCLIENTID& client, int perUser,
                                            const char* valueName, tagVLVALUETYPE type,
                                            unsigned char* const data, unsigned long length) {
    if (!valueName || !IsUsableData(data, length))
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    std::optional<KeyPath> path;
    if (const auto result = BuildSettingsKey(component, object, client, false, path);
        result != VLINTRFC_OK)
        return result;
    return RunWithoutThrowing(VLINTRFC_ERR_REGISTRY, [&] {
        if (!perUser)
            return kGeneralRegistry.Translate(SaveRegistryValueData(
                HKEY_LOCAL_MACHINE, path->c_str(), valueName, type, data, length));
        const std::optional<GuidName> componentName = GuidNameOf(component);
        if (!componentName)
            return VLINTRFC_ERR_BAD_COMPONENT_ID;
        return kGeneralRegistry.Translate(
            SaveUserSetting(*componentName, *path, valueName, type, data, length));
    });
}

tagVLINTRFCRESULT VLRetrieveObjectPropertyValue(const GUID& component, const GUID& object,
                                                const tagVLCLIENTID& client, int perUser,
                                                int defaultSettings, const char* valueName,
                                                tagVLVALUETYPE* type, unsigned char* const data,
                                                unsigned long capacity, unsigned long* size) {
    if (!valueName || !size)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    std::optional<KeyPath> path;
    if (const auto result = BuildSettingsKey(component, object, client, defaultSettings, path);
        result != VLINTRFC_OK)
        return result;
    const HKEY root = defaultSettings ? HKEY_LOCAL_MACHINE : UserSettingsRoot(perUser);
    if (const auto kept = cache::Value(root, path->c_str(), valueName))
        return kGeneralRegistry.Translate(RetrieveValueDataFrom(*kept, type, data, capacity, size));
    return kGeneralRegistry.Translate(
        RetrieveRegistryValueData(root, path->c_str(), valueName, type, data, capacity, size));
}

tagVLINTRFCRESULT VLQueryRegistrySubKeyNameForObjectSettings(
    const GUID& component, const GUID& object, const tagVLCLIENTID& client, int defaultSettings,
    char* buffer, unsigned long capacity, unsigned long* neededLength) {
    std::optional<KeyPath> path;
    if (const auto result = BuildSettingsKey(component, object, client, defaultSettings, path);
        result != VLINTRFC_OK)
        return result;
    return kLengthQuery.Translate(DeliverText(
        path->c_str(), static_cast<unsigned long>(path->length()), buffer, capacity, neededLength));
}
