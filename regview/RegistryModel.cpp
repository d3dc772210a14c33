#include "RegistryModel.h"

#include "GuidText.h"
#include "RegistryLayout.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace velora::regview {
namespace {

// Guards against a key whose listing never ends while it is read.
constexpr unsigned long kMostEntries = 100000;

using Lister = tagVLINTRFCRESULT (*)(HKEY, const char*, unsigned long, char*, unsigned long,
                                     unsigned long*);

// The services' paths begin with the machine root's own key.
constexpr std::string_view kSoftware = "SOFTWARE\\";
static_assert(layout::kComponentRoot.substr(0, kSoftware.size()) == kSoftware);

// A name without ANSI form is listed as such, and the list goes on.
std::vector<EntryName> Names(Lister list, HKEY root, const std::string& path) {
    std::vector<EntryName> names;
    // A root that could not be opened gives an empty list, the same as a key with nothing below
    // it.
    if (!root)
        return names;
    for (unsigned long index = 0; index < kMostEntries; ++index) {
        unsigned long needed = 0;
        const tagVLINTRFCRESULT sized = list(root, path.c_str(), index, nullptr, 0, &needed);
        // This result concerns one entry only, so the index moves on; the entry stays in the list
        // with an empty text and its ANSI flag off.
        if (sized == VLINTRFC_ERR_NOT_ANSI_NAME) {
            names.push_back({"", false});
            continue;
        }
        // The end of the list and a real failure both stop here, so callers receive the names
        // gathered so far and cannot tell the two apart.
        if (sized != VLINTRFC_OK)
            break;
        // The size from the first call includes the terminator, which is why the buffer can be
        // used as a C string below.
        std::vector<char> name(needed);
        if (list(root, path.c_str(), index, name.data(), needed, &needed) != VLINTRFC_OK)
            break;
        names.push_back({name.data(), true});
    }
    return names;
}

std::vector<EntryName> SubKeys(HKEY root, const std::string& path) {
    return Names(VLEnumRegistrySubKeyName, root, path);
}

std::vector<EntryName> ValueNames(HKEY root, const std::string& path) {
    return Names(VLEnumRegistryValueName, root, path);
}

// A value read by the string primitive; `name` null for the default value.
Text ReadText(HKEY root, const std::string& path, const char* name) {
    Text text;
    unsigned long needed = 0;
    // A failure while sizing leaves the state the Text was created with; only a failure after
    // successful sizing is reported as NotText.
    if (VLGetRegistryStringValueData(root, path.c_str(), name, nullptr, 0, &needed) != VLINTRFC_OK)
        return text;
    // The size is checked before anything is allocated, so an oversized value costs no memory. The
    // size includes the terminator, hence the reported length is one less: a needed size of 5
    // means 4 characters.
    if (needed > kLongestText + 2) {
        text.state = Text::State::TooLong;
        text.size = needed - 1;
        return text;
    }
    // One zero byte more than the capacity passed on, so the text ends inside the buffer even if
    // the read fills all of it.
    std::vector<char> buffer(needed + 1, '\0');
    if (VLGetRegistryStringValueData(root, path.c_str(), name, buffer.data(), needed, &needed) !=
        VLINTRFC_OK) {
        text.state = Text::State::NotText;
        return text;
    }
    text.state = Text::State::Ok;
    text.value = buffer.data();
    return text;
}

// A typed read of one value: the type receiver, the buffer, its capacity
// and the size receiver, as the typed reads of the services take them.
using TypedRead = std::function<tagVLINTRFCRESULT(tagVLVALUETYPE*, unsigned char*, unsigned long,
                                                  unsigned long*)>;

// Asks for the value's size, then reads it whole.
Value ReadWith(const TypedRead& read, const std::string& name) {
    Value value;
    value.name = name;
    // The size query passes no type receiver and no buffer. If it fails, the value carries its
    // name and its initial state.
    if (read(nullptr, nullptr, 0, &value.size) != VLINTRFC_OK)
        return value;
    if (value.size > kLongestData) {
        value.state = Value::State::TooLong;
        return value;
    }
    // The extra byte keeps the buffer pointer usable for an empty value. A 16-byte value gets a
    // 17-byte buffer, is read with capacity 16, and is cut back to 16 below.
    value.data.resize(value.size + 1);
    unsigned long size = 0;
    if (read(&value.type, value.data.data(), value.size, &size) != VLINTRFC_OK)
        return value;
    // The second size is the one that counts, as the value may have shrunk since the first query;
    // data and size must agree once the state is Ok.
    value.data.resize(size);
    value.size = size;
    value.state = Value::State::Ok;
    return value;
}

Value ReadValue(HKEY root, const std::string& path, const std::string& name) {
    return ReadWith(
        [&](tagVLVALUETYPE* type, unsigned char* data, unsigned long capacity,
            unsigned long* size) {
            return VLRetrieveRegistryValueData(root, path.c_str(), name.c_str(), type, data,
                                               capacity, size);
        },
        name);
}

// The component registry's key, below the machine root.
std::string MachineRoot() { return std::string(layout::kComponentRoot.substr(kSoftware.size())); }

// Below the machine root; the same path below HKEY_CURRENT_USER is
// kSoftware + this.
std::string ComponentPath(const KeyName& key) { return MachineRoot() + key.text; }

// HKEY_CURRENT_USER is used from its top, whereas the machine root is already open at SOFTWARE, so
// the user path needs that prefix added back.
std::string UserPath(const std::string& machinePath) {
    return std::string(kSoftware) + machinePath;
}

std::string CategoryRoot() {
    std::string root = MachineRoot();
    root += layout::kCategoryFolder;
    root.pop_back(); // no trailing separator
    return root;
}

// The category folder lies beside the component keys under the same root. The comparison ignores
// case because registry key names do.
bool IsCategoryFolder(const std::string& name) {
    std::string folder(layout::kCategoryFolder);
    folder.pop_back();
    return lstrcmpiA(name.c_str(), folder.c_str()) == 0;
}

bool KeyExists(HKEY root, const std::string& path) {
    if (!root)
        return false;
    unsigned long needed = 0;
    // Asks for the first subkey just to see whether the key answers. A key without subkeys gives
    // NOT_FOUND and still counts as existing, as does one whose first subkey has no ANSI name.
    const tagVLINTRFCRESULT result =
        VLEnumRegistrySubKeyName(root, path.c_str(), 0, nullptr, 0, &needed);
    return result == VLINTRFC_OK || result == VLINTRFC_ERR_NOT_FOUND ||
           result == VLINTRFC_ERR_NOT_ANSI_NAME;
}

// One value of a listing; a name without ANSI form cannot be read.
Value ReadListedValue(HKEY root, const std::string& path, const EntryName& name) {
    if (name.ansi)
        return ReadValue(root, path, name.text);
    Value value;
    value.ansiName = false;
    return value;
}

// The machine map is below the view's machine root, the user map below
// HKEY_CURRENT_USER, which both views share.
std::vector<ObjectIdMapping> ReadObjectIdMap(HKEY machineRoot, const std::string& componentPath,
                                             bool perUser) {
    const HKEY root = perUser ? HKEY_CURRENT_USER : machineRoot;
    const std::string map =
        (perUser ? UserPath(componentPath) : componentPath) + std::string(layout::kObjectIdMapKey);
    std::vector<ObjectIdMapping> mappings;
    for (const EntryName& name : ValueNames(root, map)) {
        ObjectIdMapping mapping;
        mapping.perUser = perUser;
        mapping.objectName = name;
        mapping.raw = ReadListedValue(root, map, name);
        // Only binary data of exactly 16 bytes, the size of a GUID, yields an identifier. Other
        // mappings are kept with their raw value and no identifier, so that they can still be
        // shown.
        if (mapping.raw.state == Value::State::Ok && mapping.raw.type == VLVALUETYPE_BINARY &&
            mapping.raw.data.size() == sizeof(GUID)) {
            GUID id;
            // Copied and not cast, because the byte buffer has no type or alignment promise for a
            // GUID.
            std::memcpy(&id, mapping.raw.data.data(), sizeof id);
            mapping.id = id;
        }
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

// Finds the entry for an object name, ignoring case, or appends one, which is how machine and user
// settings of the same object end up together. Names without ANSI form never match, so each gets
// its own entry. The returned reference is valid only until the next call, since appending can
// move the vector.
ObjectSettings& SettingsOf(std::vector<ObjectSettings>& objects, const EntryName& name) {
    for (ObjectSettings& object : objects)
        if (name.ansi && object.object.ansi &&
            lstrcmpiA(object.object.text.c_str(), name.text.c_str()) == 0)
            return object;
    objects.push_back(ObjectSettings{NameKey(name), std::nullopt, {}, {}, false});
    return objects.back();
}

// The object name mapped to an identifier: the machine map first, then the
// user map, and of two names the one listed first, as the object-identifier
// services look it up.
std::optional<std::string> ObjectName(const std::vector<ObjectIdMapping>& mappings,
                                      const GUID& object) {
    for (const bool perUser : {false, true})
        for (const ObjectIdMapping& mapping : mappings)
            if (mapping.perUser == perUser && mapping.id && mapping.objectName.ansi &&
                IsEqualGUID(*mapping.id, object))
                return mapping.objectName.text;
    return std::nullopt;
}

// Merges the object folders of the machine and the user into one list. The component's objectIds
// must already be filled, because the last loop looks up object names in them.
void ReadObjects(HKEY machineRoot, Component& component) {
    const std::string objects = ComponentPath(component.key) + std::string(layout::kObjectFolder);
    for (const bool perUser : {false, true}) {
        const HKEY root = perUser ? HKEY_CURRENT_USER : machineRoot;
        const std::string path = perUser ? UserPath(objects) : objects;
        for (const EntryName& name : SubKeys(root, path)) {
            ObjectSettings& object = SettingsOf(component.objects, name);
            // The entry made above stays in the list, but no path can be built for it, so its
            // settings remain empty.
            if (!name.ansi)
                continue;
            const std::string objectPath = path + std::string(layout::kKeySeparator) + name.text;
            std::string settings = objectPath + std::string(layout::kUserSettingsFolder);
            settings.pop_back(); // no trailing separator
            std::vector<EntryName> clients = SubKeys(root, settings);
            if (!perUser) {
                object.machineClients = std::move(clients);
                // Default settings are looked for in the machine pass only; an object found only
                // under the user keeps the false it was created with.
                object.defaultSettings =
                    KeyExists(root, objectPath + std::string(layout::kDefaultSettingsKey));
            } else {
                object.userClients = std::move(clients);
            }
        }
    }
    // Names are resolved after both passes, so each object is looked up once even when it appears
    // under both roots.
    for (ObjectSettings& object : component.objects)
        if (object.object.guid)
            object.name = ObjectName(component.objectIds, *object.object.guid);
}

// Tells the values that ReadRegistry handles itself from a component's own properties. A name
// without ANSI form is never taken for a registration value, so it is listed among the properties.
bool IsRegistrationValue(const EntryName& name) {
    if (!name.ansi)
        return false;
    for (const char* reserved :
         {"", layout::kFileValue, layout::kMediaFormatValue, layout::kClassNameValue})
        if (lstrcmpiA(name.text.c_str(), reserved) == 0)
            return true;
    return false;
}

// The InprocServer32 subkey of a class registration, below a CLSID root.
std::string ServerKey(const GUID& id) { return GuidText(id) + "\\InprocServer32"; }

Text ServerText(const Value& value) {
    Text text;
    if (value.state == Value::State::Unreadable)
        return text;
    if (value.state == Value::State::TooLong) {
        text.state = Text::State::TooLong;
        text.size = value.size;
        return text;
    }
    // REG_EXPAND_SZ is read as of unknown type; COM expands it.
    if (value.type != VLVALUETYPE_STRING && value.type != VLVALUETYPE_UNKNOWN) {
        text.state = Text::State::NotText;
        return text;
    }
    // Stops at the first zero byte, or takes all the data if there is none, since stored registry
    // strings need not be terminated.
    const std::string stored(value.data.begin(),
                             std::find(value.data.begin(), value.data.end(), 0));
    char expanded[MAX_PATH * 4] = {};
    const DWORD length = ExpandEnvironmentStringsA(stored.c_str(), expanded, sizeof expanded);
    text.state = Text::State::Ok;
    // The returned length includes the terminator; 0 means failure and a length above the buffer's
    // 1040 bytes means it did not fit. In both cases the unexpanded text is shown.
    text.value = length > 0 && length <= sizeof expanded ? expanded : stored;
    return text;
}

// Without one of these flags the view would follow the bitness of the running process; with it,
// either build can read both views.
REGSAM ViewFlag(View view) { return view == View::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

} // namespace

// Starts at HKLM itself, so the component root is used whole, with the SOFTWARE part that paths
// below the opened machine root leave out.
std::string ComponentKeyCommandPath(const KeyName& component) {
    return "HKLM\\" + std::string(layout::kComponentRoot) + component.text;
}

std::string CategoryEntryCommandPath(const std::string& category, const KeyName& component) {
    return "HKLM\\" + std::string(layout::kComponentRoot) + std::string(layout::kCategoryFolder) +
           category + std::string(layout::kKeySeparator) + component.text;
}

ViewRoots::ViewRoots(View view) : m_view(view) {
    const REGSAM access = KEY_READ | ViewFlag(view);
    // The constant ends in a separator, which is dropped to give the name of the key to open.
    const std::string software(kSoftware.substr(0, kSoftware.size() - 1));
    // A root that cannot be opened holds no key, and nothing is read below it.
    static_cast<void>(m_machine.Open(HKEY_LOCAL_MACHINE, software.c_str(), access));
    static_cast<void>(
        m_machineClasses.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID", access));
    static_cast<void>(m_userClasses.Open(HKEY_CURRENT_USER, "Software\\Classes\\CLSID", access));
}

// The user's registration is asked first because COM lets it override the machine's. The first
// root whose state is not Missing decides, so a user entry that is too long or not a text also
// hides the machine entry.
Text ReadClassServer(const ViewRoots& roots, const GUID& id) {
    for (const HKEY root : {roots.UserClasses(), roots.MachineClasses()}) {
        if (!root)
            continue;
        const Text server = ServerText(ReadValue(root, ServerKey(id), ""));
        if (server.state != Text::State::Missing)
            return server;
    }
    return Text{};
}

std::string ComponentRegistryPath() {
    std::string path = MachineRoot();
    path.pop_back(); // no trailing separator
    return path;
}

KeyName NameKey(const EntryName& name) {
    if (!name.ansi)
        return KeyName{"", std::nullopt, false};
    return NameKey(name.text);
}

// Keeps the text as the key in every case and adds a GUID only if it parses. Length and opening
// brace are tested first, since CLSIDFromString also accepts program identifiers and would look
// those up.
KeyName NameKey(const std::string& text) {
    KeyName key{text, std::nullopt};
    if (text.size() != layout::kGuidTextLength || text.front() != '{')
        return key;
    wchar_t wide[layout::kGuidTextBuffer] = {};
    // Widening byte by byte is enough because valid GUID text is plain ASCII. The cast stops bytes
    // above 127 from being sign-extended, and the zeroed array supplies the terminator.
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    GUID guid;
    if (SUCCEEDED(CLSIDFromString(wide, &guid)))
        key.guid = guid;
    return key;
}

// Categories must be read before components, as each component collects its category names from
// them. Properties and objects are left to ReadDetails.
Registry ReadRegistry(const ViewRoots& roots) {
    Registry registry;
    const HKEY machine = roots.Machine();
    const std::string categoryRoot = CategoryRoot();
    for (const EntryName& name : SubKeys(machine, categoryRoot)) {
        Category category{name, {}};
        const std::string categoryPath = categoryRoot + "\\" + name.text;
        for (const EntryName& entryName :
             name.ansi ? SubKeys(machine, categoryPath) : std::vector<EntryName>{}) {
            CategoryEntry entry;
            entry.component = NameKey(entryName);
            if (entryName.ansi) {
                entry.friendlyName = ReadText(machine, categoryPath + "\\" + entryName.text,
                                              layout::kFriendlyNameValue);
                // Records whether the entry's component has a key of its own; entries without one
                // are kept, so a dangling entry remains visible.
                entry.componentKeyExists = KeyExists(machine, ComponentPath(entry.component));
            }
            category.entries.push_back(std::move(entry));
        }
        registry.categories.push_back(std::move(category));
    }
    std::string componentRoot = MachineRoot();
    componentRoot.pop_back();
    for (const EntryName& name : SubKeys(machine, componentRoot)) {
        // Without this the category folder would be listed as a component.
        if (name.ansi && IsCategoryFolder(name.text))
            continue;
        Component component;
        component.key = NameKey(name);
        if (name.ansi) {
            const std::string path = ComponentPath(component.key);
            component.friendlyName = ReadText(machine, path, layout::kFriendlyNameValue);
            component.file = ReadText(machine, path, layout::kFileValue);
            component.mediaFormat = ReadText(machine, path, layout::kMediaFormatValue);
            component.className = ReadText(machine, path, layout::kClassNameValue);
            for (const Category& category : registry.categories)
                for (const CategoryEntry& entry : category.entries)
                    if (entry.component.ansi &&
                        lstrcmpiA(entry.component.text.c_str(), name.text.c_str()) == 0)
                        component.categories.push_back(category.name.text);
        }
        registry.components.push_back(std::move(component));
    }
    return registry;
}

// Expects a component from ReadRegistry that has not been detailed yet: properties and mappings
// are appended, so a second call would list them twice. A key without ANSI form cannot be
// addressed and is left as it is.
void ReadDetails(const ViewRoots& roots, Component& component) {
    if (!component.key.ansi)
        return;
    const HKEY machine = roots.Machine();
    const std::string path = ComponentPath(component.key);
    for (const EntryName& name : ValueNames(machine, path))
        if (!IsRegistrationValue(name))
            component.properties.push_back(ReadListedValue(machine, path, name));
    // Machine mappings go in before user ones, and both before ReadObjects, which needs them to
    // name the objects.
    for (const bool perUser : {false, true})
        for (ObjectIdMapping& mapping : ReadObjectIdMap(machine, path, perUser))
            component.objectIds.push_back(std::move(mapping));
    ReadObjects(machine, component);
}

} // namespace velora::regview
