/*
 * Turns a command line into a listing of the component registry, the details of matching
 * components, or a check for registrations that cannot work. Run() parses the arguments, reads the
 * registry once into a Registry and passes it to List(), Show() or RunCheck(), which print text or
 * one JSON document and return the exit code. The listing rows and the problems point into that
 * Registry, so it must outlive them. CheckRegistry() and the functions beside it offer the same
 * checks and texts to other callers.
 */
#include "RegView.h"

#include "LoadCheck.h"
#include "PeImage.h"
#include "RegistryModel.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace velora::regview {
namespace {

// This is a printf format: Run() supplies the default timeout for %lu and then the program's own
// bit width for %d. A new placeholder needs its argument there in the same order, and a literal
// percent sign must be doubled.
constexpr const char* kUsage =
    "Usage: VLRegView [--view 32|64] [--json] [--category NAME] [--media-format FMT]\n"
    "       VLRegView [--view 32|64] [--json] [--] GUID|FRIENDLY-NAME\n"
    "       VLRegView [--view 32|64] [--json] --check [--load [--timeout S]]\n"
    "       VLRegView --help\n"
    "\n"
    "Shows the component registry below HKEY_LOCAL_MACHINE\\SOFTWARE\\Velora\\Component "
    "Installed.\n"
    "  (no argument)        every category and its components: friendly name, GUID,\n"
    "                       media format, class name\n"
    "  GUID|FRIENDLY-NAME   that component's registration: file, media format, class name,\n"
    "                       properties, object identifiers, objects with settings\n"
    "                       (after --, a name that begins with '-')\n"
    "  --category NAME      only the components of that category\n"
    "  --media-format FMT   only the components of that media format\n"
    "  --check              registrations that cannot work: a \"File\" that is missing, not\n"
    "                       a library, built for the other architecture or without\n"
    "                       \"DllGetClassObject\"; a writer whose encoder filter class is\n"
    "                       not registered or whose server file is missing; a category\n"
    "                       entry whose component key is gone; a component key in no\n"
    "                       category\n"
    "  --load               with --check: also create each component in a child process\n"
    "                       of the view's architecture, as a host does; a component that\n"
    "                       fails, crashes or hangs there is a problem\n"
    "  --timeout S          how long a component may take to be created (default: %lu s)\n"
    "  --view 32|64         the 32-bit or the 64-bit registry view (default: this\n"
    "                       program's own, the %d-bit one)\n"
    "  --json               the same information as one JSON document\n"
    "Each problem found by --check ends with \"; fix: \" and what mends it.\n"
    "Exit code: 0 success, 1 nothing matched or a problem found, 2 bad usage or\n"
    "its own module MoxEnc.mox cannot be loaded.\n";

// The three optional texts tell an option that was not given from one given with an empty value.
// The other members start with the behaviour of a command line without options.
struct Options {
    bool json = false;
    bool check = false;
    bool load = false;
    unsigned long timeout = kDefaultLoadTimeout;
    bool help = false;
    View view = OwnView();
    std::optional<std::string> category;
    std::optional<std::string> mediaFormat;
    std::optional<std::string> component;
};

// Compares without regard to letter case, by the rules of the user's locale. Names, keys and media
// formats are matched through it.
bool SameText(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// Takes the value of an option that needs one; `*i` moves onto it.
std::optional<std::string> OptionValue(const std::vector<std::string>& arguments, std::size_t* i,
                                       std::optional<std::string>& value) {
    const std::string& option = arguments[*i];
    // Both tests come before the index moves, so a complaint names the option itself. The next
    // argument is taken whatever it looks like: \"--category --json\" asks for a category called
    // \"--json\".
    if (*i + 1 == arguments.size())
        return option + " needs a value";
    // A filled value means that the option came before, so \"--view 32 --view 64\" is refused
    // instead of the last one winning.
    if (value)
        return option + " given twice";
    value = arguments[++*i];
    return std::nullopt;
}

// The value must be set, which a successful OptionValue() ensures. A wrong text leaves the view
// unchanged.
std::optional<std::string> ParseView(const std::optional<std::string>& value, View& view) {
    if (*value == "32")
        view = View::Bits32;
    else if (*value == "64")
        view = View::Bits64;
    else
        return "--view takes 32 or 64, not \"" + *value + "\"";
    return std::nullopt;
}

std::optional<std::string> ParseTimeout(const std::optional<std::string>& value,
                                        unsigned long& seconds) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(value->c_str(), &end, 10);
    // Each test catches what strtoul lets through: an empty text reads as 0, \"12s\" stops at the
    // \"s\", and \"-5\" wraps round to a huge number.
    if (value->empty() || *end != '\0' || (*value)[0] == '-' || parsed == 0 ||
        parsed > kLongestLoadTimeout)
        return "--timeout takes a number of seconds from 1 to " +
               std::to_string(kLongestLoadTimeout) + ", not \"" + *value + "\"";
    seconds = parsed;
    return std::nullopt;
}

// Returns the wrong argument's complaint, or nothing when the line is good.
// Every argument that begins with '-' is an option, up to a "--" after which
// the argument is a component.
std::optional<std::string> Parse(const std::vector<std::string>& arguments, Options& options) {
    bool optionsEnded = false;
    // The raw texts are kept apart from the parsed options so that OptionValue() can notice a
    // repetition. The timeout's text also shows below that the option was given at all, which the
    // default in Options would hide.
    std::optional<std::string> view;
    std::optional<std::string> timeout;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::optional<std::string> complaint;
        // An empty argument counts as a component, and \"/?\" is the one option that does not
        // begin with '-'.
        const bool isOption =
            !optionsEnded && !argument.empty() && (argument[0] == '-' || argument == "/?");
        if (!isOption) {
            // After the first \"--\" a second one arrives here too and is taken as the component's
            // name.
            if (options.component)
                return "unexpected argument \"" + argument + "\": one component at a time";
            options.component = argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--check") {
            options.check = true;
        } else if (argument == "--load") {
            options.load = true;
        } else if (argument == "--timeout") {
            complaint = OptionValue(arguments, &i, timeout);
            if (!complaint)
                complaint = ParseTimeout(timeout, options.timeout);
        } else if (argument == "--help" || argument == "-h" || argument == "/?") {
            options.help = true;
        } else if (argument == "--category") {
            complaint = OptionValue(arguments, &i, options.category);
        } else if (argument == "--media-format") {
            complaint = OptionValue(arguments, &i, options.mediaFormat);
        } else if (argument == "--view") {
            complaint = OptionValue(arguments, &i, view);
            if (!complaint)
                complaint = ParseView(view, options.view);
        } else {
            return "unknown option " + argument;
        }
        if (complaint)
            return complaint;
    }
    // Combinations are judged after the loop, so the order of the options does not matter:
    // \"--load --check\" is as good as \"--check --load\". They are judged for a line with --help
    // as well.
    if (options.check && (options.component || options.category || options.mediaFormat))
        return "--check takes no component and no filter";
    if (options.component && (options.category || options.mediaFormat))
        return "a component argument takes no filter";
    if (options.load && !options.check)
        return "--load goes with --check";
    if (timeout && !options.load)
        return "--timeout goes with --load";
    return std::nullopt;
}

