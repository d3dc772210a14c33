/*
 * Turns GUID texts, category names and client names into key paths under the component root. A
 * GUID passes through GuidNameOf first, and the path builders then join its text with the layout's
 * fixed parts. Paths made from GUID texts alone are returned directly, while a category or client
 * name of varying length makes the result optional, so callers must test it.
 */
#include "ComponentKeys.h"

#include "GuidConversion.h"

#include <cstring>

namespace velora {
namespace {

// The client's name, read no further than its array; "Default Client" for
// an empty one.
std::string_view ClientName(const tagVLCLIENTID& client) {
    // The array may be full without a zero, so the count stops at its size.
    const std::size_t length = strnlen(client.szClientName, sizeof client.szClientName);
    if (length == 0)
        return layout::kDefaultClientName;
    return std::string_view(client.szClientName, length);
}

// The fixed-length paths always fit: each GUID text is shorter than its
// zero-filled buffer.
constexpr std::size_t kLongestFixedPath =
    layout::kComponentRoot.size() + layout::kGuidTextBuffer + layout::kObjectFolder.size() +
    layout::kKeySeparator.size() + layout::kGuidTextBuffer + layout::kDefaultSettingsKey.size();
static_assert(kLongestFixedPath < layout::kKeyPathBuffer);
// The map key takes less room than an object folder with its GUID text, so the bound above covers
// ObjectIdMapKey too.
static_assert(layout::kObjectIdMapKey.size() <
              layout::kObjectFolder.size() + layout::kGuidTextBuffer);

// Strictly less, because AsideNameOf copies no zero and relies on one being left in the array.
static_assert(layout::kGuidTextLength + layout::kAsideSuffix.size() < sizeof AsideName{}.text);

} // namespace

std::optional<GuidName> GuidNameOf(const GUID& guid) {
    GuidName name;
    if (ConvertCLSIDToString(guid, name.text, layout::kGuidTextWritten) != VLINTRFC_OK)
        return std::nullopt;
    return name;
}

KeyPath ComponentKey(const GuidName& component) {
    // Dereferenced without a test because kLongestFixedPath, checked at compile time, bounds this
    // length.
    return *KeyPath::Join({layout::kComponentRoot, component.text});
}

std::optional<KeyPath> CategoryKey(const char* category) {
    return KeyPath::Join({layout::kComponentRoot, layout::kCategoryFolder, category});
}

std::optional<KeyPath> CategoryEntryKey(const char* category, const GuidName& component) {
    return KeyPath::Join({layout::kComponentRoot, layout::kCategoryFolder, category,
                          layout::kKeySeparator, component.text});
}

KeyPath ObjectSettingsKey(const GuidName& component, const GuidName& object) {
    return *KeyPath::Join({layout::kComponentRoot, component.text, layout::kObjectFolder,
                           layout::kKeySeparator, object.text});
}

KeyPath DefaultSettingsKey(const GuidName& component, const GuidName& object) {
    return *KeyPath::Join({layout::kComponentRoot, component.text, layout::kObjectFolder,
                           layout::kKeySeparator, object.text, layout::kDefaultSettingsKey});
}

KeyPath ObjectIdMapKey(const GuidName& component) {
    return *KeyPath::Join({layout::kComponentRoot, component.text, layout::kObjectIdMapKey});
}

AsideName AsideNameOf(const GuidName& user) {
    AsideName name;
    const std::size_t length = std::strlen(user.text);
    std::memcpy(name.text, user.text, length);
    // After a 38-character GUID text the nine characters of " (moving)" fill offsets 38 to 46, and
    // the zero-filled array ends the name at 47.
    std::memcpy(name.text + length, layout::kAsideSuffix.data(), layout::kAsideSuffix.size());
    return name;
}

KeyPath AsideSettingsKey(const GuidName& component, const GuidName& user) {
    return *KeyPath::Join({layout::kComponentRoot, component.text, layout::kObjectFolder,
                           layout::kKeySeparator, AsideNameOf(user).text});
}

std::optional<KeyPath> UserSettingsKey(const GuidName& component, const GuidName& object,
                                       const tagVLCLIENTID& client) {
    const std::string_view name = ClientName(client);
    // A separator in the name would address a nested key, such as b below a for a\b, instead of
    // one key for the client.
    if (name.find(layout::kKeySeparator) != std::string_view::npos)
        return std::nullopt;
    return KeyPath::Join({layout::kComponentRoot, component.text, layout::kObjectFolder,
                          layout::kKeySeparator, object.text, layout::kUserSettingsFolder, name});
}

} // namespace velora
