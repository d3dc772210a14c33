#include "Shown.h"

#include "GuidText.h"
#include "ValueData.h"

#include <algorithm>

namespace velora::regview {
namespace {

// A name that the ANSI code page cannot represent is listed with this word:
// it has no ANSI text to show, and no ANSI call can open it.
constexpr const char* kNotAnsiName = "(not an ANSI name)";

} // namespace

std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

std::string ShownText(const Text& text) {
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

std::string ShownName(const EntryName& name) {
    return name.ansi ? Printable(name.text) : kNotAnsiName;
}

std::string ShownKey(const KeyName& key) {
    if (!key.ansi)
        return kNotAnsiName;
    return key.guid ? GuidText(*key.guid) : Printable(key.text) + " (not a GUID)";
}

const char* ShownType(tagVLVALUETYPE type) {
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

std::string ShownValue(const Value& value) {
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

std::string ShownMapping(const ObjectIdMapping& mapping) {
    if (!mapping.objectName.ansi)
        return "(not read)";
    if (mapping.id)
        return GuidText(*mapping.id);
    if (mapping.raw.state == Value::State::TooLong)
        return "(not an identifier: " + std::to_string(mapping.raw.size) + " bytes)";
    return std::string("(not an identifier: ") + ShownType(mapping.raw.type) + ", " +
           std::to_string(mapping.raw.size) + " bytes)";
}

std::string ShownClients(const std::vector<EntryName>& clients) {
    if (clients.empty())
        return "-";
    std::string out;
    for (const EntryName& client : clients)
        out += (out.empty() ? "" : ", ") + ShownName(client);
    return out;
}

std::string Counted(std::size_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string ViewName(View view) { return "the " + std::to_string(Bits(view)) + "-bit view"; }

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

} // namespace velora::regview
