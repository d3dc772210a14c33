// Listing a key's value and subkey names by index, and the exported typed read.
#include "RegistrySandbox.h"

#include "velora/VLServices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velora::test::RegistrySandboxTest;

class RegistryListingTest : public RegistrySandboxTest {};

constexpr const char* kKey = "SOFTWARE\\Listing";

TEST_F(RegistryListingTest, NamesComeByIndexUntilTheListEnds) {
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kKey, "Alpha", "a"));
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Listing\\Child"));
    const struct {
        decltype(&VLEnumRegistryValueName) list;
        const char* name;
    } listers[] = {{VLEnumRegistryValueName, "Alpha"}, {VLEnumRegistrySubKeyName, "Child"}};
    for (const auto& lister : listers) {
        SCOPED_TRACE(lister.name);
        unsigned long needed = 0;
        EXPECT_EQ(VLINTRFC_OK, lister.list(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, &needed));
        EXPECT_EQ(6u, needed);
        char small[5] = {};
        needed = 0;
        EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL,
                  lister.list(HKEY_LOCAL_MACHINE, kKey, 0, small, sizeof small, &needed));
        EXPECT_EQ(6u, needed);
        char exact[6] = {};
        needed = 99;
        EXPECT_EQ(VLINTRFC_OK, lister.list(HKEY_LOCAL_MACHINE, kKey, 0, exact, 6, &needed));
        EXPECT_STREQ(lister.name, exact);
        EXPECT_EQ(99u, needed);
        EXPECT_EQ(VLINTRFC_ERR_NOT_FOUND,
                  lister.list(HKEY_LOCAL_MACHINE, kKey, 1, nullptr, 0, &needed));
        EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
                  lister.list(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", 0, nullptr, 0, &needed));
    }
}

TEST_F(RegistryListingTest, TypedReadGivesTypeSizeAndBytes) {
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kKey, "Text", "abc"));
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    unsigned long size = 0;
    EXPECT_EQ(VLINTRFC_OK, VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Text", &type,
                                                       nullptr, 0, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(VLVALUETYPE_UNKNOWN, type);
    unsigned char data[4] = {};
    EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL,
              VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Text", &type, data, 3, &size));
    EXPECT_EQ(VLINTRFC_OK,
              VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Text", &type, data, 4, &size));
    EXPECT_EQ(VLVALUETYPE_STRING, type);
    EXPECT_EQ(std::string("abc"), reinterpret_cast<char*>(data));
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
              VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Gone", &type, data, 4, &size));
    EXPECT_EQ(
        VLINTRFC_ERR_INVALID_ARGUMENT,
        VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Text", &type, data, 4, nullptr));
}

} // namespace
