#include "RegView.h"

#include "LibraryRef.h"
#include "RegistryModel.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace velora::regview {
namespace {

constexpr const char* kUsage =
    "Usage: VLRegView [--json] [--category NAME] [--media-format FMT]\n"
    "       VLRegView [--json] GUID|FRIENDLY-NAME\n"
    "       VLRegView [--json] --check\n"
    "       VLRegView --help\n"
    "\n"
    "Shows the component registry below HKEY_LOCAL_MACHINE\\SOFTWARE\\Velora\\Component "
    "Installed.\n"
    "  (no argument)        every category and its components: friendly name, GUID,\n"
    "                       media format, class name\n"
    "  GUID|FRIENDLY-NAME   that component's registration: file, media format, class name,\n"
    "                       properties, object identifiers, objects with settings\n"
    "  --category NAME      only the components of that category\n"
    "  --media-format FMT   only the components of that media format\n"
    "  --check              registrations that cannot work: a \"File\" that is missing or\n"
    "                       exports no \"DllGetClassObject\", a category entry whose\n"
    "                       component key is gone, a component key in no category\n"
    "  --json               the same information as one JSON document\n"
    "Exit code: 0 success, 1 nothing matched or a problem found, 2 bad usage.\n";

struct Options {
    bool json = false;
    bool check = false;
    bool help = false;
    std::optional<std::string> category;
    std::optional<std::string> mediaFormat;
    std::optional<std::string> component;
};

bool SameText(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// Returns the wrong argument's complaint, or nothing when the line is good.
std::optional<std::string> Parse(const std::vector<std::string>& arguments, Options& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--json") {
            options.json = true;
        } else if (argument == "--check") {
            options.check = true;
        } else if (argument == "--help" || argument == "-h" || argument == "/?") {
            options.help = true;
        } else if (argument == "--category" || argument == "--media-format") {
            if (i + 1 == arguments.size())
                return argument + " needs a value";
            std::optional<std::string>& filter =
                argument == "--category" ? options.category : options.mediaFormat;
            if (filter)
                return argument + " given twice";
            filter = arguments[++i];
        } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
            return "unknown option " + argument;
        } else if (options.component) {
            return "unexpected argument \"" + argument + "\": one component at a time";
        } else {
            options.component = argument;
        }
    }
    if (options.check && (options.component || options.category || options.mediaFormat))
        return "--check takes no component and no filter";
    if (options.component && (options.category || options.mediaFormat))
        return "a component argument takes no filter";
    return std::nullopt;
}

// --- Output: aligned text or JSON -------------------------------------------------

