// Object identifiers: the object ID maps of a component, below
// HKEY_LOCAL_MACHINE for every user and below HKEY_CURRENT_USER for
// identifiers made while the machine map could not be written.
#include "velora/VLServices.h"

#include "ComponentKeys.h"
#include "KeyPath.h"
#include "NamedLock.h"
#include "NoThrow.h"
#include "ObjectIds.h"
#include "Owner.h"
#include "RegistryCache.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"
#include "SettingsMoves.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velora {
namespace {

constexpr unsigned long kIdentifierSize = sizeof(GUID);
static_assert(kIdentifierSize == 16);

// What one map holds for a name. Only an absent key or value is no mapping;
// a read that failed otherwise says nothing about the map, and nothing may be
// written on its strength.
struct MapEntry {
    enum class Kind { Mapped, Absent, Unreadable };
    Kind kind;
    GUID identifier;
    ServiceCode failure;

    bool IsMapped() const { return kind == Kind::Mapped; }
    bool IsUnreadable() const { return kind == Kind::Unreadable; }
};

MapEntry Absent() { return MapEntry{MapEntry::Kind::Absent, GUID{}, kSucceeded}; }

// How a map is read: through the read cache, or plainly where a write may
// follow (under the map lock), which a kept answer would not spare but whose
// watches the write would fire.
enum class Reading { Cached, Plain };

// Only 16 bytes of REG_BINARY are a mapping: a shorter or longer value, or
// one of another type, would leave part of the identifier unread, and the
// reverse search could never find it.
MapEntry ReadMapping(HKEY root, const KeyPath& map, const char* name, Reading reading) {
    GUID identifier{};
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    unsigned long size = 0;
    const auto kept = reading == Reading::Cached ? cache::Value(root, map.c_str(), name) : nullptr;
    const ServiceCode code =
        kept ? RetrieveValueDataFrom(*kept, &type, reinterpret_cast<unsigned char*>(&identifier),
                                     kIdentifierSize, &size)
             : RetrieveRegistryValueData(root, map.c_str(), name, &type,
                                         reinterpret_cast<unsigned char*>(&identifier),
                                         kIdentifierSize, &size);
    if (code == kFileNotFound || code == kMoreData)
        return Absent();
    if (code != kSucceeded)
        return MapEntry{MapEntry::Kind::Unreadable, GUID{}, code};
    if (type != VLVALUETYPE_BINARY || size != kIdentifierSize)
        return Absent();
    return MapEntry{MapEntry::Kind::Mapped, identifier, kSucceeded};
}

// Whether root\path exists; unknown when it cannot be opened for another
// reason.
enum class Presence { Present, Missing, Unknown };

Presence PresenceOf(HKEY root, const char* path) {
    UniqueKey key;
    const ServiceCode code{key.Open(root, path, KEY_READ)};
    if (code == kSucceeded)
        return Presence::Present;
    return code == kFileNotFound ? Presence::Missing : Presence::Unknown;
}

// Whether the key holds neither values nor subkeys.
bool IsEmptyKey(HKEY root, const char* path) {
    UniqueKey key;
    KeyShape shape;
    return ServiceCode{key.Open(root, path, KEY_READ)}.Succeeded() &&
           QueryKeyShape(key.Get(), shape) == kSucceeded && shape.subKeys == 0 && shape.values == 0;
}

// The keys along a map path that a write may create: what exists of the path
// is found first, so that a write whose value cannot be set removes the keys
// it made and leaves the registry as it found it.
class KeysAlongPath {
public:
    KeysAlongPath(HKEY root, const KeyPath& path) : m_root(root), m_length(path.length()) {
        std::memcpy(m_text, path.c_str(), m_length + 1);
        for (m_existing = m_length;
             m_existing > 0 && PresenceOf(m_root, Prefix(m_existing)) == Presence::Missing;)
            m_existing = ParentLength(m_existing);
    }

    // Deletes the keys that did not exist, deepest first, while they are
    // empty: a key that another writer filled meanwhile stays, with its
    // parents.
    void RemoveCreated() {
        for (std::size_t length = m_length; length > m_existing; length = ParentLength(length))
            if (!IsEmptyKey(m_root, Prefix(length)) ||
                RegDeleteKeyA(m_root, Prefix(length)) != ERROR_SUCCESS)
                return;
    }

private:
    std::size_t ParentLength(std::size_t length) const {
        while (length > 0 && m_text[length - 1] != '\\')
            --length;
        return length > 0 ? length - 1 : 0;
    }
    const char* Prefix(std::size_t length) {
        std::memcpy(m_work, m_text, length);
        m_work[length] = '\0';
        return m_work;
    }

