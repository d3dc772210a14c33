// Object identifiers: the object ID maps of a component, below
// HKEY_LOCAL_MACHINE for every user and below HKEY_CURRENT_USER for
// identifiers made while the machine map could not be written.
#include "ComponentKeys.h"
#include "KeyPath.h"
#include "NamedLock.h"
#include "Owner.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"

#include <objbase.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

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

// Gives the user's settings key of `from` the name `to`, below the same
// "Object" key under HKEY_CURRENT_USER: one step of the registry, which
// fails when `to` exists. Key handles opened before it follow the key.
LONG RenameUserSettings(const GuidName& component, const GuidName& from, const GuidName& to) {
    const std::optional<std::wstring> path = Widened(ObjectSettingsKey(component, from).c_str());
    const std::optional<std::wstring> name = Widened(to.text);
    if (!path || !name)
        return ERROR_NO_UNICODE_TRANSLATION;
    return RegRenameKey(HKEY_CURRENT_USER, path->c_str(), name->c_str());
}

// The text of a GUID made for the occasion, a name that no key has yet.
std::optional<GuidName> NewGuidName() {
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return std::nullopt;
    return GuidNameOf(guid);
}

// Gives the settings renamed aside back to the user identifier after a failed
// move. Renamed back when the user identifier has no key; when a save has
// made one meanwhile, the aside tree is copied onto it (a value saved
// meanwhile under a name that the aside tree holds too gets the aside value)
// and deleted only once the copy succeeded, so that every setting stays under
// the user identifier or, when even that copy fails, under the aside name.
void PutBackUserSettings(const GuidName& component, const GuidName& aside, const GuidName& user) {
    if (RenameUserSettings(component, aside, user) == ERROR_SUCCESS)
        return;
    const KeyPath asidePath = ObjectSettingsKey(component, aside);
    if (CopyRegistryKeyTree(HKEY_CURRENT_USER, HKEY_CURRENT_USER, asidePath.c_str(),
                            ObjectSettingsKey(component, user).c_str()) == ERROR_SUCCESS)
        DeleteRegistryKeyTree(HKEY_CURRENT_USER, asidePath.c_str());
}

// Moves the user's settings of the user identifier onto the machine
// identifier, below HKEY_CURRENT_USER; false when nothing was moved. When the
// machine identifier has no user settings yet, the key is renamed into place:
// one step, in which nothing is lost, not even a save through a key handle
// opened before it. Otherwise the key is first renamed out of the way, so
// that saves from then on make a new key under the user identifier, which
// stays; its tree is copied onto the machine identifier's, and only then
// deleted. After a failed copy the settings are put back under the user
// identifier.
bool MoveUserSettings(const GuidName& component, const GuidName& user, const GuidName& machine) {
    const LONG renamed = RenameUserSettings(component, user, machine);
    if (renamed == ERROR_SUCCESS)
        return true;
    if (renamed == ERROR_FILE_NOT_FOUND)
        return false;
    const std::optional<GuidName> asideName = NewGuidName();
    if (!asideName || RenameUserSettings(component, user, *asideName) != ERROR_SUCCESS)
        return false;
    const KeyPath moving = ObjectSettingsKey(component, *asideName);
    if (CopyRegistryKeyTree(HKEY_CURRENT_USER, HKEY_CURRENT_USER, moving.c_str(),
                            ObjectSettingsKey(component, machine).c_str()) != ERROR_SUCCESS) {
        PutBackUserSettings(component, *asideName, user);
        return false;
    }
    DeleteRegistryKeyTree(HKEY_CURRENT_USER, moving.c_str());
    return true;
}

// The machine identifier wins: the user's settings move onto it, then the
// user mapping goes. Nothing is deleted unless the settings were moved.
void ReconcileMaps(const GuidName& component, const KeyPath& map, const char* name,
                   const GUID& machineIdentifier, const GUID& userIdentifier) {
    const std::optional<GuidName> machineName = GuidNameOf(machineIdentifier);
    const std::optional<GuidName> userName = GuidNameOf(userIdentifier);
    if (!machineName || !userName)
        return;
    if (MoveUserSettings(component, *userName, *machineName))
        DeleteRegistryValueName(HKEY_CURRENT_USER, map.c_str(), name);
}