// --- Output: aligned text or JSON -------------------------------------------------

// Texts of the registry are ANSI; JSON wants UTF-8.
std::string Utf8(const std::string& ansi) {
    // The conversion below fails for a length of zero, so an empty text is returned as it is.
    if (ansi.empty())
        return ansi;
    // Each conversion runs twice, first to learn the length and then to fill the buffer. The
    // lengths are passed explicitly, so no terminating zero is counted or written into the result.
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

// Writes two lower-case digits for each byte, the high half first: the bytes 0x0A and 0xFF give
// \"0aff\".
std::string Hex(const std::vector<unsigned char>& data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : data) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

// Words in place of an unusable text are in parentheses, and a missing one is a dash, so a table
// cell is filled in these cases too. Only a readable text needs Printable(), as the other results
// are built here.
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

// A missing, a wrongly typed and an overlong text all become null. JsonDetail() adds the name of
// the state, so that a reader can tell them apart.
std::string JsonText(const Text& text) {
    return text.state == Text::State::Ok ? Json(text.value) : "null";
}

// These words are part of the JSON output, and CheckFile() puts them into its message about the
// \"File\" value. Changing one changes what a reader of either sees.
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

// A name that the ANSI code page cannot represent is listed with this word:
// it has no ANSI text to show, and no ANSI call can open it.
constexpr const char* kNotAnsiName = "(not an ANSI name)";

std::string NameShown(const EntryName& name) {
    return name.ansi ? Printable(name.text) : kNotAnsiName;
}

std::string JsonName(const EntryName& name) { return name.ansi ? Json(name.text) : "null"; }

// A key that parsed as a GUID is shown in the form GuidText() gives it, not as it is spelled in
// the registry. Another name is shown with a note, since a component key ought to be a GUID.
std::string KeyShown(const KeyName& key) {
    if (!key.ansi)
        return kNotAnsiName;
    return key.guid ? GuidText(*key.guid) : Printable(key.text) + " (not a GUID)";
}

// Gives the name as the registry spells it, while JsonGuid() gives the parsed identifier or null.
// JSON output carries both, so a malformed key can still be seen.
std::string JsonKey(const KeyName& key) { return key.ansi ? Json(key.text) : "null"; }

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

// Stops at the first zero byte or, when there is none, at the end of the data, so a value stored
// without a terminator is handled. The bytes \"ab\", zero, \"cd\" give \"ab\".
std::string TextOf(const std::vector<unsigned char>& data) {
    const auto end = std::find(data.begin(), data.end(), 0);
    return std::string(data.begin(), end);
}

// The type alone is not enough: DwordOf() copies four bytes, so the data must be exactly that
// long. A value of DWORD type with two bytes of data is shown in hexadecimal instead.
bool IsDword(const Value& value) {
    return value.type == VLVALUETYPE_DWORD && value.data.size() == sizeof(DWORD);
}

// Call it only after IsDword() has said yes. The bytes 10 27 00 00 give 10000, as the platform
// stores the low byte first.
DWORD DwordOf(const Value& value) {
    DWORD number = 0;
    std::memcpy(&number, value.data.data(), sizeof number);
    return number;
}

// The tests go from the name to the state to the data, because the data is worth showing only when
// the first two are in order. What is neither a proper DWORD nor a string comes out in
// hexadecimal.
std::string ValueShown(const Value& value) {
    if (!value.ansiName)
        return "(not read)";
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

// A DWORD becomes a JSON number, while strings and hexadecimal data both become JSON strings, so a
// reader needs \"type\" to tell \"0aff\" the text from the two bytes. Empty binary data is an
// empty string here, not the word that ValueShown() uses.
std::string JsonValue(const Value& value) {
    std::string out = "{\"name\": " + JsonName({value.name, value.ansiName}) + ", \"type\": \"" +
                      TypeName(value.type) + "\", \"size\": " + std::to_string(value.size) +
                      ", \"value\": ";
    if (value.state != Value::State::Ok)
        out += "null";
    else if (IsDword(value))
        out += std::to_string(DwordOf(value));
    else if (value.type == VLVALUETYPE_STRING)
        out += Json(TextOf(value.data));
    else
        out += Json(Hex(value.data));
    // The name is tested first, so a value whose name is not ANSI is reported as such whatever its
    // own state says.
    const char* state = !value.ansiName                        ? "not-ansi-name"
                        : value.state == Value::State::Ok      ? "ok"
                        : value.state == Value::State::TooLong ? "too-long"
                                                               : "unreadable";
    return out + ", \"state\": \"" + state + "\"}";
}

// Quotes and escapes each item itself, unlike JsonArray() below.
std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + Json(items[i]);
    return out + "]";
}

std::string JsonList(const std::vector<EntryName>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + JsonName(items[i]);
    return out + "]";
}

// The callback must return finished JSON, as its result is inserted without quoting or escaping.
// An empty list gives \"[]\".
template <typename T, typename F> std::string JsonArray(const std::vector<T>& items, F element) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + element(items[i]);
    return out + "]";
}

