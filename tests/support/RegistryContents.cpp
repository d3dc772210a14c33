#include "RegistryContents.h"

#include "RegKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace velora::test {
namespace {

// The key opened for reading; holds no key when it cannot be opened.
class OpenKey : public RegKey {
public:
    OpenKey(HKEY root, const std::string& path) { Open(root, path.c_str(), KEY_READ); }
};

std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    char digits[4];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

void DumpKey(HKEY key, const std::string& indent, std::string& out) {
    std::vector<std::string> lines;
    char name[16384];
    std::vector<unsigned char> data(65536);
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = sizeof name;
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) !=
            ERROR_SUCCESS)
            break;
        data.resize(dataSize);
        lines.push_back(indent + "value \"" + name + "\" type " + std::to_string(type) + " " +
                        Hex(data) + "\n");
        data.resize(65536);
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        out += line;
    std::vector<std::string> subKeys = SubKeyNames(key, "");
    std::sort(subKeys.begin(), subKeys.end());
    for (const std::string& subKey : subKeys) {
        out += indent + "key " + subKey + "\n";
        OpenKey child(key, subKey);
        DumpKey(child.Get(), indent + "  ", out);
    }
}

} // namespace

std::string StoredValue::Text() const {
    std::string text(bytes.begin(), bytes.end());
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

std::optional<StoredValue> ReadValue(HKEY root, const std::string& keyPath, const char* valueName) {
    OpenKey key(root, keyPath);
    if (!key.Get())
        return std::nullopt;
    StoredValue value;
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), valueName, nullptr, &value.type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    if (RegQueryValueExA(key.Get(), valueName, nullptr, &value.type, value.bytes.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    return value;
}

void WriteValue(HKEY root, const std::string& keyPath, const char* valueName, DWORD type,
                const void* data, DWORD size) {
    RegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(root, keyPath.c_str(), KEY_ALL_ACCESS));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key.Get(), valueName, 0, type, static_cast<const BYTE*>(data), size));
}

bool KeyExists(HKEY root, const std::string& keyPath) {
    OpenKey key(root, keyPath);
    return key.Get() != nullptr;
}

std::vector<std::string> SubKeyNames(HKEY root, const std::string& keyPath) {
    std::vector<std::string> names;
    OpenKey key(root, keyPath);
    if (!key.Get())
        return names;
    char name[1024];
    for (DWORD index = 0;; ++index) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

std::string DumpTree(HKEY root, const std::string& keyPath) {
    OpenKey key(root, keyPath);
    if (!key.Get())
        return "<missing>";
    std::string out;
    DumpKey(key.Get(), "", out);
    return out;
}

} // namespace velora::test
