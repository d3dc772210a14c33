// What the registry viewer reads from the component registry, gathered
// through the module's exported services only. Texts planted by other
// programs are kept with a state instead of being trusted: a value may be
// missing, of another type, or too long to show.
#pragma once

#include "velora/VLServices.h"

#include <optional>
#include <string>
#include <vector>

namespace velora::regview {

// Texts and data longer than these are reported by size, not shown.
inline constexpr unsigned long kLongestText = 1024;
inline constexpr unsigned long kLongestData = 4096;

struct Text {
    enum class State { Missing, Ok, NotText, TooLong };
    State state = State::Missing;
    std::string value;      // Ok: the text, up to its first zero
    unsigned long size = 0; // TooLong: the stored size in bytes
};

struct Value {
    enum class State { Ok, TooLong, Unreadable };
    std::string name;
    State state = State::Unreadable;
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    std::vector<unsigned char> data; // Ok: the stored bytes
    unsigned long size = 0;          // the stored size in bytes
};

// A key named by a GUID text, or by anything another program planted.
struct KeyName {
    std::string text;
    std::optional<GUID> guid; // set when `text` is a GUID text
};

struct CategoryEntry {
    KeyName component;
    Text friendlyName;
    bool componentKeyExists = false;
};

struct Category {
    std::string name;
    std::vector<CategoryEntry> entries;
};

struct ObjectIdMapping {
    bool perUser = false;
    std::string objectName;
    std::optional<GUID> id; // set when the value is 16 bytes of REG_BINARY
    Value raw;
};

struct ObjectSettings {
    KeyName object;
    std::optional<std::string> name; // from the object ID maps
    std::vector<std::string> machineClients;
    std::vector<std::string> userClients;
    bool defaultSettings = false;
};

struct Component {
    KeyName key;
    Text friendlyName;
    Text file;
    Text mediaFormat;
    Text className;
    std::vector<std::string> categories;
    // Filled only for a component shown in detail.
    std::vector<Value> properties;
    std::vector<ObjectIdMapping> objectIds;
    std::vector<ObjectSettings> objects;
};

struct Registry {
    std::vector<Category> categories;
    std::vector<Component> components; // every component key, in the system's order
};

// Reads the category keys and every component key with its registration
// values (not its properties and objects).
Registry ReadRegistry();
// Adds the component's properties, object identifiers and object settings.
void ReadDetails(Component& component);

std::string GuidText(const GUID& guid);
KeyName NameKey(const std::string& text);

} // namespace velora::regview