// Texts of the registry are ANSI; JSON wants UTF-8.
std::string Utf8(const std::string& ansi) {
    if (ansi.empty())
        return ansi;
    const int wideLength =
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(),
                        wideLength);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string Json(const std::string& ansi) {
    std::string out = "\"";
    for (const char c : Utf8(ansi)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Control characters never reach the terminal.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

std::string Hex(const std::vector<unsigned char>& data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : data) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

std::string Shown(const Text& text) {
    switch (text.state) {
    case Text::State::Ok:
        return Printable(text.value);
    case Text::State::Missing:
        return "-";
    case Text::State::NotText:
        return "(not a text)";
    case Text::State::TooLong:
        return "(too long: " + std::to_string(text.size) + " bytes)";
    }
    return "-";
}

std::string JsonText(const Text& text) {
    return text.state == Text::State::Ok ? Json(text.value) : "null";
}

const char* TextStateName(const Text& text) {
    switch (text.state) {
    case Text::State::Ok:
        return "ok";
    case Text::State::Missing:
        return "missing";
    case Text::State::NotText:
        return "not-text";
    case Text::State::TooLong:
        return "too-long";
    }
    return "missing";
}

std::string KeyShown(const KeyName& key) {
    return key.guid ? GuidText(*key.guid) : Printable(key.text) + " (not a GUID)";
}

std::string JsonGuid(const KeyName& key) { return key.guid ? Json(GuidText(*key.guid)) : "null"; }

const char* TypeName(tagVLVALUETYPE type) {
    switch (type) {
    case VLVALUETYPE_BINARY:
        return "binary";
    case VLVALUETYPE_DWORD:
        return "dword";
    case VLVALUETYPE_STRING:
        return "string";
    default:
        return "unknown";
    }
}

std::string TextOf(const std::vector<unsigned char>& data) {
    const auto end = std::find(data.begin(), data.end(), 0);
    return std::string(data.begin(), end);
}

bool IsDword(const Value& value) {
    return value.type == VLVALUETYPE_DWORD && value.data.size() == sizeof(DWORD);
}

DWORD DwordOf(const Value& value) {
    DWORD number = 0;
    std::memcpy(&number, value.data.data(), sizeof number);
    return number;
}

std::string ValueShown(const Value& value) {
    switch (value.state) {
    case Value::State::Unreadable:
        return "(unreadable)";
    case Value::State::TooLong:
        return "(too long: " + std::to_string(value.size) + " bytes)";
    case Value::State::Ok:
        break;
    }
    if (IsDword(value))
        return std::to_string(DwordOf(value));
    if (value.type == VLVALUETYPE_STRING)
        return "\"" + Printable(TextOf(value.data)) + "\"";
    return value.data.empty() ? "(empty)" : Hex(value.data);
}

std::string JsonValue(const Value& value) {
    std::string out = "{\"name\": " + Json(value.name) + ", \"type\": \"" + TypeName(value.type) +
                      "\", \"size\": " + std::to_string(value.size) + ", \"value\": ";
    if (value.state != Value::State::Ok)
        out += "null";
    else if (IsDword(value))
        out += std::to_string(DwordOf(value));
    else if (value.type == VLVALUETYPE_STRING)
        out += Json(TextOf(value.data));
    else
        out += Json(Hex(value.data));
    const char* state = value.state == Value::State::Ok        ? "ok"
                        : value.state == Value::State::TooLong ? "too-long"
                                                               : "unreadable";
    return out + ", \"state\": \"" + state + "\"}";
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + Json(items[i]);
    return out + "]";
}

template <typename T, typename F> std::string JsonArray(const std::vector<T>& items, F element) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + element(items[i]);
    return out + "]";
}

// Rows of text columns, printed with every column as wide as its widest cell.
void PrintTable(std::FILE* out, const std::vector<std::vector<std::string>>& rows,
                const char* indent) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths.resize(std::max(widths.size(), row.size()));
            widths[column] = std::max(widths[column], row[column].size());
        }
    for (const auto& row : rows) {
        std::string line = indent;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size())
                line += std::string(widths[column] - row[column].size() + 2, ' ');
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

// --- Listing ----------------------------------------------------------------------

const Component* FindComponent(const Registry& registry, const KeyName& key) {
    for (const Component& component : registry.components)
        if (SameText(component.key.text, key.text))
            return &component;
    return nullptr;
}

bool MediaFormatMatches(const Component* component, const Options& options) {
    if (!options.mediaFormat)
        return true;
    return component && component->mediaFormat.state == Text::State::Ok &&
           SameText(component->mediaFormat.value, *options.mediaFormat);
}

struct ListedEntry {
    const CategoryEntry* entry = nullptr; // null for a component in no category
    const Component* component = nullptr; // null when the component key is gone
};

struct ListedCategory {
    std::string name;
    std::vector<ListedEntry> entries;
};

std::vector<ListedCategory> Listing(const Registry& registry, const Options& options) {
    std::vector<ListedCategory> listed;
    for (const Category& category : registry.categories) {
        if (options.category && !SameText(category.name, *options.category))
            continue;
        ListedCategory shown{category.name, {}};
        for (const CategoryEntry& entry : category.entries) {
            const Component* component = FindComponent(registry, entry.component);
            if (MediaFormatMatches(component, options))
                shown.entries.push_back({&entry, component});
        }
        if (!shown.entries.empty() || !options.mediaFormat)
            listed.push_back(std::move(shown));
    }
    return listed;
}

std::vector<const Component*> Uncategorised(const Registry& registry, const Options& options) {
    std::vector<const Component*> components;
    if (options.category)
        return components;
    for (const Component& component : registry.components)
        if (component.categories.empty() && MediaFormatMatches(&component, options))
            components.push_back(&component);
    return components;
}

