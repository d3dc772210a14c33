// The internal typed registry operations and the GUID parser, compiled into
// the test from the module's sources (they have no exported twin).
#include "GuidConversion.h"
#include "RegistryOps.h"

#include "RegistryContents.h"
#include "RegistrySandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velora::test {
namespace {

// Checks the typed save and retrieve, the result codes of the text and tree operations, and the
// parsing of GUID text. The two directions are tested apart: what the save function stored is
// inspected with ReadValue, and what the retrieve function reports was mostly planted with
// WriteValue. Receivers start out with marker values, so that a test can tell one that was left
// alone from one that was written. Most tests run a table of cases over the same key and value,
// each case replacing the data of the one before.
constexpr unsigned long kUntouchedSize = 0xDEADBEEF;
// Has to differ from the value types that a read can report, or a written type would pass for an
// untouched one.
constexpr auto kUntouchedType = static_cast<tagVLVALUETYPE>(77);

using TypedValueTest = RegistrySandboxTest;

TEST_F(TypedValueTest, SavedTypesMapOntoRegistryTypesAndStoreExactlyTheBytes) {
    const struct {
        // An int, so that the table can also hold the bare number 7; it is cast at the call and
        // must be stored as REG_NONE, like the unknown type.
        int type;
        DWORD stored;
    } cases[] = {{VLVALUETYPE_BINARY, REG_BINARY},
                 {VLVALUETYPE_DWORD, REG_DWORD},
                 {VLVALUETYPE_STRING, REG_SZ},
                 {VLVALUETYPE_UNKNOWN, REG_NONE},
                 {7, REG_NONE}};
    // No terminator on purpose: saved as a string, these must still come back as exactly four
    // bytes, with no zero added.
    const unsigned char data[] = {'a', 'b', 'c', 'd'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Nothing has created the key before the first case, so the save has to create the whole
        // path itself.
        ASSERT_EQ(ServiceCode{ERROR_SUCCESS},
                  SaveRegistryValueData(HKEY_CURRENT_USER, "Typed\\Key", "Value",
                                        static_cast<tagVLVALUETYPE>(c.type), data, sizeof data));
        const std::optional<StoredValue> value = ReadValue(User(), "Typed\\Key", "Value");
        // Stops the test when the value is missing, since the lines below read through the
        // optional.
        ASSERT_TRUE(value);
        EXPECT_EQ(c.stored, value->type);
        EXPECT_EQ(std::vector<unsigned char>(data, data + sizeof data), value->bytes);
    }
}

TEST_F(TypedValueTest, RetrievedTypesAreReportedByTheirValueType) {
    const struct {
        DWORD stored;
        // Several registry types are reported as unknown, so the mapping can't be reversed:
        // REG_QWORD is reported as unknown, and saving with that type stores REG_NONE.
        tagVLVALUETYPE reported;
    } cases[] = {{REG_BINARY, VLVALUETYPE_BINARY},     {REG_DWORD, VLVALUETYPE_DWORD},
                 {REG_SZ, VLVALUETYPE_STRING},         {REG_NONE, VLVALUETYPE_UNKNOWN},
                 {REG_EXPAND_SZ, VLVALUETYPE_UNKNOWN}, {REG_MULTI_SZ, VLVALUETYPE_UNKNOWN},
                 {REG_QWORD, VLVALUETYPE_UNKNOWN}};
    const char data[] = "abcdefg"; // 8 bytes, fits every type
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteValue(User(), "Typed", "Value", c.stored, data, sizeof data);

        tagVLVALUETYPE type = kUntouchedType;
        unsigned char buffer[16] = {};
        unsigned long size = kUntouchedSize;
        ASSERT_EQ(ServiceCode{ERROR_SUCCESS},
                  RetrieveRegistryValueData(HKEY_CURRENT_USER, "Typed", "Value", &type, buffer,
                                            sizeof buffer, &size));
        EXPECT_EQ(c.reported, type);
        EXPECT_EQ(sizeof data, size);
        // The eighth stored byte is the terminator, so the buffer can be compared as a C string.
        EXPECT_STREQ(data, reinterpret_cast<const char*>(buffer));
    }
}

