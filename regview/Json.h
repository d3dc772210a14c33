// Registry data as JSON: texts in UTF-8 (the registry's are ANSI), data the
// viewer could not read as null.
#pragma once

#include "RegistryModel.h"

#include <string>
#include <vector>

namespace velora::regview {

[[nodiscard]] std::string Json(const std::string& ansi);
[[nodiscard]] std::string JsonText(const Text& text);
[[nodiscard]] std::string JsonName(const EntryName& name);
[[nodiscard]] std::string JsonKey(const KeyName& key);
[[nodiscard]] std::string JsonGuid(const KeyName& key);
[[nodiscard]] std::string JsonGuid(const std::optional<GUID>& guid);
[[nodiscard]] std::string JsonValue(const Value& value);
[[nodiscard]] std::string JsonList(const std::vector<std::string>& items);
[[nodiscard]] std::string JsonList(const std::vector<EntryName>& items);

template <typename T, typename F>
[[nodiscard]] std::string JsonArray(const std::vector<T>& items, F element) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + element(items[i]);
    return out + "]";
}

} // namespace velora::regview
