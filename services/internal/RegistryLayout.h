// The component registry's paths, value names and working-buffer sizes; every
// function of the services library takes them from here.
#pragma once

#include "velora/VLServices.h"

#include <cstddef>
#include <string_view>

namespace velora::layout {

// Paths, relative to HKEY_LOCAL_MACHINE (or HKEY_CURRENT_USER for per-user
// data). Component key: kComponentRoot + GUID text. Category key:
// kComponentRoot + kCategoryFolder + category. Category entry: category key +
// kKeySeparator + GUID text.
inline constexpr std::string_view kComponentRoot = "SOFTWARE\\Velora\\Component Installed\\";
inline constexpr std::string_view kCategoryFolder = "Category\\";
inline constexpr std::string_view kKeySeparator = "\\";

// Values of the component key.
inline constexpr const char* kFriendlyNameValue = nullptr; // the default value
inline constexpr const char* kFileValue = "File";
inline constexpr const char* kMediaFormatValue = "Media Format";
inline constexpr const char* kClassNameValue = "Class Name";

// Working buffers, terminating zero included.
inline constexpr std::size_t kGuidTextLength = 38;
inline constexpr std::size_t kGuidTextBuffer = 40;
inline constexpr unsigned long kGuidTextWritten = 39;
inline constexpr std::size_t kKeyPathBuffer = 1024;
inline constexpr std::size_t kModuleFileBuffer = 260;
inline constexpr std::size_t kEnumSubKeyBuffer = 1025;
inline constexpr std::size_t kDeleteSubKeyBuffer = 1024;
inline constexpr std::size_t kGuidParseBuffer = 1024; // wide characters

// The longest category name whose entry path fits a key-path buffer.
inline constexpr std::size_t kMaxCategoryName = kKeyPathBuffer - 1 - kComponentRoot.size() -
                                                kCategoryFolder.size() - kKeySeparator.size() -
                                                kGuidTextLength;
static_assert(kMaxCategoryName == VL_MAX_CATEGORY_NAME);

// Object keys below a component key. Object settings key: component key +
// kObjectFolder + kKeySeparator + object GUID text; it holds the user
// settings key (+ kUserSettingsFolder + client name, kDefaultClientName for
// an empty one) and the default settings key (+ kDefaultSettingsKey). Object
// ID map: component key + kObjectIdMapKey, one value per object name.
inline constexpr std::string_view kObjectFolder = "\\Object";
inline constexpr std::string_view kUserSettingsFolder = "\\User Settings\\";
inline constexpr std::string_view kDefaultSettingsKey = "\\Default Settings";
inline constexpr std::string_view kDefaultClientName = "Default Client";
inline constexpr std::string_view kObjectIdMapKey = "\\Object ID Map";
// A user's settings on their way to the machine identifier wait below the
// object folder under the user identifier's GUID text + kAsideSuffix, a name
// the next call for the object name derives to finish the move.
inline constexpr std::string_view kAsideSuffix = " (moving)";

// The longest client name whose user settings key fits a key-path buffer.
inline constexpr std::size_t kMaxClientName =
    kKeyPathBuffer - 1 - kComponentRoot.size() - kGuidTextLength - kObjectFolder.size() -
    kKeySeparator.size() - kGuidTextLength - kUserSettingsFolder.size();
static_assert(kMaxClientName == VL_MAX_CLIENT_NAME);

} // namespace velora::layout
