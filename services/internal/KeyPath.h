// A key path in a fixed 1024-byte buffer. Pieces are joined only when the
// whole path, terminating zero included, fits.
#pragma once

#include "RegistryLayout.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace velora {

class KeyPath {
public:
    // The joined pieces, or nothing when they would not fit.
    static std::optional<KeyPath> Join(std::initializer_list<std::string_view> pieces) {
        std::size_t total = 0;
        for (std::string_view piece : pieces)
            total += piece.size();
        if (total >= layout::kKeyPathBuffer)
            return std::nullopt;
        KeyPath path;
        for (std::string_view piece : pieces) {
            std::memcpy(path.m_text + path.m_length, piece.data(), piece.size());
            path.m_length += piece.size();
        }
        path.m_text[path.m_length] = '\0';
        return path;
    }

    const char* c_str() const { return m_text; }
    std::size_t length() const { return m_length; }

private:
    // Join writes the text, terminator included, before anyone can read it.
    // cppcheck-suppress uninitMemberVarPrivate
    KeyPath() = default;

    char m_text[layout::kKeyPathBuffer];
    std::size_t m_length = 0;
};

} // namespace velora