std::vector<std::string> SummaryRow(const ListedEntry& listed) {
    const KeyName& key = listed.entry ? listed.entry->component : listed.component->key;
    const Component* component = listed.component;
    const Text& name = component && component->friendlyName.state == Text::State::Ok
                           ? component->friendlyName
                           : (listed.entry ? listed.entry->friendlyName : component->friendlyName);
    if (!component)
        return {Shown(name), KeyShown(key), "(component key missing)"};
    return {Shown(name), KeyShown(key), Shown(component->mediaFormat), Shown(component->className)};
}

std::string JsonSummary(const ListedEntry& listed) {
    const KeyName& key = listed.entry ? listed.entry->component : listed.component->key;
    const Component* component = listed.component;
    std::string out = "{\"key\": " + Json(key.text) + ", \"guid\": " + JsonGuid(key);
    out += ", \"componentKey\": ";
    out += component ? "true" : "false";
    const Text& name = component ? component->friendlyName : listed.entry->friendlyName;
    out += ", \"friendlyName\": " + JsonText(name);
    out += ", \"mediaFormat\": " + (component ? JsonText(component->mediaFormat) : "null");
    out += ", \"className\": " + (component ? JsonText(component->className) : "null");
    return out + "}";
}

int List(const Registry& registry, const Options& options, std::FILE* out) {
    const std::vector<ListedCategory> categories = Listing(registry, options);
    const std::vector<const Component*> uncategorised = Uncategorised(registry, options);
    std::size_t shown = uncategorised.size();
    for (const ListedCategory& category : categories)
        shown += category.entries.size();
    if (options.json) {
        std::fprintf(out, "{\"categories\": %s, \"uncategorised\": %s}\n",
                     JsonArray(categories,
                               [](const ListedCategory& category) {
                                   return "{\"name\": " + Json(category.name) +
                                          ", \"components\": " +
                                          JsonArray(category.entries, JsonSummary) + "}";
                               })
                         .c_str(),
                     JsonArray(uncategorised, [](const Component* component) {
                         return JsonSummary({nullptr, component});
                     }).c_str());
    } else {
        for (const ListedCategory& category : categories) {
            std::fprintf(out, "%s (%zu)\n", Printable(category.name).c_str(),
                         category.entries.size());
            std::vector<std::vector<std::string>> rows;
            for (const ListedEntry& entry : category.entries)
                rows.push_back(SummaryRow(entry));
            PrintTable(out, rows, "  ");
        }
        if (!uncategorised.empty()) {
            std::fprintf(out, "In no category (%zu)\n", uncategorised.size());
            std::vector<std::vector<std::string>> rows;
            for (const Component* component : uncategorised)
                rows.push_back(SummaryRow({nullptr, component}));
            PrintTable(out, rows, "  ");
        }
        if (shown == 0)
            std::fprintf(out, "No component matched.\n");
    }
    return shown == 0 ? kNothingOrProblem : kSuccess;
}

// --- One component in detail ------------------------------------------------------

std::vector<Component> Matching(const Registry& registry, const std::string& argument) {
    std::vector<Component> found;
    const KeyName wanted = NameKey(argument);
    for (const Component& component : registry.components) {
        const bool byGuid =
            wanted.guid && component.key.guid && IsEqualGUID(*wanted.guid, *component.key.guid);
        const bool byName = component.friendlyName.state == Text::State::Ok &&
                            SameText(component.friendlyName.value, argument);
        if (byGuid || byName || SameText(component.key.text, argument))
            found.push_back(component);
    }
    return found;
}

std::string ClientsShown(const std::vector<std::string>& clients) {
    if (clients.empty())
        return "-";
    std::string out;
    for (const std::string& client : clients)
        out += (out.empty() ? "" : ", ") + Printable(client);
    return out;
}

std::string MappingShown(const ObjectIdMapping& mapping) {
    if (mapping.id)
        return GuidText(*mapping.id);
    if (mapping.raw.state == Value::State::TooLong)
        return "(not an identifier: " + std::to_string(mapping.raw.size) + " bytes)";
    return std::string("(not an identifier: ") + TypeName(mapping.raw.type) + ", " +
           std::to_string(mapping.raw.size) + " bytes)";
}

