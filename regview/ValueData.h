// A registry value's data as the viewer's texts and JSON read it.
#pragma once

#include "RegistryModel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace velora::regview {

inline std::string Hex(const std::vector<unsigned char>& data) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : data) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

// A string value up to its first zero.
inline std::string TextOf(const std::vector<unsigned char>& data) {
    const auto end = std::find(data.begin(), data.end(), 0);
    return std::string(data.begin(), end);
}

inline bool IsDword(const Value& value) {
    return value.type == VLVALUETYPE_DWORD && value.data.size() == sizeof(DWORD);
}

inline DWORD DwordOf(const Value& value) {
    DWORD number = 0;
    std::memcpy(&number, value.data.data(), sizeof number);
    return number;
}

} // namespace velora::regview
