// The texts the viewer shows for registry data, with its words for planted or
// unreadable data ("(not a text)", "(not an ANSI name)", ...), for every
// program that shows the same registry.
#pragma once

#include "RegistryModel.h"

#include <cstdio>
#include <string>
#include <vector>

namespace velora::regview {

// Control characters replaced by '?': they never reach the terminal.
[[nodiscard]] std::string Printable(const std::string& text);

[[nodiscard]] std::string ShownText(const Text& text);
[[nodiscard]] std::string ShownName(const EntryName& name);
[[nodiscard]] std::string ShownKey(const KeyName& key);
[[nodiscard]] const char* ShownType(tagVLVALUETYPE type);
[[nodiscard]] std::string ShownValue(const Value& value);
[[nodiscard]] std::string ShownMapping(const ObjectIdMapping& mapping);
[[nodiscard]] std::string ShownClients(const std::vector<EntryName>& clients);
// "ok", "missing", "not-text" or "too-long".
[[nodiscard]] const char* TextStateName(const Text& text);

// "1 component", "3 components".
[[nodiscard]] std::string Counted(std::size_t count, const char* singular, const char* plural);

// "the 32-bit view".
[[nodiscard]] std::string ViewName(View view);

// Rows of text columns, printed with every column as wide as its widest cell.
void PrintTable(std::FILE* out, const std::vector<std::vector<std::string>>& rows,
                const char* indent);

} // namespace velora::regview
