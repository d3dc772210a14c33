#include "Json.h"

#include "GuidText.h"
#include "Shown.h"
#include "ValueData.h"

#include <cstdio>

namespace velora::regview {
namespace {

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

} // namespace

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

std::string JsonText(const Text& text) {
    return text.state == Text::State::Ok ? Json(text.value) : "null";
}

std::string JsonName(const EntryName& name) { return name.ansi ? Json(name.text) : "null"; }

std::string JsonKey(const KeyName& key) { return key.ansi ? Json(key.text) : "null"; }

std::string JsonGuid(const KeyName& key) { return JsonGuid(key.guid); }

std::string JsonGuid(const std::optional<GUID>& guid) {
    return guid ? Json(GuidText(*guid)) : "null";
}

std::string JsonValue(const Value& value) {
    std::string out = "{\"name\": " + JsonName({value.name, value.ansiName}) + ", \"type\": \"" +
                      ShownType(value.type) + "\", \"size\": " + std::to_string(value.size) +
                      ", \"value\": ";
    if (value.state != Value::State::Ok)
        out += "null";
    else if (IsDword(value))
        out += std::to_string(DwordOf(value));
    else if (value.type == VLVALUETYPE_STRING)
        out += Json(TextOf(value.data));
    else
        out += Json(Hex(value.data));
    const char* state = !value.ansiName                        ? "not-ansi-name"
                        : value.state == Value::State::Ok      ? "ok"
                        : value.state == Value::State::TooLong ? "too-long"
                                                               : "unreadable";
    return out + ", \"state\": \"" + state + "\"}";
}

std::string JsonList(const std::vector<std::string>& items) {
    return JsonArray(items, [](const std::string& item) { return Json(item); });
}

std::string JsonList(const std::vector<EntryName>& items) { return JsonArray(items, JsonName); }

} // namespace velora::regview