    HKEY m_root;
    std::size_t m_length;
    std::size_t m_existing = 0;
    char m_text[layout::kKeyPathBuffer];
    char m_work[layout::kKeyPathBuffer];
};

// Maps the name to the identifier. A failed write leaves no key that it
// created: the value goes into the map key as it is when that exists, which
// creates nothing; otherwise what exists of the path is found first.
ServiceCode WriteMapping(HKEY root, const KeyPath& map, const char* name, const GUID& identifier) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&identifier);
    const ServiceCode existing{SaveValueIntoExistingKey(root, map.c_str(), name, VLVALUETYPE_BINARY,
                                                        bytes, kIdentifierSize)};
    if (existing != kFileNotFound)
        return existing;
    KeysAlongPath keys(root, map);
    const ServiceCode code{
        SaveRegistryValueData(root, map.c_str(), name, VLVALUETYPE_BINARY, bytes, kIdentifierSize)};
    if (code != kSucceeded)
        keys.RemoveCreated();
    return code;
}

// Makes the machine map durable: a write of the user's hive that relies on
// it (the deletion of a user mapping that it replaces) must not reach the
// disk before it, and the hives reach the disk each on its own, ordered only
// by a flush.
ServiceCode FlushMachineMap(const KeyPath& map) {
    UniqueKey key;
    const ServiceCode opened{key.Open(HKEY_LOCAL_MACHINE, map.c_str(), KEY_READ)};
    if (opened != kSucceeded)
        return opened;
    return ServiceCode{key.Flush()};
}

// Deletes the user mapping that an equal or winning machine mapping
// replaces, once that one is durable.
void DropUserMapping(const KeyPath& map, const char* name) {
    if (FlushMachineMap(map) == kSucceeded)
        // A user mapping that stays is settled by the next call.
        static_cast<void>(DeleteRegistryValueName(HKEY_CURRENT_USER, map.c_str(), name));
}

// Moves the settings below HKEY_CURRENT_USER\from onto the machine
// identifier's: copied, then deleted; true when there are none, or once
// none are left. The move is a step that the call survives: a copy that
// runs out of memory is a move not made, like any failed copy, and the
// call goes on with the machine identifier.
bool MoveOntoMachine(const KeyPath& from, const KeyPath& machine) {
    const Presence presence = PresenceOf(HKEY_CURRENT_USER, from.c_str());
    if (presence != Presence::Present)
        return presence == Presence::Missing;
    const ServiceCode copied = RunWithoutThrowing(kOutOfMemory, [&] {
        return CopyRegistryKeyTree(HKEY_CURRENT_USER, HKEY_CURRENT_USER, from.c_str(),
                                   machine.c_str());
    });
    return copied == kSucceeded &&
           DeleteRegistryKeyTree(HKEY_CURRENT_USER, from.c_str()) == kSucceeded;
}

// Moves the user's settings of the user identifier onto the machine
// identifier's, below HKEY_CURRENT_USER; true once none are left to move.
// Only under the map lock, with the move's notice raised before the first
// read: a per-user save that saw no notice is copied, one that saw it is
// made again once the lock is free, and none is lost. No move is made
// without the notice. A key that an interrupted move of an earlier release
// left under the user identifier's "(moving)" name is moved first: its
// values are the older ones. Nothing is renamed.
bool MoveUserSettings(const GuidName& component, const GuidName& user, const GuidName& machine) {
    const MoveNotice notice(component);
    if (!notice.Raised())
        return false;
    const KeyPath target = ObjectSettingsKey(component, machine);
    return MoveOntoMachine(AsideSettingsKey(component, user), target) &&
           MoveOntoMachine(ObjectSettingsKey(component, user), target);
}

// The machine identifier wins: the user's settings move onto it, then the
// user mapping goes. The mapping stays while any setting is left to move, so
// that the next call for the name moves it.
void ReconcileMaps(const GuidName& component, const KeyPath& map, const char* name,
                   const GUID& machineIdentifier, const GUID& userIdentifier) {
    const std::optional<GuidName> machineName = GuidNameOf(machineIdentifier);
    const std::optional<GuidName> userName = GuidNameOf(userIdentifier);
    if (!machineName || !userName)
        return;
    if (MoveUserSettings(component, *userName, *machineName))
        DropUserMapping(map, name);
}

