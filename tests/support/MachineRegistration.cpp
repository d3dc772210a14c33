/*
 * Copies the machine-wide registry trees of the registration into memory, writes them back, and
 * converts them to lines of text and from them. Take and RemoveMachineRegistration walk the same
 * list of roots in both registry views, so what is saved and what is deleted cover the same
 * places. The keys lie in one flat list, parents before children, and Restore first removes the
 * roots and then writes that list in order. Registry failures travel as LONG codes up to Take,
 * which turns them into an empty optional, as FromText does with malformed lines.
 */
#include "MachineRegistration.h"

#include "Catalogue.h"
#include "Owner.h"
#include "RegistryLayout.h"

#include <cstdio>
#include <sstream>

namespace velora::test {
namespace {

// The vendor tree that holds the component registry; restoring it whole also
// takes away the parent keys that a registration created.
constexpr std::string_view kVendorKey = "SOFTWARE\\Velora";
// Were the component registry to move out of the vendor tree, snapshot and removal would miss it;
// the build stops here instead.
static_assert(layout::kComponentRoot.substr(0, kVendorKey.size()) == kVendorKey);

constexpr std::string_view kClassesKey = "SOFTWARE\\Classes\\CLSID\\";

std::wstring Widened(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// The enumerators are the WOW64 access flags themselves, so the result can be combined with the
// rights of an open call.
REGSAM Flag(RegistryView view) { return static_cast<REGSAM>(view); }

using Key = MachineRegistrationSnapshot::Key;
using Value = MachineRegistrationSnapshot::Value;

// Appends the key at `path` and everything below it, parents first.
LONG ReadTree(RegistryView view, const std::wstring& path, std::vector<Key>& keys) {
    UniqueKey key;
    LONG rc = key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | Flag(view));
    if (rc != ERROR_SUCCESS)
        return rc;
    // The maxima size the buffers below. Name lengths are in characters without the terminator,
    // hence the one added to them; the data length is in bytes.
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, longestData = 0;
    rc = RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr,
                          &values, &longestName, &longestData, nullptr, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    Key found{view, path, {}};
    for (DWORD index = 0; index < values; ++index) {
        std::vector<wchar_t> name(longestName + 1);
        std::vector<BYTE> data(longestData);
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        // Both sizes go in as capacity and come out as used length. A value that has outgrown the
        // maxima since the query makes the call fail, and with it the whole read.
        rc = RegEnumValueW(key.Get(), index, name.data(), &nameLength, nullptr, &type, data.data(),
                           &dataSize);
        if (rc != ERROR_SUCCESS)
            return rc;
        data.resize(dataSize);
        found.values.push_back({std::wstring(name.data(), nameLength), type, std::move(data)});
    }
    // Stored before the children are read, which gives the parents-first order of the list.
    keys.push_back(std::move(found));
    std::vector<std::wstring> children;
    for (DWORD index = 0; index < subkeys; ++index) {
        std::vector<wchar_t> name(longestSubkey + 1);
        DWORD length = static_cast<DWORD>(name.size());
        rc = RegEnumKeyExW(key.Get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                           nullptr);
        if (rc != ERROR_SUCCESS)
            return rc;
        children.emplace_back(name.data(), length);
    }
    for (const std::wstring& child : children) {
        rc = ReadTree(view, path + L"\\" + child, keys);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

// Deletes the key at `path` with everything below it; an absent key counts as success, so removal
// can be repeated.
LONG RemoveTree(RegistryView view, const std::wstring& path) {
    {
        UniqueKey key;
        const LONG rc = key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_ALL_ACCESS | Flag(view));
        if (rc == ERROR_FILE_NOT_FOUND)
            return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS)
            return rc;
        // Without a subkey name the call empties the opened key but leaves the key itself, which
        // the last step deletes.
        const LONG emptied = RegDeleteTreeW(key.Get(), nullptr);
        if (emptied != ERROR_SUCCESS)
            return emptied;
    }
    // This call refuses a key that still has subkeys, so the emptying must come first. It is given
    // the same view flag as the open above, so that it deletes the key that was emptied.
    return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), Flag(view), 0);
}

// Creates the saved key in its own view and sets its values. Stops at the first value that fails,
// leaving those before it written.
LONG WriteKey(const Key& saved) {
    UniqueKey key;
    LONG rc = key.Create(HKEY_LOCAL_MACHINE, saved.path.c_str(), KEY_ALL_ACCESS | Flag(saved.view));
    if (rc != ERROR_SUCCESS)
        return rc;
    for (const Value& value : saved.values) {
        rc = RegSetValueExW(key.Get(), value.name.c_str(), 0, value.type, value.data.data(),
                            static_cast<DWORD>(value.data.size()));
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

// Gives two digits per byte, high half first: the bytes 0x0A 0xFF become "0aff". No bytes at all
// become "-", because the text form is split at blanks and an empty field would vanish.
std::string Hex(const void* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const auto* at = static_cast<const BYTE*>(bytes);
    for (std::size_t index = 0; index < size; ++index) {
        text += digits[at[index] >> 4];
        text += digits[at[index] & 15];
    }
    return text.empty() ? "-" : text;
}

// Encodes the characters as they lie in memory, low byte first: "A" becomes "4100". Any character,
// blanks and line breaks included, can thus stand in a field.
std::string Hex(const std::wstring& text) {
    return Hex(text.data(), text.size() * sizeof(wchar_t));
}

// The reverse of Hex: "-" gives no bytes, "0aff" gives 0x0A 0xFF, and an odd number of digits
// gives nothing.
std::optional<std::vector<BYTE>> Bytes(const std::string& hex) {
    std::vector<BYTE> bytes;
    if (hex == "-")
        return bytes;
    if (hex.size() % 2 != 0)
        return std::nullopt;
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.c_str() + at, "%2x", &value) != 1)
            return std::nullopt;
        bytes.push_back(static_cast<BYTE>(value));
    }
    return bytes;
}

