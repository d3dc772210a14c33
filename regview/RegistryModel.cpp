#include "RegistryModel.h"

#include "RegistryLayout.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace velora::regview {
namespace {

// Guards against a key whose listing never ends while it is read.
constexpr unsigned long kMostEntries = 100000;

using Lister = tagVLINTRFCRESULT (*)(HKEY, const char*, unsigned long, char*, unsigned long,
                                     unsigned long*);

std::vector<std::string> Names(Lister list, HKEY root, const std::string& path) {
    std::vector<std::string> names;
    for (unsigned long index = 0; index < kMostEntries; ++index) {
        unsigned long needed = 0;
        if (list(root, path.c_str(), index, nullptr, 0, &needed) != VLINTRFC_OK)
            break;
        std::vector<char> name(needed);
        if (list(root, path.c_str(), index, name.data(), needed, &needed) != VLINTRFC_OK)
            break;
        names.emplace_back(name.data());
    }
    return names;
}

std::vector<std::string> SubKeys(HKEY root, const std::string& path) {
    return Names(VLEnumRegistrySubKeyName, root, path);
}

std::vector<std::string> ValueNames(HKEY root, const std::string& path) {
    return Names(VLEnumRegistryValueName, root, path);
}

// A value read by the string primitive; `name` null for the default value.
Text ReadText(HKEY root, const std::string& path, const char* name) {
    Text text;
    unsigned long needed = 0;
    if (VLGetRegistryStringValueData(root, path.c_str(), name, nullptr, 0, &needed) != VLINTRFC_OK)
        return text;
    if (needed > kLongestText + 2) {
        text.state = Text::State::TooLong;
        text.size = needed - 1;
        return text;
    }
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
    if (read(nullptr, nullptr, 0, &value.size) != VLINTRFC_OK)
        return value;
    if (value.size > kLongestData) {
        value.state = Value::State::TooLong;
        return value;
    }
    value.data.resize(value.size + 1);
    unsigned long size = 0;
    if (read(&value.type, value.data.data(), value.size, &size) != VLINTRFC_OK)
        return value;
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

std::string ComponentPath(const KeyName& key) {
    return std::string(layout::kComponentRoot) + key.text;
}

std::string CategoryRoot() {
    std::string root(layout::kComponentRoot);
    root += layout::kCategoryFolder;
    root.pop_back(); // no trailing separator
    return root;
}

bool IsCategoryFolder(const std::string& name) {
    return lstrcmpiA(name.c_str(), CategoryRoot().substr(layout::kComponentRoot.size()).c_str()) ==
           0;
}

bool KeyExists(HKEY root, const std::string& path) {
    unsigned long needed = 0;
    const tagVLINTRFCRESULT result =
        VLEnumRegistrySubKeyName(root, path.c_str(), 0, nullptr, 0, &needed);
    return result == VLINTRFC_OK || result == VLINTRFC_ERR_NOT_FOUND;
}

std::vector<ObjectIdMapping> ReadObjectIdMap(const std::string& componentPath, bool perUser) {
    const HKEY root = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::string map = componentPath + std::string(layout::kObjectIdMapKey);
    std::vector<ObjectIdMapping> mappings;
    for (const std::string& name : ValueNames(root, map)) {
        ObjectIdMapping mapping;
        mapping.perUser = perUser;
        mapping.objectName = name;
        mapping.raw = ReadValue(root, map, name);
        if (mapping.raw.state == Value::State::Ok && mapping.raw.type == VLVALUETYPE_BINARY &&
            mapping.raw.data.size() == sizeof(GUID)) {
            GUID id;
            std::memcpy(&id, mapping.raw.data.data(), sizeof id);
            mapping.id = id;
        }
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

ObjectSettings& SettingsOf(std::vector<ObjectSettings>& objects, const std::string& name) {
    for (ObjectSettings& object : objects)
        if (lstrcmpiA(object.object.text.c_str(), name.c_str()) == 0)
            return object;
    objects.push_back(ObjectSettings{NameKey(name), std::nullopt, {}, {}, false});
    return objects.back();
}

// The object name mapped to an identifier, machine map first.
std::optional<std::string> ObjectName(const GUID& component, const GUID& object) {
    unsigned long needed = 0;
    if (VLGetObjectKey(component, object, nullptr, 0, &needed) != VLINTRFC_OK ||
        needed > kLongestText + 1)
        return std::nullopt;
    std::vector<char> name(needed);
    if (VLGetObjectKey(component, object, name.data(), needed, &needed) != VLINTRFC_OK)
        return std::nullopt;
    return std::string(name.data());
}

// A component property, read by the property service when the key names a
// GUID; a key planted under another name is read by the typed primitive.
Value ReadProperty(const KeyName& key, const std::string& path, const std::string& name) {
    if (!key.guid)
        return ReadValue(HKEY_LOCAL_MACHINE, path, name);
    return ReadWith(
        [&](tagVLVALUETYPE* type, unsigned char* data, unsigned long capacity,
            unsigned long* size) {
            return VLRetrieveComponentPropertyValue(*key.guid, name.c_str(), type, data, capacity,
                                                    size);
        },
        name);
}

void ReadObjects(Component& component) {
    const std::string objects = ComponentPath(component.key) + std::string(layout::kObjectFolder);
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const std::string& name : SubKeys(root, objects)) {
            ObjectSettings& object = SettingsOf(component.objects, name);
            const std::string objectPath = objects + std::string(layout::kKeySeparator) + name;
            std::string settings = objectPath + std::string(layout::kUserSettingsFolder);
            settings.pop_back(); // no trailing separator
            std::vector<std::string> clients = SubKeys(root, settings);
            if (root == HKEY_LOCAL_MACHINE) {
                object.machineClients = std::move(clients);
                object.defaultSettings =
                    KeyExists(root, objectPath + std::string(layout::kDefaultSettingsKey));
            } else {
                object.userClients = std::move(clients);
            }
        }
    }
    for (ObjectSettings& object : component.objects)
        if (component.key.guid && object.object.guid)
            object.name = ObjectName(*component.key.guid, *object.object.guid);
}

bool IsRegistrationValue(const std::string& name) {
    for (const char* reserved :
         {"", layout::kFileValue, layout::kMediaFormatValue, layout::kClassNameValue})
        if (lstrcmpiA(name.c_str(), reserved) == 0)
            return true;
    return false;
}

} // namespace

std::string GuidText(const GUID& guid) {
    char text[layout::kGuidTextBuffer] = {};
    if (VLConvertCLSIDToString(guid, text, layout::kGuidTextWritten) != VLINTRFC_OK)
        return {};
    return text;
}

KeyName NameKey(const std::string& text) {
    KeyName key{text, std::nullopt};
    if (text.size() != layout::kGuidTextLength || text.front() != '{')
        return key;
    wchar_t wide[layout::kGuidTextBuffer] = {};
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    GUID guid;
    if (SUCCEEDED(CLSIDFromString(wide, &guid)))
        key.guid = guid;
    return key;
}

Registry ReadRegistry() {
    Registry registry;
    const std::string categoryRoot = CategoryRoot();
    for (const std::string& name : SubKeys(HKEY_LOCAL_MACHINE, categoryRoot)) {
        Category category{name, {}};
        const std::string categoryPath = categoryRoot + "\\" + name;
        for (const std::string& entryName : SubKeys(HKEY_LOCAL_MACHINE, categoryPath)) {
            CategoryEntry entry;
            entry.component = NameKey(entryName);
            entry.friendlyName = ReadText(HKEY_LOCAL_MACHINE, categoryPath + "\\" + entryName,
                                          layout::kFriendlyNameValue);
            entry.componentKeyExists =
                KeyExists(HKEY_LOCAL_MACHINE, ComponentPath(entry.component));
            category.entries.push_back(std::move(entry));
        }
        registry.categories.push_back(std::move(category));
    }
    std::string componentRoot(layout::kComponentRoot);
    componentRoot.pop_back();
    for (const std::string& name : SubKeys(HKEY_LOCAL_MACHINE, componentRoot)) {
        if (IsCategoryFolder(name))
            continue;
        Component component;
        component.key = NameKey(name);
        const std::string path = ComponentPath(component.key);
        component.friendlyName = ReadText(HKEY_LOCAL_MACHINE, path, layout::kFriendlyNameValue);
        component.file = ReadText(HKEY_LOCAL_MACHINE, path, layout::kFileValue);
        component.mediaFormat = ReadText(HKEY_LOCAL_MACHINE, path, layout::kMediaFormatValue);
        component.className = ReadText(HKEY_LOCAL_MACHINE, path, layout::kClassNameValue);
        for (const Category& category : registry.categories)
            for (const CategoryEntry& entry : category.entries)
                if (lstrcmpiA(entry.component.text.c_str(), name.c_str()) == 0)
                    component.categories.push_back(category.name);
        registry.components.push_back(std::move(component));
    }
    return registry;
}

void ReadDetails(Component& component) {
    const std::string path = ComponentPath(component.key);
    for (const std::string& name : ValueNames(HKEY_LOCAL_MACHINE, path))
        if (!IsRegistrationValue(name))
            component.properties.push_back(ReadProperty(component.key, path, name));
    for (const bool perUser : {false, true})
        for (ObjectIdMapping& mapping : ReadObjectIdMap(path, perUser))
            component.objectIds.push_back(std::move(mapping));
    ReadObjects(component);
}

} // namespace velora::regview