// Moves a mapping of the user map into the machine map, if that can be
// written.
void PromoteMapping(const KeyPath& map, const char* name, const GUID& identifier) {
    if (WriteMapping(HKEY_LOCAL_MACHINE, map, name, identifier) == kSucceeded)
        DropUserMapping(map, name);
}

// What the two maps hold for a name.
struct MapEntries {
    MapEntry machine;
    MapEntry user;

    // The identifier of a name whose maps need no change: mapped in the
    // machine map, and in the user map to the same identifier, not at all,
    // or unreadably (there is nothing to bring in step that can be read).
    std::optional<GUID> Settled() const {
        if (machine.IsMapped() &&
            (!user.IsMapped() || IsEqualGUID(machine.identifier, user.identifier)))
            return machine.identifier;
        return std::nullopt;
    }
    // The identifier to give without writing anything when a map cannot be
    // read: the settled one, else the user's while the machine map cannot be
    // read.
    std::optional<GUID> Readable() const {
        if (machine.IsUnreadable() && user.IsMapped())
            return user.identifier;
        return Settled();
    }
    // The code of the read that failed, the machine map's first.
    ServiceCode Failure() const { return machine.IsUnreadable() ? machine.failure : user.failure; }
    bool AnyUnreadable() const { return machine.IsUnreadable() || user.IsUnreadable(); }
};

MapEntries ReadMappings(const KeyPath& map, const char* name, Reading reading) {
    return MapEntries{ReadMapping(HKEY_LOCAL_MACHINE, map, name, reading),
                      ReadMapping(HKEY_CURRENT_USER, map, name, reading)};
}

// The identifier that the maps hold for the name, after bringing the two
// maps in step; nothing when neither holds one. Only under the map lock,
// with both maps read.
std::optional<GUID> MappedIdentifier(const GuidName& component, const KeyPath& map,
                                     const char* name, const MapEntries& entries) {
    const MapEntry& machine = entries.machine;
    const MapEntry& user = entries.user;
    if (machine.IsMapped() && user.IsMapped() && !IsEqualGUID(machine.identifier, user.identifier))
        ReconcileMaps(component, map, name, machine.identifier, user.identifier);
    if (machine.IsMapped())
        return machine.identifier;
    if (!user.IsMapped())
        return std::nullopt;
    PromoteMapping(map, name, user.identifier);
    return user.identifier;
}

// Creates an identifier and maps the name to it, in the machine map or else
// in the user map. The caller's identifier holds it even when neither map
// can be written.
ServiceCode MapNewIdentifier(const KeyPath& map, const char* name, GUID& identifier) {
    GUID created;
    if (FAILED(CoCreateGuid(&created)))
        return kNoNewIdentifier;
    identifier = created;
    if (WriteMapping(HKEY_LOCAL_MACHINE, map, name, identifier) == kSucceeded)
        return kSucceeded;
    return WriteMapping(HKEY_CURRENT_USER, map, name, identifier);
}

// The identifier of the name under the map lock: the maps read again,
// brought in step, and a new identifier mapped when they hold none or when
// one is asked for. A map that cannot be read is never written: the call
// answers from the other one without writing, or fails.
ServiceCode IdentifierUnderLock(const GuidName& component, const KeyPath& map, const char* name,
                                bool forceNew, GUID& identifier) {
    const MapEntries entries = ReadMappings(map, name, Reading::Plain);
    if (entries.AnyUnreadable()) {
        const std::optional<GUID> readable = entries.Readable();
        if (forceNew || !readable)
            return entries.Failure();
        identifier = *readable;
        return kSucceeded;
    }
    if (const std::optional<GUID> mapped = MappedIdentifier(component, map, name, entries)) {
        identifier = *mapped;
        if (!forceNew)
            return kSucceeded;
    }
    return MapNewIdentifier(map, name, identifier);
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

// One walk over the values by rising index. The end of the list ends it
// (kNoMatch); a value larger than the key reported when the walk began
// means that the key changed, and ends it as not found with `changed` set;
// any other failed enumeration fails the walk with its code.
ServiceCode SearchValues(HKEY key, const KeyShape& shape, const Sought& sought, char* buffer,
                         unsigned long capacity, unsigned long* neededLength, bool& changed) {
    std::vector<char> name(std::size_t{shape.longestValueName} + 1);
    // Never a null buffer, which would make the enumeration a size query that
    // cannot tell a grown value.
    std::vector<unsigned char> bytes(std::max<std::size_t>(shape.longestValueData, 1));
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = shape.longestValueData;
        DWORD registryType = REG_NONE;
        const ServiceCode code{RegEnumValueA(key, index, name.data(), &nameLength, nullptr,
                                             &registryType, bytes.data(), &size)};
        if (code == kMoreData) {
            changed = true;
            return kNoMatch;
        }
        if (code == kNoMoreItems)
            return kNoMatch;
        if (code != kSucceeded)
            return code;
        if (sought.IsMatch(registryType, bytes.data(), size))
            return DeliverText(name.data(), nameLength, buffer, capacity, neededLength);
    }
}