void PrintDetail(const Component& component, std::FILE* out) {
    std::fprintf(out, "Component %s\n", KeyShown(component.key).c_str());
    std::string categories;
    for (const std::string& category : component.categories)
        categories += (categories.empty() ? "" : ", ") + Printable(category);
    PrintTable(out,
               {{"Friendly name", Shown(component.friendlyName)},
                {"File", Shown(component.file)},
                {"Media format", Shown(component.mediaFormat)},
                {"Class name", Shown(component.className)},
                {"Categories", categories.empty() ? "-" : categories}},
               "  ");
    std::fprintf(out, "  Properties (%zu)\n", component.properties.size());
    std::vector<std::vector<std::string>> rows;
    for (const Value& value : component.properties)
        rows.push_back({Printable(value.name), TypeName(value.type), ValueShown(value)});
    PrintTable(out, rows, "    ");
    std::fprintf(out, "  Object identifiers (%zu)\n", component.objectIds.size());
    rows.clear();
    for (const ObjectIdMapping& mapping : component.objectIds)
        rows.push_back({mapping.perUser ? "user" : "machine", Printable(mapping.objectName),
                        MappingShown(mapping)});
    PrintTable(out, rows, "    ");
    std::fprintf(out, "  Objects with settings (%zu)\n", component.objects.size());
    rows.clear();
    for (const ObjectSettings& object : component.objects)
        rows.push_back({KeyShown(object.object), object.name ? Printable(*object.name) : "-",
                        "machine: " + ClientsShown(object.machineClients),
                        "user: " + ClientsShown(object.userClients),
                        std::string("default: ") + (object.defaultSettings ? "yes" : "no")});
    PrintTable(out, rows, "    ");
}

std::string JsonDetail(const Component& component) {
    std::string out = "{\"key\": " + Json(component.key.text) +
                      ", \"guid\": " + JsonGuid(component.key) +
                      ", \"friendlyName\": " + JsonText(component.friendlyName) +
                      ", \"file\": " + JsonText(component.file) +
                      ", \"mediaFormat\": " + JsonText(component.mediaFormat) +
                      ", \"className\": " + JsonText(component.className);
    out += ", \"states\": {\"friendlyName\": \"" +
           std::string(TextStateName(component.friendlyName)) + "\", \"file\": \"" +
           TextStateName(component.file) + "\", \"mediaFormat\": \"" +
           TextStateName(component.mediaFormat) + "\", \"className\": \"" +
           TextStateName(component.className) + "\"}";
    out += ", \"categories\": " + JsonList(component.categories);
    out += ", \"properties\": " + JsonArray(component.properties, JsonValue);
    out += ", \"objectIds\": " + JsonArray(component.objectIds, [](const ObjectIdMapping& mapping) {
               return std::string("{\"map\": \"") + (mapping.perUser ? "user" : "machine") +
                      "\", \"name\": " + Json(mapping.objectName) +
                      ", \"id\": " + (mapping.id ? Json(GuidText(*mapping.id)) : "null") + "}";
           });
    out += ", \"objects\": " + JsonArray(component.objects, [](const ObjectSettings& object) {
               return "{\"key\": " + Json(object.object.text) +
                      ", \"id\": " + JsonGuid(object.object) +
                      ", \"name\": " + (object.name ? Json(*object.name) : "null") +
                      ", \"machineClients\": " + JsonList(object.machineClients) +
                      ", \"userClients\": " + JsonList(object.userClients) +
                      ", \"defaultSettings\": " + (object.defaultSettings ? "true" : "false") + "}";
           });
    return out + "}";
}

int Show(const Registry& registry, const Options& options, std::FILE* out, std::FILE* err) {
    std::vector<Component> found = Matching(registry, *options.component);
    for (Component& component : found)
        ReadDetails(component);
    if (options.json) {
        std::fprintf(out, "{\"components\": %s}\n", JsonArray(found, JsonDetail).c_str());
    } else {
        for (const Component& component : found)
            PrintDetail(component, out);
    }
    if (found.empty()) {
        std::fprintf(err, "VLRegView: no component matches \"%s\"\n",
                     Printable(*options.component).c_str());
        return kNothingOrProblem;
    }
    return kSuccess;
}

// --- Check ------------------------------------------------------------------------

