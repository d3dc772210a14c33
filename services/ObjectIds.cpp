// Object identifiers: the object ID maps of a component, below
// HKEY_LOCAL_MACHINE for every user and below HKEY_CURRENT_USER for
// identifiers made while the machine map could not be written.
#include "ComponentKeys.h"
#include "KeyPath.h"
#include "RegKey.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"

#include <objbase.h>

#include <cstring>
#include <memory>
#include <optional>

namespace velora {
namespace {

constexpr unsigned long kIdentifierSize = sizeof(GUID);
static_assert(kIdentifierSize == 16);

// The identifier that one map holds for the name. Only 16 bytes of
// REG_BINARY are a mapping: a shorter value would leave part of the
// identifier unread, and the reverse search could never find it.
std::optional<GUID> ReadMapping(HKEY root, const KeyPath& map, const char* name) {
    GUID identifier{};
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    unsigned long size = 0;
    if (RetrieveRegistryValueData(root, map.c_str(), name, &type,
                                  reinterpret_cast<unsigned char*>(&identifier), kIdentifierSize,
                                  &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != VLVALUETYPE_BINARY || size != kIdentifierSize)
        return std::nullopt;
    return identifier;
}

LONG WriteMapping(HKEY root, const KeyPath& map, const char* name, const GUID& identifier) {
    return SaveRegistryValueData(root, map.c_str(), name, VLVALUETYPE_BINARY,
                                 reinterpret_cast<const unsigned char*>(&identifier),
                                 kIdentifierSize);
}

// The machine identifier wins: the user's settings move onto it, then the
// user mapping and the user's old settings go. Nothing is deleted unless the
// settings were copied.
void ReconcileMaps(const GuidName& component, const KeyPath& map, const char* name,
                   const GUID& machineIdentifier, const GUID& userIdentifier) {
    const std::optional<GuidName> machineName = GuidNameOf(machineIdentifier);
    const std::optional<GuidName> userName = GuidNameOf(userIdentifier);
    if (!machineName || !userName)
        return;
    const KeyPath userSettings = ObjectSettingsKey(component, *userName);
    const KeyPath machineSettings = ObjectSettingsKey(component, *machineName);
    if (CopyRegistryKeyTree(HKEY_CURRENT_USER, HKEY_CURRENT_USER, userSettings.c_str(),
                            machineSettings.c_str()) != ERROR_SUCCESS)
        return;
    DeleteRegistryValueName(HKEY_CURRENT_USER, map.c_str(), name);
    DeleteRegistryKeyTree(HKEY_CURRENT_USER, userSettings.c_str());
}

// Moves a mapping of the user map into the machine map, if that can be
// written.
void PromoteMapping(const KeyPath& map, const char* name, const GUID& identifier) {
    if (WriteMapping(HKEY_LOCAL_MACHINE, map, name, identifier) == ERROR_SUCCESS)
        DeleteRegistryValueName(HKEY_CURRENT_USER, map.c_str(), name);
}

// The identifier that the maps hold for the name, after bringing the two
// maps in step; nothing when neither holds one.
std::optional<GUID> MappedIdentifier(const GuidName& component, const KeyPath& map,
                                     const char* name) {
    const std::optional<GUID> machine = ReadMapping(HKEY_LOCAL_MACHINE, map, name);
    const std::optional<GUID> user = ReadMapping(HKEY_CURRENT_USER, map, name);
    if (machine && user && !IsEqualGUID(*machine, *user))
        ReconcileMaps(component, map, name, *machine, *user);
    if (machine)
        return machine;
    if (user)
        PromoteMapping(map, name, *user);
    return user;
}

// Creates an identifier and maps the name to it, in the machine map or else
// in the user map. The caller's identifier holds it even when neither map
// can be written.
tagVLINTRFCRESULT MapNewIdentifier(const KeyPath& map, const char* name, GUID& identifier) {
    GUID created;
    if (FAILED(CoCreateGuid(&created)))
        return VLINTRFC_ERR_REGISTRY;
    identifier = created;
    if (WriteMapping(HKEY_LOCAL_MACHINE, map, name, identifier) == ERROR_SUCCESS)
        return VLINTRFC_OK;
    return kGeneralRegistry.Translate(WriteMapping(HKEY_CURRENT_USER, map, name, identifier));
}

bool IsSought(DWORD registryType, const unsigned char* bytes, DWORD size, tagVLVALUETYPE type,
              const unsigned char* data, unsigned long length) {
    return registryType == REG_BINARY && type == VLVALUETYPE_BINARY && size == length &&
           std::memcmp(bytes, data, length) == 0;
}

// The results of a machine-map search that end the lookup.
bool EndsLookup(LONG code) {
    return code == ERROR_SUCCESS || code == ERROR_MORE_DATA || code == ERROR_ACCESS_DENIED;
}

} // namespace

LONG FindRegistryValueNameByData(HKEY root, const char* keyPath, char* buffer,
                                 unsigned long capacity, unsigned long* neededLength,
                                 tagVLVALUETYPE type, const unsigned char* data,
                                 unsigned long length) {
    RegKey key;
    LONG code = key.Open(root, keyPath, KEY_READ);
    if (code != ERROR_SUCCESS)
        return code;
    DWORD longestName = 0;
    DWORD longestData = 0;
    code = RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &longestName, &longestData, nullptr, nullptr);
    if (code != ERROR_SUCCESS)
        return code;
    const DWORD nameBufferSize = longestName + 1;
    const std::unique_ptr<char[]> name = AllocateBuffer<char>(nameBufferSize);
    const std::unique_ptr<unsigned char[]> bytes = AllocateBuffer<unsigned char>(longestData);
    if (!name || !bytes)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = nameBufferSize;
        DWORD size = longestData;
        DWORD registryType = REG_NONE;
        if (RegEnumValueA(key.Get(), index, name.get(), &nameLength, nullptr, &registryType,
                          bytes.get(), &size) != ERROR_SUCCESS)
            return ERROR_BADDB;
        if (IsSought(registryType, bytes.get(), size, type, data, length))
            return DeliverText(name.get(), nameLength, buffer, capacity, neededLength);
    }
}

} // namespace velora