struct SearchResult {
    ServiceCode code;
    // Whether the last walk saw the map unchanged, so that a value it did not
    // find was not there.
    bool steady;
};

// Walks the values of root\keyPath, again while a walk that found nothing
// saw the key change, `mostWalks` walks at most.
SearchResult SearchKey(HKEY root, const char* keyPath, const Sought& sought, char* buffer,
                       unsigned long capacity, unsigned long* neededLength, int mostWalks) {
    UniqueKey key;
    const ServiceCode opened{key.Open(root, keyPath, KEY_READ)};
    if (opened != kSucceeded)
        return {opened, true};
    for (int walk = 1;; ++walk) {
        KeyShape before;
        ServiceCode code{QueryKeyShape(key.Get(), before)};
        if (code != kSucceeded)
            return {code, true};
        bool changed = false;
        code = SearchValues(key.Get(), before, sought, buffer, capacity, neededLength, changed);
        if (code != kNoMatch)
            return {code, true};
        KeyShape after;
        const ServiceCode queried{QueryKeyShape(key.Get(), after)};
        if (queried != kSucceeded)
            return {queried, true};
        const bool steady = !changed && after == before;
        if (steady || walk == mostWalks)
            return {kNoMatch, steady};
    }
}

// A map's identifiers with their names in enumeration order, for the read
// cache: every 16-byte REG_BINARY value, from a walk during which the map did
// not change.
using KeptMap = std::vector<std::pair<GUID, std::string>>;

std::shared_ptr<const void> ReadKeptMap(HKEY key, std::size_t& bytes) {
    KeyShape before;
    if (QueryKeyShape(key, before) != kSucceeded)
        return nullptr;
    std::vector<char> name(std::size_t{before.longestValueName} + 1);
    // Never a null buffer, which would make the enumeration a size query.
    std::vector<unsigned char> data(std::max<std::size_t>(before.longestValueData, 1));
    auto kept = std::make_shared<KeptMap>();
    kept->reserve(before.values);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = before.longestValueData;
        DWORD registryType = REG_NONE;
        const ServiceCode code{RegEnumValueA(key, index, name.data(), &nameLength, nullptr,
                                             &registryType, data.data(), &size)};
        if (code == kNoMoreItems)
            break;
        if (code != kSucceeded)
            return nullptr;
        if (registryType != REG_BINARY || size != kIdentifierSize)
            continue;
        GUID identifier;
        std::memcpy(&identifier, data.data(), kIdentifierSize);
        kept->emplace_back(identifier, std::string(name.data(), nameLength));
        bytes += sizeof(GUID) + sizeof(std::string) + nameLength + 1;
    }
    KeyShape after;
    if (QueryKeyShape(key, after) != kSucceeded || !(after == before))
        return nullptr;
    return kept;
}

// The first kept name of the identifier sought, given as a walk gives it.
ServiceCode FindKept(const KeptMap& kept, const Sought& sought, char* buffer,
                     unsigned long capacity, unsigned long* neededLength) {
    for (const auto& [identifier, name] : kept)
        if (sought.IsMatch(REG_BINARY, reinterpret_cast<const unsigned char*>(&identifier),
                           kIdentifierSize))
            return DeliverText(name.c_str(), static_cast<DWORD>(name.size()), buffer, capacity,
                               neededLength);
    return kNoMatch;
}

