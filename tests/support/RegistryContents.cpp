/*
 * Reads, dumps and writes registry trees for tests, mostly through the platform's ANSI calls, with
 * wide calls where the bytes must stay exact. Both dumps walk a key recursively and sort what they
 * find, because the registry promises no enumeration order and two dumps must compare equal when
 * the contents do. The flat dump gathers self-contained lines over the whole tree and sorts them
 * once at the end; the snapshot sorts within a key and shows depth by indentation. Reads report
 * failure through an empty result, while writes report it as a test failure.
 */
#include "RegistryContents.h"

#include "Owner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace velora::test {
namespace {

// The key opened for reading; holds no key when it cannot be opened.
class OpenKey : public UniqueKey {
public:
    OpenKey(HKEY root, const std::string& path) {
        // The error code is dropped, so a missing key and one that denies read access look the
        // same; callers test Get() instead.
        static_cast<void>(Open(root, path.c_str(), KEY_READ));
    }
};

void AppendHex(std::string& text, const unsigned char* bytes, DWORD size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (DWORD index = 0; index < size; ++index) {
        // High half first: 0x5a gives "5a".
        text.push_back(kDigits[bytes[index] >> 4]);
        text.push_back(kDigits[bytes[index] & 0xF]);
    }
}

std::string Hex(const unsigned char* bytes, DWORD size) {
    std::string text;
    text.reserve(2 * static_cast<std::size_t>(size));
    AppendHex(text, bytes, size);
    return text;
}

// One line per key below the first and per value, each naming its path below
// the key dumped, so that the lines stand alone: sorted, they compare as a
// whole or one by one.
void FlattenKey(HKEY key, const std::string& path, std::vector<std::string>& lines) {
    // The first call passes an empty path, so the key dumped gets no line of its own. A subkey
    // that cannot be opened still leaves this line, since the query below then fails on its null
    // handle and returns.
    if (!path.empty())
        lines.push_back("key " + path);
    const std::string place = path.empty() ? "" : path + " ";
    // The buffer is sized to the key's largest value: a fixed one would cost
    // every key its size in allocation and fill, which a heap-checking run
    // pays many times over.
    DWORD longestData = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // A value name has at most 16383 characters, so this holds the longest with its terminator. It
    // sits on the stack at each level of the recursion, about 16 KB a level.
    char name[16384];
    // The extra byte keeps the buffer from being empty when no value holds data.
    std::vector<unsigned char> data(longestData + 1);
    for (DWORD index = 0;; ++index) {
        // Both sizes go in as capacities and come back as lengths, so they must be set again on
        // each pass.
        DWORD nameSize = sizeof name;
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) !=
            ERROR_SUCCESS)
            break;
        // One allocation a line: the heap checker's cost is per allocation.
        const std::string typeText = std::to_string(type);
        std::string line;
        // The fixed parts of a line take 15 characters, which 16 covers. A value "A" of type 4
        // with four data bytes at the top key needs 6+1+1+7+1+1+8 = 25, and 26 are reserved.
        line.reserve(16 + place.size() + nameSize + typeText.size() + 2 * dataSize);
        line.append("value ").append(place).append("\"").append(name, nameSize);
        line.append("\" type ").append(typeText).append(" ");
        AppendHex(line, data.data(), dataSize);
        lines.push_back(std::move(line));
    }
    for (const std::string& subKey : SubKeyNames(key, "")) {
        OpenKey child(key, subKey);
        FlattenKey(child.Get(), path.empty() ? subKey : path + "\\" + subKey, lines);
    }
}

std::string Utf8(const wchar_t* text, DWORD length) {
    // WideCharToMultiByte fails on a length of zero, so an empty name is answered here.
    if (length == 0)
        return std::string();
    // The first call measures and the second converts. With an explicit length neither counts a
    // terminator, and a zero character inside a name is kept.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

void SnapshotKey(HKEY key, const std::string& indent, std::string& out) {
    DWORD longestSubKey = 0;
    DWORD longestValueName = 0;
    DWORD longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longestSubKey, nullptr, nullptr,
                         &longestValueName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        out += indent + "<unreadable>\n";
        return;
    }
    // One buffer serves both loops, values and then subkeys, so it takes the longer of the two
    // maxima. The reported lengths leave out the terminator, hence the extra character.
    std::vector<wchar_t> name(std::max(longestValueName, longestSubKey) + 1);
    std::vector<unsigned char> data(longestData + 1);
    std::vector<std::string> lines;
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        if (RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type, data.data(),
                          &dataSize) != ERROR_SUCCESS)
            break;
        lines.push_back(indent + "value \"" + Utf8(name.data(), nameSize) + "\" type " +
                        std::to_string(type) + " " + Hex(data.data(), dataSize) + "\n");
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        out += line;
    // The names are collected in full before descending, so that they can be sorted; the order is
    // by UTF-16 code unit.
    std::vector<std::wstring> subKeys;
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, index, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        subKeys.emplace_back(name.data(), nameSize);
    }
    std::sort(subKeys.begin(), subKeys.end());
    for (const std::wstring& subKey : subKeys) {
        out += indent + "key " + Utf8(subKey.c_str(), static_cast<DWORD>(subKey.size())) + "\n";
        UniqueKey child;
        if (child.Open(key, subKey.c_str(), KEY_READ) != ERROR_SUCCESS) {
            out += indent + "  <unreadable>\n";
            // An unreadable subkey is marked in the output and its siblings are still listed.
            continue;
        }
        SnapshotKey(child.Get(), indent + "  ", out);
    }
}

} // namespace