using namespace velora;

tagVLINTRFCRESULT VLGenerateObjectID(const GUID& component, const char* objectName, GUID* objectId,
                                     int forceNew) {
    if (!objectName || !objectId)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    const std::optional<GuidName> componentName = GuidNameOf(component);
    if (!componentName)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    const KeyPath map = ObjectIdMapKey(*componentName);
    if (const std::optional<GUID> mapped = MappedIdentifier(*componentName, map, objectName)) {
        *objectId = *mapped;
        if (!forceNew)
            return VLINTRFC_OK;
    }
    return MapNewIdentifier(map, objectName, *objectId);
}

tagVLINTRFCRESULT VLGetObjectKey(const GUID& component, const GUID& objectId, char* buffer,
                                 unsigned long capacity, unsigned long* neededLength) {
    const std::optional<GuidName> componentName = GuidNameOf(component);
    if (!componentName)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    const KeyPath map = ObjectIdMapKey(*componentName);
    const auto* sought = reinterpret_cast<const unsigned char*>(&objectId);
    const LONG machine =
        FindRegistryValueNameByData(HKEY_LOCAL_MACHINE, map.c_str(), buffer, capacity, neededLength,
                                    VLVALUETYPE_BINARY, sought, kIdentifierSize);
    if (EndsLookup(machine))
        return kGeneralRegistryRead.Translate(machine);
    return kGeneralRegistryRead.Translate(
        FindRegistryValueNameByData(HKEY_CURRENT_USER, map.c_str(), buffer, capacity, neededLength,
                                    VLVALUETYPE_BINARY, sought, kIdentifierSize));
}