// Moves a mapping of the user map into the machine map, if that can be
// written.
void PromoteMapping(const KeyPath& map, const char* name, const GUID& identifier) {
    if (WriteMapping(HKEY_LOCAL_MACHINE, map, name, identifier) == ERROR_SUCCESS)
        DeleteRegistryValueName(HKEY_CURRENT_USER, map.c_str(), name);
}

// The identifier of a name whose maps need no change: mapped in the machine
// map, and in the user map not at all or to the same identifier. Read
// without the map lock, as the maps change only in single value writes.
std::optional<GUID> SettledIdentifier(const KeyPath& map, const char* name) {
    const std::optional<GUID> machine = ReadMapping(HKEY_LOCAL_MACHINE, map, name);
    if (!machine)
        return std::nullopt;
    const std::optional<GUID> user = ReadMapping(HKEY_CURRENT_USER, map, name);
    if (user && !IsEqualGUID(*machine, *user))
        return std::nullopt;
    return machine;
}

// Takes the lock of a component's maps, held by every call that writes them.
LONG AcquireMapLock(NamedLock& lock, const GuidName& component) {
    const std::optional<std::wstring> text = Widened(component.text);
    if (!text)
        return ERROR_NO_UNICODE_TRANSLATION;
    return lock.Acquire(KernelObjectName(L"VeloraObjectIdMap-", *text));
}

// The identifier that the maps hold for the name, after bringing the two
// maps in step; nothing when neither holds one. Only under the map lock.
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

struct Sought {
    tagVLVALUETYPE type;
    const unsigned char* data;
    unsigned long length;

    bool IsMatch(DWORD registryType, const unsigned char* bytes, DWORD size) const {
        return registryType == REG_BINARY && type == VLVALUETYPE_BINARY && size == length &&
               std::memcmp(bytes, data, length) == 0;
    }
};

// One walk over the values by rising index; the first enumeration that fails
// ends it (ERROR_BADDB), whatever its code.
LONG SearchValues(HKEY key, const KeyShape& shape, const Sought& sought, char* buffer,
                  unsigned long capacity, unsigned long* neededLength) {
    const DWORD nameBufferSize = shape.longestValueName + 1;
    const std::unique_ptr<char[]> name = AllocateBuffer<char>(nameBufferSize);
    const std::unique_ptr<unsigned char[]> bytes =
        AllocateBuffer<unsigned char>(shape.longestValueData);
    if (!name || !bytes)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = nameBufferSize;
        DWORD size = shape.longestValueData;
        DWORD registryType = REG_NONE;
        if (RegEnumValueA(key, index, name.get(), &nameLength, nullptr, &registryType, bytes.get(),
                          &size) != ERROR_SUCCESS)
            return ERROR_BADDB;
        if (sought.IsMatch(registryType, bytes.get(), size))
            return DeliverText(name.get(), nameLength, buffer, capacity, neededLength);
    }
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
    UniqueKey key;
    const LONG code = key.Open(root, keyPath, KEY_READ);
    if (code != ERROR_SUCCESS)
        return code;
    const Sought sought{type, data, length};
    for (int search = 1;; ++search) {
        KeyShape before;
        LONG found = QueryKeyShape(key.Get(), before);
        if (found != ERROR_SUCCESS)
            return found;
        found = SearchValues(key.Get(), before, sought, buffer, capacity, neededLength);
        KeyShape after;
        if (found != ERROR_BADDB || search == kMostWalks ||
            QueryKeyShape(key.Get(), after) != ERROR_SUCCESS || after == before)
            return found;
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
    if (!forceNew)
        if (const std::optional<GUID> settled = SettledIdentifier(map, objectName)) {
            *objectId = *settled;
            return VLINTRFC_OK;
        }
    // Every other path writes a map: one caller at a time per component, in
    // every process, each reading the maps again once it holds the lock.
    NamedLock lock;
    if (const LONG code = AcquireMapLock(lock, *componentName); code != ERROR_SUCCESS)
        return kGeneralRegistry.Translate(code);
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