std::string StoredValue::Text() const {
    std::string text(bytes.begin(), bytes.end());
    // Drops one terminator at most: the bytes "ab" followed by two zeros, as a list of strings
    // ends, give "ab" with one zero left.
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
    // Asks for type and size first, with no buffer. A value without data still succeeds and gives
    // an empty StoredValue, which differs from nothing.
    if (RegQueryValueExA(key.Get(), valueName, nullptr, &value.type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    if (RegQueryValueExA(key.Get(), valueName, nullptr, &value.type, value.bytes.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The second call stores the number of bytes it delivered in size, so the buffer is cut to
    // that. Had the value grown between the calls, the second would have failed and the result
    // would be nothing.
    value.bytes.resize(size);
    return value;
}

std::optional<GUID> ReadGuidValue(HKEY root, const std::string& keyPath, const char* valueName) {
    const std::optional<StoredValue> stored = ReadValue(root, keyPath, valueName);
    if (!stored || stored->type != REG_BINARY || stored->bytes.size() != sizeof(GUID))
        return std::nullopt;
    GUID identifier;
    // Copied rather than cast, because a byte vector's storage is not a GUID object.
    std::memcpy(&identifier, stored->bytes.data(), sizeof identifier);
    return identifier;
}

void WriteValue(HKEY root, const std::string& keyPath, const char* valueName, DWORD type,
                const void* data, DWORD size) {
    UniqueKey key;
    // ASSERT_EQ returns from this function alone, which is why it must return void; the calling
    // test runs on unless it checks for a fatal failure.
    ASSERT_EQ(ERROR_SUCCESS, key.Create(root, keyPath.c_str(), KEY_ALL_ACCESS));
    // The ANSI call converts text types to UTF-16 on the way in, so for those the stored bytes
    // differ from the ones passed; WriteExactValue avoids this.
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key.Get(), valueName, 0, type, static_cast<const BYTE*>(data), size));
}

bool KeyExists(HKEY root, const std::string& keyPath) {
    OpenKey key(root, keyPath);
    // True means the key could be opened for reading, so a key that denies access counts as
    // absent.
    return key.Get() != nullptr;
}

std::vector<std::string> SubKeyNames(HKEY root, const std::string& keyPath) {
    std::vector<std::string> names;
    OpenKey key(root, keyPath);
    // A key that cannot be opened gives the same empty list as a key without subkeys.
    if (!key.Get())
        return names;
    // Key names are limited to 255 characters, well within this buffer.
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
    std::vector<std::string> lines;
    FlattenKey(key.Get(), "", lines);
    // Sorting whole lines puts the "key" lines ahead of the "value" lines, whatever their depth.
    std::sort(lines.begin(), lines.end());
    std::size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + 1;
    std::string out;
    out.reserve(size);
    for (const std::string& line : lines)
        out.append(line).append("\n");
    return out;
}

std::string SnapshotTree(HKEY root, const std::string& keyPath) {
    OpenKey key(root, keyPath);
    if (!key.Get())
        return "<missing>";
    std::string out;
    SnapshotKey(key.Get(), "", out);
    return out;
}

void WriteExactValue(HKEY root, const std::wstring& keyPath, const wchar_t* valueName, DWORD type,
                     const void* data, DWORD size) {
    UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(root, keyPath.c_str(), KEY_ALL_ACCESS));
    // The wide write counts a terminator that the data lack when the
    // character after them is zero; a nonzero one after them keeps the size.
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(data),
                                     static_cast<const unsigned char*>(data) + size);
    // For "AB" without a terminator, the bytes 41 00 42 00 become 41 00 42 00 ff ff, while the
    // size passed below stays 4, so the padding is seen but not stored.
    bytes.insert(bytes.end(), sizeof(wchar_t), 0xFF);
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key.Get(), valueName, 0, type, bytes.data(), size));
}

} // namespace velora::test