// Rejects bytes that do not fill whole characters: "4100" gives "A", while "41" gives nothing.
std::optional<std::wstring> WideText(const std::string& hex) {
    const auto bytes = Bytes(hex);
    if (!bytes || bytes->size() % sizeof(wchar_t) != 0)
        return std::nullopt;
    std::wstring text(bytes->size() / sizeof(wchar_t), L'\0');
    std::copy(bytes->begin(), bytes->end(), reinterpret_cast<BYTE*>(text.data()));
    return text;
}

} // namespace

const char* ViewName(RegistryView view) { return view == RegistryView::Bits32 ? "32" : "64"; }

// The vendor tree comes first, then one class key for each entry of the catalogue, so a component
// added there is covered without a change here.
std::vector<std::wstring> MachineRegistrationKeys() {
    std::vector<std::wstring> keys{Widened(kVendorKey)};
    for (const ComponentIdentity& component : kComponentCatalogue)
        keys.push_back(Widened(kClassesKey) + Widened(component.keyGuidText));
    return keys;
}

std::optional<MachineRegistrationSnapshot> MachineRegistrationSnapshot::Take() {
    MachineRegistrationSnapshot snapshot;
    for (RegistryView view : kRegistryViews)
        for (const std::wstring& root : MachineRegistrationKeys()) {
            // A root that does not exist adds no keys and is no failure; Restore then leaves it
            // absent, since it deletes the roots and has nothing to write for this one.
            const LONG rc = ReadTree(view, root, snapshot.m_keys);
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
                return std::nullopt;
        }
    return snapshot;
}

LONG MachineRegistrationSnapshot::Restore() const {
    // Removing first takes away keys and values that were added after the snapshot. The writes go
    // ahead even when the removal fails, to bring back as much as possible.
    LONG rc = RemoveMachineRegistration();
    for (const Key& key : m_keys)
        if (const LONG written = WriteKey(key); rc == ERROR_SUCCESS)
            rc = written;
    return rc;
}

// A value line belongs to the nearest key line above it. A value "A" of type 4 (REG_DWORD) holding
// 1 becomes "value 4100 4 01000000".
std::string MachineRegistrationSnapshot::Text() const {
    std::string text;
    for (const Key& key : m_keys) {
        text += std::string("key ") + ViewName(key.view) + " " + Hex(key.path) + "\n";
        for (const Value& value : key.values)
            text += "value " + Hex(value.name) + " " + std::to_string(value.type) + " " +
                    Hex(value.data.data(), value.data.size()) + "\n";
    }
    return text;
}

std::optional<MachineRegistrationSnapshot>
MachineRegistrationSnapshot::FromText(const std::string& text) {
    MachineRegistrationSnapshot snapshot;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind, first, second, third;
        // The fields depend on the kind: a key line holds view and path, a value line holds name,
        // type and then the data, read further down.
        fields >> kind >> first >> second;
        if (kind == "key") {
            const auto path = WideText(second);
            if ((first != "32" && first != "64") || !path)
                return std::nullopt;
            snapshot.m_keys.push_back(
                {first == "32" ? RegistryView::Bits32 : RegistryView::Bits64, *path, {}});
            continue;
        }
        fields >> third;
        const auto name = WideText(first);
        const auto data = Bytes(third);
        // A value line before any key line has no owner and is refused. The type must be digits
        // only, and the test for empty is needed because the search finds nothing wrong in an
        // empty field.
        if (kind != "value" || snapshot.m_keys.empty() || !name || !data ||
            second.find_first_not_of("0123456789") != std::string::npos || second.empty())
            return std::nullopt;
        snapshot.m_keys.back().values.push_back(
            {*name, static_cast<DWORD>(std::stoul(second)), *data});
    }
    return snapshot;
}

LONG RemoveMachineRegistration() {
    LONG rc = ERROR_SUCCESS;
    // The removal in the condition runs for each root even after a failure, while `rc` keeps the
    // first failure's code.
    for (RegistryView view : kRegistryViews)
        for (const std::wstring& root : MachineRegistrationKeys())
            if (const LONG removed = RemoveTree(view, root); rc == ERROR_SUCCESS)
                rc = removed;
    return rc;
}

} // namespace velora::test