struct Problem {
    std::string kind;
    std::string component; // the component key's name
    std::string category;
    std::string detail;
};

// A host plug-in module imports the host's core library; the host creates its
// components through the factories the module announces, so such a library
// needs no class-object export.
constexpr const char* kHostCoreLibrary = "MoxCore.mox";

// A library loaded only to read its export and import tables: no code of it
// runs.
class ExportTable {
public:
    explicit ExportTable(const std::string& path)
        : m_module(LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)) {}
    bool Loaded() const { return m_module.Get() != nullptr; }
    bool Exports(const char* name) const { return GetProcAddress(m_module.Get(), name) != nullptr; }
    // Whether the image names `library` in its import directory.
    bool Imports(const char* library) const {
        const auto* base = reinterpret_cast<const unsigned char*>(m_module.Get());
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& directory =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (directory.VirtualAddress == 0)
            return false;
        for (const auto* entry =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
             entry->Name != 0; ++entry)
            if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), library) == 0)
                return true;
        return false;
    }

private:
    LibraryRef m_module;
};

void CheckFile(const Component& component, std::vector<Problem>& problems) {
    const std::string key = component.key.text;
    if (component.file.state != Text::State::Ok || component.file.value.empty()) {
        problems.push_back(
            {"file-value", key, "", std::string("\"File\" is ") + TextStateName(component.file)});
        return;
    }
    const std::string& path = component.file.value;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        problems.push_back({"file-missing", key, "", path});
        return;
    }
    const ExportTable library(path);
    if (!library.Loaded())
        problems.push_back({"file-not-loadable", key, "", path});
    else if (!library.Exports("DllGetClassObject") && !library.Imports(kHostCoreLibrary))
        problems.push_back({"no-class-object-export", key, "", path});
}

std::vector<Problem> Check(const Registry& registry) {
    std::vector<Problem> problems;
    for (const Component& component : registry.components) {
        if (!component.key.guid)
            problems.push_back({"not-a-guid", component.key.text, "", "component key"});
        CheckFile(component, problems);
        if (component.categories.empty())
            problems.push_back({"no-category", component.key.text, "", ""});
    }
    for (const Category& category : registry.categories)
        for (const CategoryEntry& entry : category.entries) {
            if (!entry.component.guid)
                problems.push_back(
                    {"not-a-guid", entry.component.text, category.name, "category entry"});
            if (!entry.componentKeyExists)
                problems.push_back({"component-key-gone", entry.component.text, category.name, ""});
        }
    return problems;
}

int RunCheck(const Registry& registry, const Options& options, std::FILE* out) {
    const std::vector<Problem> problems = Check(registry);
    if (options.json) {
        std::fprintf(out, "{\"components\": %zu, \"problems\": %s}\n", registry.components.size(),
                     JsonArray(problems, [](const Problem& problem) {
                         return "{\"kind\": " + Json(problem.kind) +
                                ", \"component\": " + Json(problem.component) + ", \"category\": " +
                                (problem.category.empty() ? "null" : Json(problem.category)) +
                                ", \"detail\": " + Json(problem.detail) + "}";
                     }).c_str());
    } else {
        std::vector<std::vector<std::string>> rows;
        for (const Problem& problem : problems) {
            std::string where = Printable(problem.component);
            if (!problem.category.empty())
                where += " in " + Printable(problem.category);
            rows.push_back({problem.kind, where, Printable(problem.detail)});
        }
        PrintTable(out, rows, "");
        std::fprintf(out, "%zu component(s) checked, %zu problem(s)\n", registry.components.size(),
                     problems.size());
    }
    return problems.empty() ? kSuccess : kNothingOrProblem;
}

} // namespace

int Run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    Options options;
    if (const std::optional<std::string> complaint = Parse(arguments, options)) {
        std::fprintf(err, "VLRegView: %s\n%s", Printable(*complaint).c_str(), kUsage);
        return kBadUsage;
    }
    if (options.help) {
        std::fprintf(out, "%s", kUsage);
        return kSuccess;
    }
    const Registry registry = ReadRegistry();
    if (options.check)
        return RunCheck(registry, options, out);
    if (options.component)
        return Show(registry, options, out, err);
    return List(registry, options, out);
}

} // namespace velora::regview
