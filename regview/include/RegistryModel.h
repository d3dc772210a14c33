// What the registry viewer reads from the component registry, gathered
// through the module's exported services only. Texts planted by other
// programs are kept with a state instead of being trusted: a value may be
// missing, of another type, or too long to show, and a name may have no ANSI
// form.
#pragma once

#include "Owner.h"
#include "velora/VLServices.h"

#include <optional>
#include <string>
#include <vector>

namespace velora::regview {

// Texts and data longer than these are reported by size, not shown.
inline constexpr unsigned long kLongestText = 1024;
inline constexpr unsigned long kLongestData = 4096;

// The two registry views of a 64-bit system: 32-bit processes see the one,
// 64-bit processes the other, each with its own component registry.
enum class View { Bits32 = 32, Bits64 = 64 };

// The view of this process's own architecture.
constexpr View OwnView() { return sizeof(void*) == 8 ? View::Bits64 : View::Bits32; }
constexpr int Bits(View view) { return static_cast<int>(view); }
// The machine type of the libraries that the view's processes load.
constexpr WORD Machine(View view) {
    return view == View::Bits64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
}

// The keys of one view that everything is read below. The services take a
// root key and a path; each call opens its path below the root without a view
// flag, and the system chooses the view at every redirected key along the
// path (HKEY_LOCAL_MACHINE\SOFTWARE, and again at SOFTWARE\Classes\CLSID). So the
// roots are opened at those keys themselves, with the view's flag, and the
// paths below them cross no other. A root that cannot be opened is null: the
// view holds nothing there.
class ViewRoots {
public:
    explicit ViewRoots(View view);
    View GetView() const { return m_view; }
    HKEY Machine() const { return m_machine.Get(); }               // HKLM\SOFTWARE
    HKEY MachineClasses() const { return m_machineClasses.Get(); } // HKLM\SOFTWARE\Classes\CLSID
    HKEY UserClasses() const { return m_userClasses.Get(); }       // HKCU\Software\Classes\CLSID

private:
    View m_view;
    UniqueKey m_machine;
    UniqueKey m_machineClasses;
    UniqueKey m_userClasses;
};

// The name of a value or subkey as listed; `ansi` false for a name that the
// ANSI code page cannot represent, which therefore names nothing that can
// be opened (`text` is then empty).
struct EntryName {
    std::string text;
    bool ansi = true;
};

struct Text {
    enum class State { Missing, Ok, NotText, TooLong };
    State state = State::Missing;
    std::string value;      // Ok: the text, up to its first zero
    unsigned long size = 0; // TooLong: the stored size in bytes
};

struct Value {
    enum class State { Ok, TooLong, Unreadable };
    std::string name;
    bool ansiName = true; // false: the name has no ANSI form and is not read
    State state = State::Unreadable;
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    std::vector<unsigned char> data; // Ok: the stored bytes
    unsigned long size = 0;          // the stored size in bytes
};

// A key named by a GUID text, or by anything another program planted.
struct KeyName {
    std::string text;
    std::optional<GUID> guid; // set when `text` is a GUID text
    bool ansi = true;         // false: a name without ANSI form, `text` empty
};

struct CategoryEntry {
    KeyName component;
    Text friendlyName;
    bool componentKeyExists = false;
};

struct Category {
    EntryName name;
    std::vector<CategoryEntry> entries;
};

struct ObjectIdMapping {
    bool perUser = false;
    EntryName objectName;
    std::optional<GUID> id; // set when the value is 16 bytes of REG_BINARY
    Value raw;
};

struct ObjectSettings {
    KeyName object;
    std::optional<std::string> name; // from the object ID maps
    std::vector<EntryName> machineClients;
    std::vector<EntryName> userClients;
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
Registry ReadRegistry(const ViewRoots& roots);
// Adds the component's properties, object identifiers and object settings.
void ReadDetails(const ViewRoots& roots, Component& component);
// The server file that COM would load for the class in the view: the
// InprocServer32 default value, a user's registration before the machine's,
// with environment variables expanded. Missing when the class is not
// registered there.
Text ReadClassServer(const ViewRoots& roots, const GUID& id);

// The full machine paths, as the system's `reg` tool names them, of a
// component key and of a category entry.
std::string ComponentKeyCommandPath(const KeyName& component);
std::string CategoryEntryCommandPath(const std::string& category, const KeyName& component);
// The component registry's key below the view's machine root (HKLM\SOFTWARE);
// per-user data lies below HKEY_CURRENT_USER\Software at the same path.
std::string ComponentRegistryPath();

// The key named by the text, with its GUID when the text is a GUID's.
KeyName NameKey(const std::string& text);
KeyName NameKey(const EntryName& name);

} // namespace velora::regview