// A map's search, answered from the read cache when it keeps the map.
SearchResult SearchMap(HKEY root, const KeyPath& map, const Sought& sought, char* buffer,
                       unsigned long capacity, unsigned long* neededLength, int mostWalks) {
    if (sought.type == VLVALUETYPE_BINARY && sought.length == kIdentifierSize)
        if (const auto kept = cache::Derived<KeptMap>(root, map.c_str(), "names", ReadKeptMap))
            return {FindKept(*kept, sought, buffer, capacity, neededLength), true};
    return SearchKey(root, map.c_str(), sought, buffer, capacity, neededLength, mostWalks);
}

// Results of a map search that mean the map does not hold the identifier.
bool IsNotFound(ServiceCode code) { return code == kNoMatch || code == kFileNotFound; }

// Searches the machine map, then the user map; only a machine map that does
// not hold the identifier lets the user map answer.
SearchResult SearchMaps(const KeyPath& map, const Sought& sought, char* buffer,
                        unsigned long capacity, unsigned long* neededLength, int mostWalks) {
    const SearchResult machine =
        SearchMap(HKEY_LOCAL_MACHINE, map, sought, buffer, capacity, neededLength, mostWalks);
    if (!IsNotFound(machine.code))
        return machine;
    SearchResult user =
        SearchMap(HKEY_CURRENT_USER, map, sought, buffer, capacity, neededLength, mostWalks);
    user.steady = user.steady && machine.steady;
    return user;
}

// Under the map lock only writers that bypass it change the map, and each
// of the services' own (a deletion of a mapped name) then waits for the lock
// before its next change: walks end steady long before this many.
constexpr int kMostLockedWalks = 1000;

ServiceCode FindObjectName(const GuidName& component, const GUID& objectId, char* buffer,
                           unsigned long capacity, unsigned long* neededLength) {
    const KeyPath map = ObjectIdMapKey(component);
    const Sought sought{VLVALUETYPE_BINARY, reinterpret_cast<const unsigned char*>(&objectId),
                        kIdentifierSize};
    const SearchResult unlocked =
        SearchMaps(map, sought, buffer, capacity, neededLength, kMostWalks);
    if (!IsNotFound(unlocked.code) || unlocked.steady)
        return unlocked.code;
    // The maps kept changing during every walk: the last walk is made holding
    // the lock of every map writer, so that an identifier mapped throughout
    // is found.
    NamedLock lock;
    if (AcquireMapLock(lock, component) != kSucceeded)
        return unlocked.code;
    return SearchMaps(map, sought, buffer, capacity, neededLength, kMostLockedWalks).code;
}

} // namespace

ServiceCode AcquireMapLock(NamedLock& lock, const GuidName& component) {
    const std::optional<std::wstring> text = Widened(component.text);
    if (!text)
        return kNoWideForm;
    return lock.Acquire(KernelObjectName(L"VeloraObjectIdMap-", *text));
}

} // namespace velora

using namespace velora;

tagVLINTRFCRESULT VLGenerateObjectID(const GUID& component, const char* objectName, GUID* objectId,
                                     int forceNew) {
    if (!objectName || !objectId)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    return RunWithoutThrowing(VLINTRFC_ERR_REGISTRY, [&] {
        const std::optional<GuidName> componentName = GuidNameOf(component);
        if (!componentName)
            return VLINTRFC_ERR_BAD_COMPONENT_ID;
        const KeyPath map = ObjectIdMapKey(*componentName);
        if (!forceNew)
            if (const std::optional<GUID> settled =
                    ReadMappings(map, objectName, Reading::Cached).Settled()) {
                *objectId = *settled;
                return VLINTRFC_OK;
            }
        // Every other path may write a map: one caller at a time per
        // component, in every process, each reading the maps again once it
        // holds the lock.
        NamedLock lock;
        if (const ServiceCode code{AcquireMapLock(lock, *componentName)}; code != kSucceeded)
            return kGeneralRegistry.Translate(code);
        return kGeneralRegistry.Translate(
            IdentifierUnderLock(*componentName, map, objectName, forceNew != 0, *objectId));
    });
}

tagVLINTRFCRESULT VLGetObjectKey(const GUID& component, const GUID& objectId, char* buffer,
                                 unsigned long capacity, unsigned long* neededLength) {
    return RunWithoutThrowing(VLINTRFC_ERR_REGISTRY, [&] {
        const std::optional<GuidName> componentName = GuidNameOf(component);
        if (!componentName)
            return VLINTRFC_ERR_BAD_COMPONENT_ID;
        return kGeneralRegistryRead.Translate(
            FindObjectName(*componentName, objectId, buffer, capacity, neededLength));
    });
}