TEST_F(TypedValueTest, RetrieveReportsExactSizes) {
    const unsigned char data[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(ServiceCode{ERROR_SUCCESS},
              SaveRegistryValueData(HKEY_CURRENT_USER, "Typed", "Value", VLVALUETYPE_BINARY, data,
                                    sizeof data));
    const struct {
        const char* what;
        bool withBuffer;
        unsigned long capacity;
        LONG code;
        // The stored length is reported in all three cases, the good read included: 5 for a query,
        // for a capacity of 4 and for a capacity of 5.
        unsigned long size;
    } cases[] = {{"size query", false, 0, ERROR_SUCCESS, 5},
                 {"one byte short", true, 4, ERROR_MORE_DATA, 5},
                 {"exact", true, 5, ERROR_SUCCESS, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tagVLVALUETYPE type = kUntouchedType;
        // Larger than any capacity in the table, so it is the capacity passed in that limits the
        // read, not the array.
        unsigned char buffer[8] = {};
        unsigned long size = kUntouchedSize;
        EXPECT_EQ(ServiceCode{c.code},
                  RetrieveRegistryValueData(HKEY_CURRENT_USER, "Typed", "Value", &type,
                                            c.withBuffer ? buffer : nullptr, c.capacity, &size));
        EXPECT_EQ(c.size, size);
        // The type is written only together with the bytes. The condition groups as (buffer given
        // and success), so the size query and the short read both expect the marker.
        EXPECT_EQ(c.withBuffer && c.code == ERROR_SUCCESS ? VLVALUETYPE_BINARY : kUntouchedType,
                  type);
    }
}

TEST_F(TypedValueTest, RetrieveOfAMissingValueLeavesTheReceiversAlone) {
    tagVLVALUETYPE type = kUntouchedType;
    unsigned char buffer[8];
    unsigned long size = kUntouchedSize;
    // The key itself does not exist here, and the system's own code is passed on unchanged.
    EXPECT_EQ(ServiceCode{ERROR_FILE_NOT_FOUND},
              RetrieveRegistryValueData(HKEY_CURRENT_USER, "Missing", "Value", &type, buffer,
                                        sizeof buffer, &size));
    EXPECT_EQ(kUntouchedType, type);
    EXPECT_EQ(kUntouchedSize, size);
}

TEST_F(TypedValueTest, CodesOfTheTextReadAndTreeDeletion) {
    // Null data with a size of 0 is a valid save and creates the key that the next steps use.
    ASSERT_EQ(ServiceCode{ERROR_SUCCESS}, SaveRegistryValueData(HKEY_CURRENT_USER, "Typed", "Value",
                                                                VLVALUETYPE_UNKNOWN, nullptr, 0));
    WriteValue(User(), "Typed", "Expandable", REG_EXPAND_SZ, "%x%", 4);
    char buffer[16];
    // Expandable text is refused by this read although it is text. The exported calls answer this
    // input and the two below with the general registry failure, while these codes tell the three
    // apart.
    EXPECT_EQ(kNotAString, GetRegistryStringValueData(HKEY_CURRENT_USER, "Typed", "Expandable",
                                                      buffer, sizeof buffer, nullptr));
    // An empty path would mean the root itself, so it is refused instead of deleting everything
    // under it.
    EXPECT_EQ(kPathNamesTheRoot, DeleteRegistryKeyTree(HKEY_CURRENT_USER, ""));
    EXPECT_EQ(kNoText, SetRegistryStringValueData(HKEY_CURRENT_USER, "Typed", "Text", nullptr));
}

TEST_F(TypedValueTest, TypedOperationsRefuseValueNamesOverTheRegistrysLimit) {
    // Wine cuts a 70,000-character name to its first 4,464 characters.
    const unsigned char kept[] = {'k'};
    // This is the value that a cut name would hit: 70,000 - 65,536 = 4,464. Without the length
    // check, a save under the long name would overwrite 'k', and a retrieve would return it as if
    // it were the value asked for.
    ASSERT_EQ(ServiceCode{ERROR_SUCCESS},
              SaveRegistryValueData(HKEY_CURRENT_USER, "Typed", std::string(4464, 'n').c_str(),
                                    VLVALUETYPE_BINARY, kept, sizeof kept));
    // Taken after the value is planted, so the comparison in the loop shows both a changed 'k' and
    // a newly added entry.
    const std::string before = SnapshotTree(User(), "");
    // 16,384 is one character over the registry's limit of 16,383 for value names.
    for (std::size_t length : {16384u, 70000u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        const unsigned char data[] = {'d'};
        EXPECT_EQ(kValueNameTooLong, SaveRegistryValueData(HKEY_CURRENT_USER, "Typed", name.c_str(),
                                                           VLVALUETYPE_BINARY, data, sizeof data));
        // The same refusal for a key that does not exist. The snapshot below then shows that the
        // key was not created before the name was checked.
        EXPECT_EQ(kValueNameTooLong,
                  SaveRegistryValueData(HKEY_CURRENT_USER, "Missing", name.c_str(),
                                        VLVALUETYPE_BINARY, data, sizeof data));
        tagVLVALUETYPE type = kUntouchedType;
        unsigned char buffer[8];
        unsigned long size = kUntouchedSize;
        EXPECT_EQ(kValueNameTooLong,
                  RetrieveRegistryValueData(HKEY_CURRENT_USER, "Typed", name.c_str(), &type, buffer,
                                            sizeof buffer, &size));
        // A refused name is never looked up, so neither receiver may change.
        EXPECT_EQ(kUntouchedType, type);
        EXPECT_EQ(kUntouchedSize, size);
        EXPECT_EQ(before, SnapshotTree(User(), ""));
    }
}

TEST(GuidParseTest, TextsAreParsedOrRefused) {
    constexpr GUID kWave = {
        0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}};
    const std::string tooLong(1024, 'a');
    const std::string longest(1023, 'a');
    const struct {
        const char* what;
        // A good text has 38 characters: 32 digits, 4 separators and 2 braces. Several bad ones
        // have that length too, so checking the length and the braces alone would let them
        // through. Program names are refused and not looked up, registered or not.
        const char* text;
        tagVLINTRFCRESULT result;
    } cases[] = {
        {"upper case", "{10F42382-9799-449B-8D98-492087050256}", VLINTRFC_OK},
        {"lower case", "{10f42382-9799-449b-8d98-492087050256}", VLINTRFC_OK},
        {"a digit short", "{10F4238-9799-449B-8D98-492087050256}", VLINTRFC_ERR_BAD_ID_STRING},
        {"a digit too many", "{10F42382-9799-449B-8D98-4920870502561}", VLINTRFC_ERR_BAD_ID_STRING},
        {"no braces", "10F42382-9799-449B-8D98-492087050256", VLINTRFC_ERR_BAD_ID_STRING},
        {"a registered program name", "Scripting.FileSystemObject", VLINTRFC_ERR_BAD_ID_STRING},
        {"a program name in braces", "{Scripting.FileSystemObject}", VLINTRFC_ERR_BAD_ID_STRING},
        {"38 characters, braces, a letter G", "{10F42382-9799-449B-8D98-49208705025G}",
         VLINTRFC_ERR_BAD_ID_STRING},
        {"38 characters, braces, separator moved", "{10F4238-29799-449B-8D98-492087050256}",
         VLINTRFC_ERR_BAD_ID_STRING},
        {"a space inside the braces", "{ 0F42382-9799-449B-8D98-492087050256}",
         VLINTRFC_ERR_BAD_ID_STRING},
        {"no text", nullptr, VLINTRFC_ERR_BAD_ID_STRING},
        {"1023 characters", longest.c_str(), VLINTRFC_ERR_BAD_ID_STRING},
        {"1024 characters", tooLong.c_str(), VLINTRFC_ERR_BAD_ID_STRING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed for each case, so a parser that reported success without writing the result would
        // fail the comparison with kWave.
        GUID guid{};
        EXPECT_EQ(c.result, ConvertStringToCLSID(c.text, &guid));
        if (c.result == VLINTRFC_OK) {
            EXPECT_TRUE(IsEqualGUID(kWave, guid));
        }
    }
}

} // namespace
} // namespace velora::test