// Rows of text columns, printed with every column as wide as its widest cell.
void PrintTable(std::FILE* out, const std::vector<std::vector<std::string>>& rows,
                const char* indent) {
    // Rows may differ in length, as those of SummaryRow() do with three or four cells. The list of
    // widths grows to the longest row seen, and a new column starts at width 0. Widths count
    // bytes.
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
            // Two spaces separate the columns: in a column 8 wide, a cell of 5 is followed by 3 +
            // 2 spaces. The last cell of a row gets none, so lines do not end in blanks.
            if (column + 1 < row.size())
                line += std::string(widths[column] - row[column].size() + 2, ' ');
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

// --- Listing ----------------------------------------------------------------------

const Component* FindComponent(const Registry& registry, const KeyName& key) {
    // A key without ANSI text has nothing to compare, so it finds no component. Otherwise the
    // first match is returned as a pointer into the registry's own list, valid as long as that
    // list is unchanged.
    if (!key.ansi)
        return nullptr;
    for (const Component& component : registry.components)
        if (component.key.ansi && SameText(component.key.text, key.text))
            return &component;
    return nullptr;
}

// Without a filter everything passes, even a null component, so category entries whose component
// key is gone stay in the listing. With a filter they drop out, as does a component whose format
// could not be read.
bool MediaFormatMatches(const Component* component, const Options& options) {
    if (!options.mediaFormat)
        return true;
    return component && component->mediaFormat.state == Text::State::Ok &&
           SameText(component->mediaFormat.value, *options.mediaFormat);
}

// At least one of the two pointers must be set, since the row builders fall back on the component
// when there is no entry. Both borrow from the Registry.
struct ListedEntry {
    const CategoryEntry* entry = nullptr; // null for a component in no category
    const Component* component = nullptr; // null when the component key is gone
};

struct ListedCategory {
    EntryName name;
    std::vector<ListedEntry> entries;
};

std::vector<ListedCategory> Listing(const Registry& registry, const Options& options) {
    std::vector<ListedCategory> listed;
    for (const Category& category : registry.categories) {
        // A category whose name is not ANSI cannot equal a name typed on the command line, so a
        // category filter leaves it out.
        if (options.category &&
            !(category.name.ansi && SameText(category.name.text, *options.category)))
            continue;
        ListedCategory shown{category.name, {}};
        for (const CategoryEntry& entry : category.entries) {
            const Component* component = FindComponent(registry, entry.component);
            if (MediaFormatMatches(component, options))
                shown.entries.push_back({&entry, component});
        }
        // Without a format filter an empty category is listed with a count of 0. With one, a
        // category that has no matching entry is left out, which keeps the output to what was
        // asked for.
        if (!shown.entries.empty() || !options.mediaFormat)
            listed.push_back(std::move(shown));
    }
    return listed;
}

std::vector<const Component*> Uncategorised(const Registry& registry, const Options& options) {
    std::vector<const Component*> components;
    // A component in no category cannot belong to the one asked for.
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
    // The component's own name is preferred, and the copy in the category entry stands in when the
    // component is gone or its name is unreadable. A component in no category has no entry, so its
    // name is shown whatever its state.
    const Text& name = component && component->friendlyName.state == Text::State::Ok
                           ? component->friendlyName
                           : (listed.entry ? listed.entry->friendlyName : component->friendlyName);
    if (!key.ansi)
        return {Shown(name), KeyShown(key), "(not read)"};
    // This must come before the last return, which reads the component. The shorter row puts its
    // note where the media format would be.
    if (!component)
        return {Shown(name), KeyShown(key), "(component key missing)"};
    return {Shown(name), KeyShown(key), Shown(component->mediaFormat), Shown(component->className)};
}

std::string JsonSummary(const ListedEntry& listed) {
    const KeyName& key = listed.entry ? listed.entry->component : listed.component->key;
    const Component* component = listed.component;
    std::string out = "{\"key\": " + JsonKey(key) + ", \"guid\": " + JsonGuid(key);
    out += ", \"componentKey\": ";
    out += component ? "true" : "false";
    // As long as the component key exists its own name is reported, as null when unreadable. The
    // entry's name is used when the key is gone, which \"componentKey\" tells the reader.
    const Text& name = component ? component->friendlyName : listed.entry->friendlyName;
    out += ", \"friendlyName\": " + JsonText(name);
    out += ", \"mediaFormat\": " + (component ? JsonText(component->mediaFormat) : "null");
    out += ", \"className\": " + (component ? JsonText(component->className) : "null");
    return out + "}";
}

// Names the categories that exist, for a user who asked for another.
std::string CategoriesThere(const Registry& registry) {
    if (registry.categories.empty())
        return "there is no category";
    std::string names;
    for (const Category& category : registry.categories)
        names += (names.empty() ? "" : ", ") + NameShown(category.name);
    return "categories: " + names;
}

int List(const Registry& registry, const Options& options, std::FILE* out, std::FILE* err) {
    const std::vector<ListedCategory> categories = Listing(registry, options);
    const std::vector<const Component*> uncategorised = Uncategorised(registry, options);
    // Counts rows, so a component in two categories counts twice. The exit code rests on this
    // number for both output forms, and so it is worked out before either is printed.
    std::size_t shown = uncategorised.size();
    for (const ListedCategory& category : categories)
        shown += category.entries.size();
    if (options.json) {
        std::fprintf(
            out, "{\"view\": %d, \"categories\": %s, \"uncategorised\": %s}\n", Bits(options.view),
            JsonArray(categories,
                      [](const ListedCategory& category) {
                          return "{\"name\": " + JsonName(category.name) +
                                 ", \"components\": " + JsonArray(category.entries, JsonSummary) +
                                 "}";
                      })
                .c_str(),
            JsonArray(uncategorised, [](const Component* component) {
                // The null entry makes JsonSummary() take the key from the component, so both
                // lists share one element format.
                return JsonSummary({nullptr, component});
            }).c_str());
    } else {
        for (const ListedCategory& category : categories) {
            std::fprintf(out, "%s (%zu)\n", NameShown(category.name).c_str(),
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
        // An empty category still prints its heading with a count of 0, so this line may follow
        // headings.
        if (shown == 0)
            std::fprintf(out, "No component matched.\n");
    }
    // The complaint goes to the error stream, which leaves a JSON document on the output stream
    // intact. The user's text passes through Printable() before it reaches the terminal.
    if (options.category && categories.empty())
        std::fprintf(err, "VLRegView: no category \"%s\" in the %d-bit view; %s\n",
                     Printable(*options.category).c_str(), Bits(options.view),
                     CategoriesThere(registry).c_str());
    return shown == 0 ? kNothingOrProblem : kSuccess;
}

// --- One component in detail ------------------------------------------------------

std::vector<Component> Matching(const Registry& registry, const std::string& argument) {
    // Copies are returned because Show() has ReadDetails() work on them, while the registry itself
    // is constant.
    std::vector<Component> found;
    // The argument is also read as a GUID, so a component is found by its identifier even when the
    // key is spelled differently. The three tests are alternatives, and a friendly name shared by
    // two components finds both.
    const KeyName wanted = NameKey(argument);
    for (const Component& component : registry.components) {
        const bool byGuid =
            wanted.guid && component.key.guid && IsEqualGUID(*wanted.guid, *component.key.guid);
        const bool byName = component.friendlyName.state == Text::State::Ok &&
                            SameText(component.friendlyName.value, argument);
        const bool byKey = component.key.ansi && SameText(component.key.text, argument);
        if (byGuid || byName || byKey)
            found.push_back(component);
    }
    return found;
}

std::string ClientsShown(const std::vector<EntryName>& clients) {
    if (clients.empty())
        return "-";
    std::string out;
    for (const EntryName& client : clients)
        out += (out.empty() ? "" : ", ") + NameShown(client);
    return out;
}

// The cases go from the name to the parsed identifier to the reasons why there is none. A text of
// 10 bytes that is no identifier gives \"(not an identifier: string, 10 bytes)\".
std::string MappingShown(const ObjectIdMapping& mapping) {
    if (!mapping.objectName.ansi)
        return "(not read)";
    if (mapping.id)
        return GuidText(*mapping.id);
    if (mapping.raw.state == Value::State::TooLong)
        return "(not an identifier: " + std::to_string(mapping.raw.size) + " bytes)";
    return std::string("(not an identifier: ") + TypeName(mapping.raw.type) + ", " +
           std::to_string(mapping.raw.size) + " bytes)";
}

// Expects a component that ReadDetails() has already worked on, as Show() arranges. Each section
// is a table of its own, so a long property name does not widen the columns of the others.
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
        rows.push_back(
            {NameShown({value.name, value.ansiName}), TypeName(value.type), ValueShown(value)});
    PrintTable(out, rows, "    ");
    std::fprintf(out, "  Object identifiers (%zu)\n", component.objectIds.size());
    // The rows are reused from section to section and must be emptied first, or the properties
    // would be printed again here.
    rows.clear();
    for (const ObjectIdMapping& mapping : component.objectIds)
        rows.push_back({mapping.perUser ? "user" : "machine", NameShown(mapping.objectName),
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
    std::string out = "{\"key\": " + JsonKey(component.key) +
                      ", \"guid\": " + JsonGuid(component.key) +
                      ", \"friendlyName\": " + JsonText(component.friendlyName) +
                      ", \"file\": " + JsonText(component.file) +
                      ", \"mediaFormat\": " + JsonText(component.mediaFormat) +
                      ", \"className\": " + JsonText(component.className);
    // The texts above are null whenever they are unusable; this object says why, one state for
    // each of the four.
    out += ", \"states\": {\"friendlyName\": \"" +
           std::string(TextStateName(component.friendlyName)) + "\", \"file\": \"" +
           TextStateName(component.file) + "\", \"mediaFormat\": \"" +
           TextStateName(component.mediaFormat) + "\", \"className\": \"" +
           TextStateName(component.className) + "\"}";
    out += ", \"categories\": " + JsonList(component.categories);
    out += ", \"properties\": " + JsonArray(component.properties, JsonValue);
    // An entry whose data is no identifier keeps its place with a null id, so the length of the
    // list equals the count that PrintDetail() shows.
    out += ", \"objectIds\": " + JsonArray(component.objectIds, [](const ObjectIdMapping& mapping) {
               return std::string("{\"map\": \"") + (mapping.perUser ? "user" : "machine") +
                      "\", \"name\": " + JsonName(mapping.objectName) +
                      ", \"id\": " + (mapping.id ? Json(GuidText(*mapping.id)) : "null") + "}";
           });
    out += ", \"objects\": " + JsonArray(component.objects, [](const ObjectSettings& object) {
               return "{\"key\": " + JsonKey(object.object) +
                      ", \"id\": " + JsonGuid(object.object) +
                      ", \"name\": " + (object.name ? Json(*object.name) : "null") +
                      ", \"machineClients\": " + JsonList(object.machineClients) +
                      ", \"userClients\": " + JsonList(object.userClients) +
                      ", \"defaultSettings\": " + (object.defaultSettings ? "true" : "false") + "}";
           });
    return out + "}";
}

int Show(const ViewRoots& roots, const Registry& registry, const Options& options, std::FILE* out,
         std::FILE* err) {
    std::vector<Component> found = Matching(registry, *options.component);
    // Details are read just for the components that matched, through the same roots as the
    // registry. This has to happen before either form of output.
    for (Component& component : found)
        ReadDetails(roots, component);
    if (options.json) {
        std::fprintf(out, "{\"view\": %d, \"components\": %s}\n", Bits(options.view),
                     JsonArray(found, JsonDetail).c_str());
    } else {
        for (const Component& component : found)
            PrintDetail(component, out);
    }
    // JSON output has its empty array by now, and the message goes to the error stream in both
    // forms.
    if (found.empty()) {
        std::fprintf(err, "VLRegView: no component matches \"%s\"\n",
                     Printable(*options.component).c_str());
        return kNothingOrProblem;
    }
    return kSuccess;
}

// --- Check ------------------------------------------------------------------------

struct Problem {
    // A fixed word that reaches the JSON output. HasComponentProblem() compares it with
    // \"no-category\", so that spelling must stay the same in both places.
    std::string kind;
    KeyName component; // the component key's name, or the category entry's
    // Never null: it points at a text in the Registry or at kNoText, and the output code
    // dereferences it without a test.
    const Text* friendlyName;
    // Empty for a problem of the component itself and the category's name for a problem of a
    // category entry. HasComponentProblem() relies on this difference.
    std::string category;
    std::string detail;
};

// A host plug-in module imports the host's core library; the host creates its
// components through the factories the module announces, so such a library
// needs no class-object export.
constexpr const char* kHostCoreLibrary = "MoxCore.mox";

std::string ViewName(View view) { return "the " + std::to_string(Bits(view)) + "-bit view"; }

// Why a library file cannot serve the view, or nothing when it can.
std::optional<std::string> ImageProblem(const PeImage& image, View view, const std::string& path) {
    // Compares the machine type and nothing else. The callers deal with a missing file and a file
    // that is no library first, because the machine type is 0 for those and would give a
    // misleading message.
    if (image.Machine() == Machine(view))
        return std::nullopt;
    return path + " is built for " + MachineName(image.Machine()) + "; " + ViewName(view) +
           " loads " + MachineName(Machine(view));
}

// A file name without a folder is found as the loader finds it.
std::string Located(const std::string& path) {
    // A path with a folder needs no search and is returned as it stands.
    if (path.find_first_of("\\/") != std::string::npos)
        return path;
    char found[MAX_PATH] = {};
    const DWORD length = SearchPathA(nullptr, path.c_str(), nullptr, MAX_PATH, found, nullptr);
    // When the buffer is too small, SearchPathA returns the size it needs, so a length of MAX_PATH
    // or more means that nothing was stored. A name that is not found is returned unchanged, and
    // the caller's message can then name it.
    return length > 0 && length < MAX_PATH ? found : path;
}

// A writer component, as self-registration describes one: a component of a
// host plug-in module with a media format. Its encoder filter is the COM
// class registered under the component's own GUID.
bool IsWriter(const Component& component, const PeImage& file) {
    // A file that is not a readable image imports nothing, so it does not count as a writer's.
    return component.mediaFormat.state == Text::State::Ok && !component.mediaFormat.value.empty() &&
           file.Imports(kHostCoreLibrary);
}

// Each problem's detail names the cause, then "; fix: " and what mends it:
// the command with the view's own regsvr32 or reg flag, or "restore the file"
// where registering again cannot help.

// The regsvr32 that registers into the view: on a 64-bit system the 32-bit
// one lives in the system's 32-bit folder.
std::string Regsvr32(View view) {
    char folder[MAX_PATH] = {};
    // On a 32-bit system there is no separate 32-bit folder and this call returns 0, which leads
    // to the ordinary system folder below. On a 64-bit system the 32-bit view typically gets the
    // regsvr32.exe in SysWOW64.
    UINT length = view == View::Bits32 ? GetSystemWow64DirectoryA(folder, MAX_PATH) : 0;
    if (length == 0 || length >= MAX_PATH)
        length = GetSystemDirectoryA(folder, MAX_PATH);
    // Without a folder the bare program name is still a usable command, as the command line
    // searches for it.
    if (length == 0 || length >= MAX_PATH)
        return "regsvr32.exe";
    return std::string(folder, length) + "\\regsvr32.exe";
}

// Makes reg.exe work on the named view, whichever architecture of reg.exe the user happens to
// start.
std::string RegFlag(View view) { return "/reg:" + std::to_string(Bits(view)); }

std::string FileName(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The remedies begin with \"; fix: \" because they are appended straight to a cause, as in \"x is
// missing; fix: restore the file\".
constexpr const char* kRestore = "; fix: restore the file";

// Registering the library again writes its components' keys and entries anew.
std::string RegisterAgain(View view, const std::string& library) {
    // The library is inserted as given, so a path must come quoted, as LibraryOf() provides it, or
    // a blank in it would split the command.
    return "; fix: register the library that serves the component again: " + Regsvr32(view) + " " +
           library;
}

// A blank for the user to fill in, for use where the registration does not tell which library to
// register. It stays unquoted, as it is no real path.
constexpr const char* kUnknownLibrary = "<its library>";

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A library of the other architecture: the view needs the build of its own.
std::string RegisterOwnBuild(View view, const std::string& path) {
    // The registered path holds the wrong build, so just its file name is kept, and the user has
    // to supply the folder of the right one.
    return "; fix: register the " + MachineName(Machine(view)) + " build of " + FileName(path) +
           ": " + Regsvr32(view) + " <that build's folder>\\" + FileName(path);
}

std::string RegDelete(View view, const std::string& commandPath) {
    // The path is quoted because the registry path contains blanks, as in \"Component Installed\".
    // With /f the command deletes without asking.
    return "reg delete " + Quoted(commandPath) + " " + RegFlag(view) + " /f";
}

std::string RemoveKey(View view, const std::string& commandPath) {
    return "; fix: remove it: " + RegDelete(view, commandPath);
}

// Used for keys whose names have no ANSI text, for which no \"reg delete\" command can be
// composed.
constexpr const char* kRemoveUnnamed =
    "; fix: remove it with a registry editor (no ANSI command can name it)";

// The component's key must be a GUID, as it is dereferenced at once; CheckFile() tests that before
// the call. At most one problem is added, since each finding but the last returns straight away.
void CheckEncoderFilter(const ViewRoots& roots, const Component& component,
                        std::vector<Problem>& problems) {
    const View view = roots.GetView();
    const std::string filterClass = "encoder filter class " + GuidText(*component.key.guid);
    const std::string registerServer =
        "; fix: register the encoder filter's server: " + Regsvr32(view) + " <its server>";
    // Returns nothing, so \"return report(...)\" both records the problem and ends the check.
    const auto report = [&](const std::string& detail) {
        problems.push_back(
            {"encoder-filter-missing", component.key, &component.friendlyName, "", detail});
    };
    const Text server = ReadClassServer(roots, *component.key.guid);
    // An unregistered class is told apart from one whose server value exists but cannot be used.
    // Both need the server registered again, but the cause named to the user differs.
    if (server.state == Text::State::Missing)
        return report(filterClass + " is not registered in " + ViewName(view) + registerServer);
    if (server.state != Text::State::Ok || server.value.empty())
        return report(filterClass + ": its InprocServer32 value is " +
                      (server.state == Text::State::Ok ? "empty" : "no usable text") +
                      registerServer);
    // The server may be registered by its bare file name, so it is located first; PeImage then
    // opens that path, and the messages name it too.
    const std::string path = Located(server.value);
    const PeImage image(path);
    if (image.GetState() == PeImage::State::Missing)
        return report(filterClass + ": its server " + path + " is missing" + kRestore);
    if (image.GetState() == PeImage::State::NotImage)
        return report(filterClass + ": its server " + path + " is not a library" + kRestore);
    if (const std::optional<std::string> wrong = ImageProblem(image, view, path))
        report(filterClass + ": its server " + *wrong + RegisterOwnBuild(view, path));
}

// Goes from the \"File\" value to the file, its architecture and its exports, and stops at the
// first failure, because each test depends on those before it. The encoder filter is looked at
// once the component's own library has passed them all.
void CheckFile(const ViewRoots& roots, const Component& component, std::vector<Problem>& problems) {
    const View view = roots.GetView();
    const auto report = [&](const char* kind, const std::string& detail) {
        problems.push_back({kind, component.key, &component.friendlyName, "", detail});
    };
    // An empty text is readable and so has the state Ok; it needs its own word, while the other
    // states are named by TextStateName(), as in \"\"File\" is too-long\".
    if (component.file.state != Text::State::Ok || component.file.value.empty())
        return report("file-value", std::string("\"File\" is ") +
                                        (component.file.state == Text::State::Ok
                                             ? "empty"
                                             : TextStateName(component.file)) +
                                        RegisterAgain(view, kUnknownLibrary));
    const std::string& path = component.file.value;
    const PeImage file(path);
    if (file.GetState() == PeImage::State::Missing)
        return report("file-missing", path + " is missing" + kRestore);
    if (file.GetState() == PeImage::State::NotImage)
        return report("file-not-loadable", path + " is not a Windows library" + kRestore);
    if (const std::optional<std::string> wrong = ImageProblem(file, view, path))
        return report("file-wrong-architecture", *wrong + RegisterOwnBuild(view, path));
    // One of the two is enough: a COM library exports the function, and a host plug-in module
    // imports the core library. The complaint is made when both are absent.
    if (!file.Exports("DllGetClassObject") && !file.Imports(kHostCoreLibrary))
        return report("no-class-object-export", path + " exports no \"DllGetClassObject\"" +
                                                    RegisterAgain(view, kUnknownLibrary));
    // The filter's class is looked up under the component's GUID, so a key that is no GUID has
    // nothing to look up.
    if (component.key.guid && IsWriter(component, file))
        CheckEncoderFilter(roots, component, problems);
}

// The library to name when registering a component again: its "File" when
// that is a usable text.
std::string LibraryOf(const Component& component) {
    // A known path is quoted for the command line, and otherwise the user is shown a blank to fill
    // in.
    return component.file.state == Text::State::Ok && !component.file.value.empty()
               ? Quoted(component.file.value)
               : kUnknownLibrary;
}

// Stands for the friendly name of keys that have no ANSI name. It lives as long as the program, so
// a Problem may keep a pointer to it.
const Text kNoText;

void CheckComponents(const ViewRoots& roots, const Registry& registry,
                     std::vector<Problem>& problems) {
    const View view = roots.GetView();
    for (const Component& component : registry.components) {
        if (!component.key.ansi) {
            problems.push_back({"not-a-guid", component.key, &kNoText, "",
                                std::string("component key, not an ANSI name") + kRemoveUnnamed});
            // No ANSI call can open such a key, so the remaining checks would have nothing to work
            // with.
            continue;
        }
        // A name that is no GUID does not end the checks, because its values can still be read.
        // One component can thus bring up to three problems: its name, its file and its missing
        // category.
        if (!component.key.guid)
            problems.push_back(
                {"not-a-guid", component.key, &component.friendlyName, "",
                 "component key" + RemoveKey(view, ComponentKeyCommandPath(component.key))});
        CheckFile(roots, component, problems);
        if (component.categories.empty())
            problems.push_back({"no-category", component.key, &component.friendlyName, "",
                                "in no category" + RegisterAgain(view, LibraryOf(component))});
    }
}

void CheckCategoryEntries(const ViewRoots& roots, const Registry& registry,
                          std::vector<Problem>& problems) {
    const View view = roots.GetView();
    for (const Category& category : registry.categories)
        for (const CategoryEntry& entry : category.entries) {
            const std::string& in = category.name.text;
            if (!entry.component.ansi) {
                problems.push_back(
                    {"not-a-guid", entry.component, &kNoText, in,
                     std::string("category entry, not an ANSI name") + kRemoveUnnamed});
                continue;
            }
            // Built after the test above, since a name without ANSI text cannot be part of a
            // command. Both remedies below use it.
            const std::string entryPath = CategoryEntryCommandPath(in, entry.component);
            if (!entry.component.guid)
                problems.push_back({"not-a-guid", entry.component, &entry.friendlyName, in,
                                    "category entry" + RemoveKey(view, entryPath)});
            // Independent of the test before it, so one entry can be reported twice. Two remedies
            // are offered because the registry does not show whether the component was lost or
            // removed on purpose.
            if (!entry.componentKeyExists)
                problems.push_back(
                    {"component-key-gone", entry.component, &entry.friendlyName, in,
                     "the category entry has no component key" +
                         RegisterAgain(view, kUnknownLibrary) +
                         "; or, for a component removed for good, remove the entry: " +
                         RegDelete(view, entryPath)});
        }
}

// Components come before category entries, and the output keeps that order. CheckLoading() has to
// run after this, as it skips the components found faulty here.
std::vector<Problem> Check(const ViewRoots& roots, const Registry& registry) {
    std::vector<Problem> problems;
    CheckComponents(roots, registry, problems);
    CheckCategoryEntries(roots, registry, problems);
    return problems;
}

// The component as the check's text names it: its key and friendly name.
std::string WhereShown(const Problem& problem) {
    // Puts the parts together as \"key (friendly name) in category\", leaving out a name that
    // cannot be read and an empty category.
    std::string where = KeyShown(problem.component);
    if (problem.friendlyName->state == Text::State::Ok)
        where += " (" + Printable(problem.friendlyName->value) + ")";
    if (!problem.category.empty())
        where += " in " + Printable(problem.category);
    return where;
}

// Whether the checks above found the component unusable already.
bool HasComponentProblem(const std::vector<Problem>& problems, const Component& component) {
    return std::any_of(problems.begin(), problems.end(), [&](const Problem& problem) {
        // A component in no category can still be created, so that problem does not count, and
        // neither does one that belongs to a category entry. A faulty file, encoder filter or key
        // does.
        return problem.kind != "no-category" && problem.category.empty() &&
               problem.component.ansi && SameText(problem.component.text, component.key.text);
    });
}

// Creates each component that passed the checks in a child process of the
// view's architecture.
void CheckLoading(const ViewRoots& roots, const Registry& registry, const LoadLimits& limits,
                  std::vector<Problem>& problems) {
    for (const Component& component : registry.components) {
        // A wait of 0 ms just asks whether the event is set. The request to stop is noticed here
        // between two components, and the problems found so far are kept.
        if (limits.cancel && WaitForSingleObject(limits.cancel, 0) == WAIT_OBJECT_0)
            return;
        // Creating a component takes its GUID. Those with a problem are left out, as the failure
        // would be reported a second time; what remains has a \"File\" value that passed
        // CheckFile().
        if (!component.key.guid || HasComponentProblem(problems, component))
            continue;
        const PeImage file(component.file.value);
        const LoadRequest request{
            *component.key.guid, IsWriter(component, file), component.file.value,
            component.className.state == Text::State::Ok ? component.className.value : ""};
        // This is the overload that takes a single request, not a call of this function itself. An
        // empty result means that there is nothing to report for the component.
        if (std::optional<LoadProblem> found = CheckLoading(roots.GetView(), request, limits))
            problems.push_back(
                {found->kind, component.key, &component.friendlyName, "", found->detail});
    }
}

int RunCheck(const ViewRoots& roots, const Registry& registry, const Options& options,
             std::FILE* out) {
    std::vector<Problem> problems = Check(roots, registry);
    // The second member is the cancel event; the command line has none, so the loop runs through
    // every component.
    if (options.load)
        CheckLoading(roots, registry, LoadLimits{options.timeout, nullptr}, problems);
    if (options.json) {
        // The count takes in all components of the registry, including those that were reported
        // early and not examined further.
        std::fprintf(out, "{\"view\": %d, \"components\": %zu, \"problems\": %s}\n",
                     Bits(options.view), registry.components.size(),
                     JsonArray(problems, [](const Problem& problem) {
                         return "{\"kind\": " + Json(problem.kind) +
                                ", \"component\": " + JsonKey(problem.component) +
                                ", \"friendlyName\": " + JsonText(*problem.friendlyName) +
                                ", \"category\": " +
                                (problem.category.empty() ? "null" : Json(problem.category)) +
                                ", \"detail\": " + Json(problem.detail) + "}";
                     }).c_str());
    } else {
        std::vector<std::vector<std::string>> rows;
        for (const Problem& problem : problems)
            rows.push_back({problem.kind, WhereShown(problem), Printable(problem.detail)});
        PrintTable(out, rows, "");
        std::fprintf(out, "%zu component(s) checked in %s, %zu problem(s)\n",
                     registry.components.size(), ViewName(options.view).c_str(), problems.size());
    }
    // A problem of any kind gives exit code 1, even one that leaves the component usable, such as
    // a missing category.
    return problems.empty() ? kSuccess : kNothingOrProblem;
}

} // namespace

// These functions hand the texts of the unnamed namespace to other source files, so that a second
// front end shows the same words as the command line.
std::string ShownText(const Text& text) { return Shown(text); }
std::string ShownName(const EntryName& name) { return NameShown(name); }
std::string ShownKey(const KeyName& key) { return KeyShown(key); }
std::string ShownType(tagVLVALUETYPE type) { return TypeName(type); }
std::string ShownValue(const Value& value) { return ValueShown(value); }
std::string ShownMapping(const ObjectIdMapping& mapping) { return MappingShown(mapping); }
std::string ShownClients(const std::vector<EntryName>& clients) { return ClientsShown(clients); }

// Runs the checks of --check for a caller that shows the results itself. A null `load` leaves out
// the creation of components; otherwise its limits apply, including the cancel event.
std::vector<CheckedProblem> CheckRegistry(const ViewRoots& roots, const Registry& registry,
                                          const LoadLimits* load) {
    std::vector<Problem> problems = Check(roots, registry);
    if (load)
        CheckLoading(roots, registry, *load, problems);
    std::vector<CheckedProblem> checked;
    for (const Problem& problem : problems) {
        // A copy without the category goes to WhereShown(), which would otherwise append \" in
        // ...\"; the category is passed on as a field of its own.
        Problem named = problem;
        named.category.clear();
        checked.push_back({problem.kind, WhereShown(named), Printable(problem.category),
                           Printable(problem.detail)});
    }
    return checked;
}

int Run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    Options options;
    // Arguments are judged before anything else, so a bad line is refused even when it also asks
    // for help, and the registry is not read for it.
    if (const std::optional<std::string> complaint = Parse(arguments, options)) {
        std::fprintf(err, "VLRegView: %s (see VLRegView --help)\n", Printable(*complaint).c_str());
        return kBadUsage;
    }
    if (options.help) {
        std::fprintf(out, kUsage, kDefaultLoadTimeout, Bits(OwnView()));
        return kSuccess;
    }
    // The roots stay open to the functions below because Show() and RunCheck() read further keys
    // through them, from the same view as the registry.
    const ViewRoots roots(options.view);
    const Registry registry = ReadRegistry(roots);
    // The order of these branches decides nothing, as Parse() has refused --check together with a
    // component. List() is what remains, with or without filters.
    if (options.check)
        return RunCheck(roots, registry, options, out);
    if (options.component)
        return Show(roots, registry, options, out, err);
    return List(registry, options, out, err);
}

} // namespace velora::regview
