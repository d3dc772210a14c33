// Bad inputs for the exported functions and classes: nulls, empty texts,
// texts at the key-path limit, buffers of every awkward capacity placed
// against an inaccessible page, values planted with the wrong type or size,
// category entries that are no GUID texts, malformed and huge profile files.
// Each row gives its documented result, writes nothing past the caller's
// buffer and leaves the rest of the registry (or the file) as it was.
#include "velora/VLServices.h"
#include "velora/WriterFormatMessage.h"

#include "ComponentLibrary.h"
#include "GuardedBuffer.h"
#include "RegistryContents.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace velora::test {
namespace {

// Calls the exports with awkward input and compares the registry and a profile file before and
// after. BadInput prepares a sandbox with known contents, and Snapshot and FileBytes turn its
// state into strings that the tests compare. Buffers come from GuardedBuffer, which has an
// inaccessible page at its end, so a write past the end faults at once. Receivers are preset to
// kUntouched, which shows whether a failing or successful call stored anything. Null and refused
// arguments are rows of one table, each run as a test of its own, while capacities, path lengths,
// planted values and files are loops within a test.
constexpr unsigned long kUntouched = 0xDEADBEEF;
using velora::test::kComponentRoot;
const char* const kCategory = "CATEGORY_Robust";
const std::string kCategoryKey = kComponentRoot + "Category\\" + kCategory;
// Lies in the sandboxed machine root and holds the value named Text that SetUp writes. Rows that
// aim at a missing value use this key too, so that the value alone is missing.
const char* const kValueKey = "SOFTWARE\\Robust";
const char* const kFriendlyName = "Friendly Name";
const std::string kValueText = "Value text";

// {3D1C2B4A-5E6F-4701-8293-A4B5C6D7E8F9}
constexpr GUID kComponent = {
    0x3D1C2B4A, 0x5E6F, 0x4701, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
// Must spell the same identifier as kComponent, in upper case and with braces, because it is
// compared with the module's own conversion and is part of the expected key paths.
const std::string kComponentText = "{3D1C2B4A-5E6F-4701-8293-A4B5C6D7E8F9}";
const std::string kComponentKey = kComponentRoot + kComponentText;
// Registered nowhere.
constexpr GUID kStranger = {
    0x0BADF00D, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// {2A3B4C5D-6E7F-4809-9A1B-2C3D4E5F6071}
constexpr GUID kObject = {
    0x2A3B4C5D, 0x6E7F, 0x4809, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}};
const char* const kObjectName = "Object Name";
// The path expected for kObject and the client name that Client() returns. A change to either of
// them must be made here as well.
const std::string kSettingsKey =
    kComponentKey + "\\Object\\{2A3B4C5D-6E7F-4809-9A1B-2C3D4E5F6071}\\User Settings\\Client";

const tagVLCLIENTID& Client() {
    static const tagVLCLIENTID client = {"Client"};
    return client;
}

HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// The process identifier keeps test runs that share a temporary directory apart, and the label
// keeps the tests of one run apart. GetTempPathA ends its result with a backslash, so none is
// added.
std::string TempFileName(const char* label) {
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    return std::string(directory) + "VeloraRobust-" + std::to_string(GetCurrentProcessId()) + "-" +
           label + ".ini";
}

// A missing file gives an empty string, the same as an empty file. Comparisons before and after
// therefore rely on SetUp having written some content.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hides the Win32 function of the same name within this namespace. The stream is a temporary, so
// the file is flushed and closed by the end of the statement, before the module opens it.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A sandbox with one registered component, one text value and one profile
// file; each row's registry (both roots) and file are compared afterwards.
class BadInput : public RegistrySandboxTest {
protected:
    // The sandbox must be up before the first call below, since all but the file steps write to
    // the registry. A failed assertion returns at once and the test body is skipped, so the tests
    // can rely on the component, the text value, the object identifier, the eight-byte property
    // and the file being there.
    void SetUp() override {
        RegistrySandboxTest::SetUp();
        ASSERT_EQ(VLINTRFC_OK, VLRegisterServer(Module(), kComponent, kFriendlyName, kCategory,
                                                nullptr, nullptr));
        ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey, "Text",
                                                            kValueText.c_str()));
        ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kComponent, kObjectName, &m_objectId, 0));
        unsigned char property[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(VLINTRFC_OK, VLSaveComponentPropertyValue(kComponent, "Binary",
                                                            VLVALUETYPE_BINARY, property, 8));
        // A parameterised test's name contains a slash, which would act as a directory separator
        // in the file name, so slashes become hyphens.
        std::string label = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : label)
            if (c == '/')
                c = '-';
        m_file = TempFileName(label.c_str());
        WriteFile(m_file, "[Values]\r\nalpha=" + kValueText + "\r\nbeta=b\r\n");
    }
    // Runs even when SetUp stopped early. The file name may then still be empty, and deleting an
    // empty name merely fails.
    void TearDown() override {
        DeleteFileA(m_file.c_str());
        RegistrySandboxTest::TearDown();
    }

    // The text of both roots, machine first and then user. Two equal snapshots mean that the dumps
    // show no key or value added, removed or altered between them.
    std::string Snapshot() const { return DumpTree(Machine(), "") + DumpTree(User(), ""); }

    std::string m_file;
    GUID m_objectId{};
};

// A function that returns a text into a caller's buffer, with the text it
// gives, the least capacity that receives it and the size that a null-buffer
// call reports.
struct TextReader {
    const char* name;
    std::function<tagVLINTRFCRESULT(char*, unsigned long, unsigned long*)> read;
    std::string text; // what lands in the buffer, zeros included
    // The least capacity that succeeds, counting the terminator. For the two readers that return a
    // registry value's text it is one less than the size reported: "Value text" needs 11 bytes,
    // but 12 are reported.
    unsigned long fits;
    unsigned long needed;
    // False for the readers that are not held to leaving a short buffer alone. For those the test
    // still requires the error and the size, and the guard page still catches an overrun.
    bool bufferUntouchedWhenShort;
};

TEST_F(BadInput, EveryCapacityAgainstTheEndOfTheBuffer) {
    // A local copy, so that the profile file lambdas can capture the name by value. The object key
    // lambda captures the fixture instead, since it needs m_objectId.
    const std::string file = m_file;
    const std::vector<TextReader> readers = {
        {"VLGetRegistryStringValueData",
         [](char* b, unsigned long c, unsigned long* n) {
             return VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey, "Text", b, c, n);
         },
         kValueText + '\0', 11, 12, false},
        {"VLGetComponentFriendlyName",
         [](char* b, unsigned long c, unsigned long* n) {
             return VLGetComponentFriendlyName(kComponent, b, c, n);
         },
         std::string(kFriendlyName) + '\0', 14, 15, false},
        {"VLQueryRegistrySubKeyNameForComponent",
         [](char* b, unsigned long c, unsigned long* n) {
             return VLQueryRegistrySubKeyNameForComponent(kComponent, b, c, n);
         },
         kComponentKey + '\0', 75, 75, true},
        {"VLQueryRegistrySubKeyNameForObjectSettings",
         [](char* b, unsigned long c, unsigned long* n) {
             return VLQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, Client(), 0, b,
                                                               c, n);
         },
         kSettingsKey + '\0', static_cast<unsigned long>(kSettingsKey.size() + 1),
         static_cast<unsigned long>(kSettingsKey.size() + 1), true},
        {"VLGetObjectKey",
         [this](char* b, unsigned long c, unsigned long* n) {
             return VLGetObjectKey(kComponent, m_objectId, b, c, n);
         },
         std::string(kObjectName) + '\0', 12, 12, true},
        {"VLGetIniFileStringValueData",
         [file](char* b, unsigned long c, unsigned long* n) {
             return VLGetIniFileStringValueData(file.c_str(), "Values", "alpha", b, c, n);
         },
         kValueText + '\0', 11, 11, true},
        {"VLGetIniFileKeyNames",
         [file](char* b, unsigned long c, unsigned long* n) {
             return VLGetIniFileKeyNames(file.c_str(), "Values", b, c, n);
         },
         std::string("alpha\0beta\0\0", 12), 12, 12, true},
    };
    const std::string before = Snapshot();
    const std::string fileBefore = FileBytes(m_file);
    for (const TextReader& reader : readers) {
        SCOPED_TRACE(reader.name);
        unsigned long needed = kUntouched;
        // A null buffer is a question about the size and succeeds, unlike a real buffer of
        // capacity 0, which is too small.
        EXPECT_EQ(VLINTRFC_OK, reader.read(nullptr, 0, &needed));
        EXPECT_EQ(reader.needed, needed);
        EXPECT_EQ(VLINTRFC_OK, reader.read(nullptr, 0, nullptr)) << "null receiver";

        // Zero and one less than the least capacity: for "Value text" these are 0 and 10. Both
        // must give the error together with the same size that the null-buffer call reported.
        for (unsigned long capacity : {0ul, reader.fits - 1}) {
            SCOPED_TRACE("capacity " + std::to_string(capacity));
            GuardedBuffer buffer(capacity);
            needed = kUntouched;
            EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL, reader.read(buffer.Data(), capacity, &needed));
            EXPECT_EQ(reader.needed, needed);
            if (reader.bufferUntouchedWhenShort) {
                EXPECT_TRUE(buffer.UntouchedFrom(0));
            }
            // The same error is due when the caller passes no receiver for the size, so the null
            // must not be written through.
            EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL, reader.read(buffer.Data(), capacity, nullptr));
        }
        // Exactly the least capacity, then a capacity that claims more than
        // the buffer has: the text alone is written, up to the guard page.
        for (unsigned long claimed : {reader.fits, reader.fits + 4096}) {
            SCOPED_TRACE("claimed capacity " + std::to_string(claimed));
            // Allocated at the least capacity even when 4096 more are claimed. A reader that
            // clears or pads the buffer up to the claimed capacity would run into the guard page.
            GuardedBuffer buffer(reader.fits);
            needed = kUntouched;
            EXPECT_EQ(VLINTRFC_OK, reader.read(buffer.Data(), claimed, &needed));
            // Built with an explicit length, so that zeros inside the text count. The key names
            // "alpha" and "beta" are compared with their separators and the final extra zero, 12
            // bytes in all.
            EXPECT_EQ(reader.text, std::string(buffer.Data(), reader.text.size()));
            // Success leaves the size receiver alone; it is written for a size query and for a
            // buffer that is too small.
            EXPECT_EQ(kUntouched, needed);
        }
    }
    EXPECT_EQ(before, Snapshot());
    EXPECT_EQ(fileBefore, FileBytes(m_file));
}

TEST_F(BadInput, GuidTextIntoEveryCapacity) {
    // The text has 38 characters. Unlike the readers above, the conversion succeeds at any of
    // these capacities and cuts the text: 1 gives just the brace, 38 gives the whole text without
    // a terminator, and 39 is the first that holds both.
    for (unsigned long capacity : {0ul, 1ul, 38ul, 39ul}) {
        SCOPED_TRACE(capacity);
        GuardedBuffer buffer(capacity);
        EXPECT_EQ(VLINTRFC_OK, VLConvertCLSIDToString(kComponent, buffer.Data(), capacity));
        // Compared by length and not as a C string, because up to a capacity of 38 there is no
        // terminator to stop at. The limit of 38 keeps the terminator out of the comparison at 39.
        EXPECT_EQ(kComponentText.substr(0, capacity),
                  std::string(buffer.Data(), capacity > 38 ? 38 : capacity));
    }
    GuardedBuffer buffer(39);
    EXPECT_EQ(VLINTRFC_OK, VLConvertCLSIDToString(kComponent, buffer.Data(), 4096));
    EXPECT_EQ(kComponentText, buffer.Text());
}

// Property reads report a too-small buffer as a registry failure with the
// size stored, and write nothing past the buffer whatever capacity it claims.
TEST_F(BadInput, PropertyReadsIntoEveryCapacity) {
    const std::string before = Snapshot();
    // None and one less than the property's eight bytes. The type receiver must keep its preset
    // while the size is stored, so a caller can enlarge the buffer and ask again.
    for (unsigned long capacity : {0ul, 7ul}) {
        SCOPED_TRACE(capacity);
        GuardedBuffer buffer(capacity);
        tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
        unsigned long size = kUntouched;
        EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
                  VLRetrieveComponentPropertyValue(kComponent, "Binary", &type,
                                                   reinterpret_cast<unsigned char*>(buffer.Data()),
                                                   capacity, &size));
        EXPECT_EQ(8u, size);
        EXPECT_EQ(VLVALUETYPE_UNKNOWN, type);
    }
    for (unsigned long claimed : {8ul, 8ul + 4096}) {
        SCOPED_TRACE(claimed);
        GuardedBuffer buffer(8);
        tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
        unsigned long size = kUntouched;
        EXPECT_EQ(VLINTRFC_OK,
                  VLRetrieveComponentPropertyValue(kComponent, "Binary", &type,
                                                   reinterpret_cast<unsigned char*>(buffer.Data()),
                                                   claimed, &size));
        EXPECT_EQ(8u, size);
        EXPECT_EQ(VLVALUETYPE_BINARY, type);
        // The last byte is written in hexadecimal because 8 is not an octal digit.
        EXPECT_EQ(std::string("\1\2\3\4\5\6\7\x08", 8), std::string(buffer.Data(), 8));
    }
    EXPECT_EQ(before, Snapshot());
}

// What the calls with bad arguments are given: the test's profile file, and
// receivers and client names of their own.
struct BadArguments {
    explicit BadArguments(std::string profileFile) : file(std::move(profileFile)) {
        // Fills the whole array and leaves no zero in it, so code that looks for the end of the
        // name without a bound would read past the structure.
        std::memset(unterminated.szClientName, 'c', sizeof unterminated.szClientName);
    }
    std::string file;
    unsigned long count = 0;
    // Starts out non-null so that a call which nulls it can be told from one that leaves it alone.
    // It points into this same object, so a copy of the structure would still point at the
    // original's count.
    void* object = &count;
    LARGE_INTEGER counter{};
    unsigned char data[4] = {};
    tagVLCLIENTID unterminated{};
    // A backslash separates registry key names, so a client name that holds one would change the
    // shape of the settings path instead of naming a single key.
    tagVLCLIENTID backslashed = {"Client\\"};
    tagVLCLIENTID backslash = {"\\"};
};

// A call with a bad argument and its documented result.
struct BadArgumentRow {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. What depends
    // on the running test, such as the file name, reaches them through BadArguments. The result is
    // a long so that the result codes and the timer's return value fit one table.
    long (*call)(BadArguments&);
    long expected;
};

const BadArgumentRow kBadArgumentRows[] = {
    {"set: null text",
     [](BadArguments&) -> long {
         // Names a key that does not exist yet, so a call that created it before refusing the null
         // text would show in the snapshot.
         return VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", "v", nullptr);
     },
     VLINTRFC_ERR_REGISTRY},
    {"get: missing key",
     [](BadArguments&) -> long {
         // Asks just for a size, with no buffer and no receiver. A null buffer does not turn a
         // missing key into a success.
         return VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\None", "v", nullptr, 0,
                                             nullptr);
     },
     VLINTRFC_ERR_REGISTRY},
    {"get: missing value",
     [](BadArguments&) -> long {
         return VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey, "None", nullptr, 0,
                                             nullptr);
     },
     VLINTRFC_ERR_REGISTRY},
    {"delete value: missing value",
     [](BadArguments&) -> long {
         return VLDeleteRegistryValueName(HKEY_LOCAL_MACHINE, kValueKey, "None");
     },
     VLINTRFC_ERR_REGISTRY},
    {"delete key: null path",
     [](BadArguments&) -> long { return VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, nullptr); },
     VLINTRFC_ERR_REGISTRY},
    {"delete key: empty path",
     [](BadArguments&) -> long { return VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, ""); },
     VLINTRFC_ERR_REGISTRY},
    {"delete key: missing key",
     [](BadArguments&) -> long {
         return VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\None");
     },
     VLINTRFC_ERR_REGISTRY},
    {"copy: into itself",
     [](BadArguments&) -> long {
         // The destination lies below the source, so a copy that went ahead could keep meeting the
         // keys it had just created.
         return VLCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, kValueKey,
                                  "SOFTWARE\\Robust\\In");
     },
     VLINTRFC_ERR_REGISTRY},
    {"register: null module",
     [](BadArguments&) -> long {
         // Uses the unregistered identifier, as do the other registration rows, so that anything
         // left behind by a refused call is new and shows in the snapshot.
         return VLRegisterServer(nullptr, kStranger, "n", kCategory, nullptr, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"register: empty category",
     [](BadArguments&) -> long {
         return VLRegisterServer(Module(), kStranger, "n", "", nullptr, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"register: null friendly name",
     [](BadArguments&) -> long {
         // A null friendly name is reported as a registry failure, not as an invalid argument, and
         // no part of the registration may remain.
         return VLRegisterServer(Module(), kStranger, nullptr, kCategory, nullptr, nullptr);
     },
     VLINTRFC_ERR_REGISTRY},
    {"register: handle of no module",
     [](BadArguments& a) -> long {
         // The address of a variable is not null, so it passes a plain null test, but no module is
         // loaded there.
         return VLRegisterServer(reinterpret_cast<HINSTANCE>(&a.count), kStranger, "n", kCategory,
                                 nullptr, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"unregister: empty category",
     [](BadArguments&) -> long { return VLUnregisterServer(kComponent, "", nullptr, nullptr); },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"unregister: not registered",
     [](BadArguments&) -> long {
         return VLUnregisterServer(kStranger, kCategory, nullptr, nullptr);
     },
     VLINTRFC_ERR_REGISTRY},
    {"enumerate: null category",
     [](BadArguments& a) -> long { return VLEnumComponents(nullptr, nullptr, &a.count); },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"enumerate: empty category",
     [](BadArguments& a) -> long { return VLEnumComponents("", nullptr, &a.count); },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"enumerate: null count",
     [](BadArguments&) -> long { return VLEnumComponents(kCategory, nullptr, nullptr); },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"enumerate: unknown category",
     [](BadArguments& a) -> long { return VLEnumComponents("None", nullptr, &a.count); },
     VLINTRFC_ERR_NOT_FOUND},
    {"friendly name: not registered",
     [](BadArguments&) -> long {
         return VLGetComponentFriendlyName(kStranger, nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_NOT_FOUND},
    {"create: null receiver",
     [](BadArguments&) -> long {
         return VLCreateInstance(kComponent, nullptr, 0, IID_IUnknown, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"create: not registered, the receiver nulled",
     [](BadArguments& a) -> long {
         // The result is stored first because the receiver may be examined only after the call has
         // returned. A receiver that was not nulled gives -1 in place of the result.
         const long result = VLCreateInstance(kStranger, nullptr, 0, IID_IUnknown, &a.object);
         return a.object == nullptr ? result : -1L;
     },
     VLINTRFC_ERR_NOT_FOUND},
    {"component property: null value name",
     [](BadArguments& a) -> long {
         return VLSaveComponentPropertyValue(kComponent, nullptr, VLVALUETYPE_DWORD, a.data, 4);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"component property: empty value name, the friendly name's",
     [](BadArguments& a) -> long {
         // An empty value name means the key's default value, which holds the friendly name. A
         // save that accepted it would overwrite that name with the property.
         return VLSaveComponentPropertyValue(kComponent, "", VLVALUETYPE_DWORD, a.data, 3);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"component property: read with an empty value name",
     [](BadArguments& a) -> long {
         // Reading is refused in the same way, so the friendly name cannot be fetched as a
         // property either.
         unsigned long size = 0;
         return VLRetrieveComponentPropertyValue(kComponent, "", nullptr, a.data, 4, &size);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"component property: null data, nonzero length",
     [](BadArguments&) -> long {
         return VLSaveComponentPropertyValue(kComponent, "v", VLVALUETYPE_DWORD, nullptr, 4);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"component property: null size receiver",
     [](BadArguments& a) -> long {
         // The size receiver is required here, while the type receiver may be null, as the
         // neighbouring rows and their different results show.
         return VLRetrieveComponentPropertyValue(kComponent, "Binary", nullptr, a.data, 4, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"component property: missing value",
     [](BadArguments& a) -> long {
         unsigned long size = 0;
         return VLRetrieveComponentPropertyValue(kComponent, "None", nullptr, a.data, 4, &size);
     },
     VLINTRFC_ERR_REGISTRY},
    {"object property: client name without a terminator",
     [](BadArguments& a) -> long {
         return VLSaveObjectPropertyValue(kComponent, kObject, a.unterminated, 0, "v",
                                          VLVALUETYPE_DWORD, a.data, 4);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object property: client name ending in a backslash",
     [](BadArguments& a) -> long {
         return VLSaveObjectPropertyValue(kComponent, kObject, a.backslashed, 0, "v",
                                          VLVALUETYPE_DWORD, a.data, 4);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object property: client name of one backslash",
     [](BadArguments& a) -> long {
         return VLSaveObjectPropertyValue(kComponent, kObject, a.backslash, 1, "v",
                                          VLVALUETYPE_DWORD, a.data, 4);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object property: read with a backslash in the client name",
     [](BadArguments& a) -> long {
         unsigned long size = 0;
         return VLRetrieveObjectPropertyValue(kComponent, kObject, a.backslashed, 0, 0, "v",
                                              nullptr, a.data, 4, &size);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object settings path: backslash in the client name",
     [](BadArguments& a) -> long {
         return VLQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, a.backslash, 0,
                                                           nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object property: null value name",
     [](BadArguments& a) -> long {
         return VLSaveObjectPropertyValue(kComponent, kObject, Client(), 1, nullptr,
                                          VLVALUETYPE_DWORD, a.data, 4);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object property: read with an unterminated client name",
     [](BadArguments& a) -> long {
         unsigned long size = 0;
         return VLRetrieveObjectPropertyValue(kComponent, kObject, a.unterminated, 0, 0, "v",
                                              nullptr, a.data, 4, &size);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object settings path: unterminated client name",
     [](BadArguments& a) -> long {
         return VLQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, a.unterminated, 0,
                                                           nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object ID: null name",
     [](BadArguments&) -> long {
         // Gives the call a receiver that is not null, so the null name is the one bad argument.
         GUID id;
         return VLGenerateObjectID(kComponent, nullptr, &id, 0);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object ID: null receiver",
     [](BadArguments&) -> long { return VLGenerateObjectID(kComponent, kObjectName, nullptr, 0); },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"object key: unmapped identifier",
     [](BadArguments&) -> long {
         // The identifier was not produced by VLGenerateObjectID for this component, so there is
         // no name to find for it.
         return VLGetObjectKey(kComponent, kStranger, nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_REGISTRY},
    {"ini set: null file",
     [](BadArguments&) -> long { return VLSetIniFileStringValueData(nullptr, "Values", "k", "v"); },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"ini set: null section",
     [](BadArguments& a) -> long {
         return VLSetIniFileStringValueData(a.file.c_str(), nullptr, "k", "v");
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"ini set: null key",
     [](BadArguments& a) -> long {
         // To the Win32 profile functions a null key means the deletion of the whole section.
         // Passed on unchecked, this call would remove both keys, which the file comparison would
         // show.
         return VLSetIniFileStringValueData(a.file.c_str(), "Values", nullptr, "v");
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"ini set: null value",
     [](BadArguments& a) -> long {
         // A null value likewise means the deletion of the key in Win32, so it has to be refused
         // before it gets that far.
         return VLSetIniFileStringValueData(a.file.c_str(), "Values", "alpha", nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"ini get: null file",
     [](BadArguments&) -> long {
         return VLGetIniFileStringValueData(nullptr, "Values", "alpha", nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"ini get: null key",
     [](BadArguments& a) -> long {
         // For the Win32 read a null key asks for the list of key names, so without the check the
         // caller would get that list in place of a value.
         return VLGetIniFileStringValueData(a.file.c_str(), "Values", nullptr, nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"ini get: empty key",
     [](BadArguments& a) -> long {
         // An empty key is not refused as an argument; the lookup runs and finds nothing, so the
         // result is the file error. The empty file name in the next row is treated the same way.
         return VLGetIniFileStringValueData(a.file.c_str(), "Values", "", nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_INI_FILE},
    {"ini get: empty file name",
     [](BadArguments&) -> long {
         return VLGetIniFileStringValueData("", "Values", "alpha", nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_INI_FILE},
    {"ini keys: null section",
     [](BadArguments& a) -> long {
         return VLGetIniFileKeyNames(a.file.c_str(), nullptr, nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"ini keys: missing file",
     [](BadArguments& a) -> long {
         // The temporary string lives until the end of the full expression, so the pointer stays
         // valid during the call.
         return VLGetIniFileKeyNames((a.file + ".none").c_str(), "Values", nullptr, 0, nullptr);
     },
     VLINTRFC_ERR_INI_FILE},
    {"ini delete key: null key",
     [](BadArguments& a) -> long {
         // As when setting, a null key would make the Win32 function delete the whole section
         // instead of one key.
         return VLDeleteIniFileKeyName(a.file.c_str(), "Values", nullptr);
     },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"ini delete section: null section",
     [](BadArguments& a) -> long { return VLDeleteIniFileSectionName(a.file.c_str(), nullptr); },
     VLINTRFC_ERR_INVALID_ARGUMENT},
    {"timing: null frequency",
     [](BadArguments& a) -> long {
         return long{VLMeasureTiming(1, nullptr, &a.counter, nullptr, nullptr, nullptr)};
     },
     0},
    {"timing: null start",
     [](BadArguments& a) -> long {
         return long{VLMeasureTiming(0, &a.counter, nullptr, nullptr, nullptr, nullptr)};
     },
     0},
    {"timing: stop without a start",
     [](BadArguments& a) -> long {
         // A frequency of zero is what a caller has without a start call. The stop must give 0
         // without dividing by it.
         LARGE_INTEGER frequency{};
         return long{VLMeasureTiming(0, &frequency, &a.counter, nullptr, nullptr, "never")};
     },
     0},
};

// The row's name as a test name: its words run together, each capitalised.
std::string RowName(const ::testing::TestParamInfo<BadArgumentRow>& info) {
    // GoogleTest accepts letters, digits and underscores in a parameter name, so other characters
    // are dropped and mark the start of a word: "set: null text" becomes SetNullText. Names must
    // stay different after this step, so two rows may not differ in punctuation or capitals alone.
    std::string name;
    bool wordStart = true;
    for (const char* c = info.param.name; *c; ++c) {
        // The character functions are defined for values of unsigned char, and a plain char may be
        // negative.
        const unsigned char letter = static_cast<unsigned char>(*c);
        if (!std::isalnum(letter)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(letter)) : *c;
        wordStart = false;
    }
    return name;
}

// BadInput already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring a second one. As each row is a separate test, it gets a fresh sandbox
// and file, and a failing row cannot disturb the next.
class NullAndEmptyArgument : public BadInput,
                             public ::testing::WithParamInterface<BadArgumentRow> {};

// Each call gives its documented result and changes nothing: no key, no value
// and no byte of the profile file.
TEST_P(NullAndEmptyArgument, GivesItsResultAndChangesNothing) {
    // Built from the fixture's file name before the snapshot is taken, and passed by reference so
    // that a row can see what the call stored in it.
    BadArguments arguments(m_file);
    const std::string before = Snapshot();
    const std::string fileBefore = FileBytes(m_file);
    EXPECT_EQ(GetParam().expected, GetParam().call(arguments)) << GetParam().name;
    EXPECT_EQ(before, Snapshot());
    EXPECT_EQ(fileBefore, FileBytes(m_file));
}

INSTANTIATE_TEST_SUITE_P(Rows, NullAndEmptyArgument, ::testing::ValuesIn(kBadArgumentRows),
                         RowName);

// Category names whose entry paths are one short of, exactly at, and one past
// the 1023 characters that a key path can hold. The longer two are refused
// before anything is touched; the platform here takes no path of more than
// 260 characters through its ANSI registry calls, so the others fail there,
// but never as a refused argument.
TEST_F(BadInput, CategoryNamesAtTheKeyPathLimit) {
    for (unsigned long length :
         {VL_MAX_CATEGORY_NAME - 1, VL_MAX_CATEGORY_NAME, VL_MAX_CATEGORY_NAME + 1}) {
        SCOPED_TRACE(length);
        // Puts a backslash at positions 199, 399 and so on, which leaves 199 letters between them.
        // Registry key names may not exceed 255 characters, so the total length is what is tested
        // and not the length of one name.
        std::string category;
        while (category.size() < length)
            category += category.size() % 200 == 199 ? '\\' : 'c';
        const std::string before = Snapshot();
        unsigned long count = kUntouched;
        const tagVLINTRFCRESULT enumerated = VLEnumComponents(category.c_str(), nullptr, &count);
        const tagVLINTRFCRESULT registered =
            VLRegisterServer(Module(), kStranger, "n", category.c_str(), nullptr, nullptr);
        const tagVLINTRFCRESULT unregistered =
            VLUnregisterServer(kStranger, category.c_str(), nullptr, nullptr);
        // Past the limit, the three calls must agree on an invalid argument and the count must not
        // be written. At or below it, the test accepts any other result, so it does not depend on
        // what the platform takes.
        if (length > VL_MAX_CATEGORY_NAME) {
            EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, enumerated);
            EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, registered);
            EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, unregistered);
            EXPECT_EQ(kUntouched, count);
        } else {
            EXPECT_NE(VLINTRFC_ERR_INVALID_ARGUMENT, enumerated);
            EXPECT_NE(VLINTRFC_ERR_INVALID_ARGUMENT, registered);
            EXPECT_NE(VLINTRFC_ERR_INVALID_ARGUMENT, unregistered);
            // Removes what the registration may have left outside the category, so the snapshots
            // can match. Its result is not checked, as there may be nothing to remove.
            VLUnregisterServer(kStranger, nullptr, nullptr, nullptr);
        }
        EXPECT_EQ(before, Snapshot());
    }
}

// Key paths handed to the registry primitives unchanged, around the longest
// that the platform takes (260 characters here) and around 1024.
TEST_F(BadInput, PrimitivesWithKeyPathsAroundTheLimits) {
    for (std::size_t length : {259u, 260u, 261u, 1023u, 1024u, 1025u}) {
        SCOPED_TRACE(length);
        // Built like the category names above, with the leading key counted in the length. The
        // first generated name runs from position 9 to 198 and so has 190 letters.
        std::string path = "SOFTWARE\\";
        while (path.size() < length)
            path += path.size() % 200 == 199 ? '\\' : 'p';
        const std::string before = Snapshot();
        const tagVLINTRFCRESULT set =
            VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, path.c_str(), "v", "text");
        char text[8] = "";
        unsigned long needed = kUntouched;
        const tagVLINTRFCRESULT get = VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, path.c_str(),
                                                                   "v", text, sizeof text, &needed);
        // Shares the receiver with the read before it, so the check on the failing branch covers
        // both calls.
        const tagVLINTRFCRESULT sized = VLGetRegistryStringValueData(
            HKEY_LOCAL_MACHINE, path.c_str(), "v", nullptr, 0, &needed);
        // Whatever the platform accepts can be read back and removed again;
        // a path it refuses is a registry failure, not a buffer to enlarge.
        EXPECT_EQ(set, get);
        EXPECT_EQ(set, sized);
        if (set == VLINTRFC_OK) {
            EXPECT_STREQ("text", text);
            // The size of the literal counts its terminator and is 9, the position just after the
            // first backslash. The search therefore finds the second one, and the cut leaves the
            // topmost key that the test created. Deleting it takes the deeper keys with it.
            const std::string top = path.substr(0, path.find('\\', sizeof "SOFTWARE"));
            EXPECT_EQ(VLINTRFC_OK, VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, top.c_str()));
        } else {
            EXPECT_EQ(VLINTRFC_ERR_REGISTRY, set);
            EXPECT_EQ(kUntouched, needed);
            EXPECT_EQ(VLINTRFC_ERR_REGISTRY, VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, path.c_str()));
        }
        EXPECT_EQ(before, Snapshot());
    }
}

struct Planted {
    const char* name;
    DWORD type;
    // Stored exactly as given, with no terminator added, so a text that should have one must
    // contain it.
    std::string bytes;
};

TEST_F(BadInput, ValuesPlantedWithTheWrongTypeOrSize) {
    // The sizes differ on purpose from the text lengths a caller might expect: the expandable text
    // has seven bytes with its zero, and the last entry has none at all.
    const std::vector<Planted> wrongType = {
        {"dword", REG_DWORD, std::string("\1\0\0\0", 4)},
        {"binary", REG_BINARY, "bytes"},
        {"expandable text", REG_EXPAND_SZ, std::string("%TEMP%\0", 7)},
        {"no data", REG_NONE, ""},
    };
    for (const Planted& planted : wrongType) {
        SCOPED_TRACE(planted.name);
        WriteValue(HKEY_LOCAL_MACHINE, kValueKey, "Planted", planted.type, planted.bytes.data(),
                   static_cast<DWORD>(planted.bytes.size()));
        // A null value name writes the key's default value, so the friendly name gets the same
        // wrong type as the plain value.
        WriteValue(HKEY_LOCAL_MACHINE, kComponentKey, nullptr, planted.type, planted.bytes.data(),
                   static_cast<DWORD>(planted.bytes.size()));
        const std::string before = Snapshot();
        // Large enough for any of the planted values, so a failure comes from the type and not
        // from the size.
        GuardedBuffer buffer(32);
        unsigned long needed = kUntouched;
        EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
                  VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey, "Planted",
                                               buffer.Data(), 32, &needed));
        // A size query does not look at the type. It succeeds and reports the stored bytes plus
        // one: 5 for the four-byte number and 1 for the value without data.
        EXPECT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey,
                                                            "Planted", nullptr, 0, &needed));
        EXPECT_EQ(planted.bytes.size() + 1, needed);
        // The same fault has another result here: a friendly name that is not text counts as not
        // found.
        EXPECT_EQ(VLINTRFC_ERR_NOT_FOUND,
                  VLGetComponentFriendlyName(kComponent, buffer.Data(), 32, nullptr));
        needed = kUntouched;
        EXPECT_EQ(VLINTRFC_OK, VLGetComponentFriendlyName(kComponent, nullptr, 0, &needed));
        EXPECT_EQ(planted.bytes.size() + 1, needed);
        EXPECT_EQ(before, Snapshot());
    }

    // Texts stored without their terminator, or empty.
    const std::vector<Planted> texts = {
        {"unterminated", REG_SZ, "abc"},
        {"zero bytes", REG_SZ, ""},
        {"only the terminator", REG_SZ, std::string(1, '\0')},
        {"zero inside", REG_SZ, std::string("ab\0cd", 5)},
    };
    for (const Planted& planted : texts) {
        SCOPED_TRACE(planted.name);
        WriteValue(HKEY_LOCAL_MACHINE, kValueKey, "Planted", REG_SZ, planted.bytes.data(),
                   static_cast<DWORD>(planted.bytes.size()));
        // The text ends at the first zero, so the five bytes "ab", zero, "cd" read as "ab".
        // Without a zero, find gives npos and the whole string is expected.
        const std::string expected = planted.bytes.substr(0, planted.bytes.find('\0'));
        unsigned long needed = 0;
        ASSERT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey,
                                                            "Planted", nullptr, 0, &needed));
        // Sized by what the query reported, 4 bytes for the unterminated "abc", which leaves room
        // for the terminator that the reader has to add.
        GuardedBuffer exact(needed);
        EXPECT_EQ(VLINTRFC_OK,
                  VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey, "Planted",
                                               exact.Data(), needed, nullptr));
        EXPECT_EQ(expected, exact.Text());
        // Applies to "abc" and to the text with a zero inside. The second would fit its five bytes
        // once cut at the zero, but the reader goes by the stored bytes and still asks for six.
        // The size check comes first because back() needs a string that is not empty.
        if (planted.bytes.size() > 0 && planted.bytes.back() != '\0') {
            // Filled to the last byte without a terminator: no room for one.
            GuardedBuffer tight(planted.bytes.size());
            unsigned long tightNeeded = kUntouched;
            EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL,
                      VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey, "Planted",
                                                   tight.Data(), tight.Size(), &tightNeeded));
            EXPECT_EQ(needed, tightNeeded);
        }
    }

    // A huge text: sizes are reported, nothing is cut into a small buffer.
    const std::string huge(256 * 1024, 'h');
    WriteValue(HKEY_LOCAL_MACHINE, kValueKey, "Planted", REG_SZ, huge.c_str(),
               static_cast<DWORD>(huge.size() + 1));
    unsigned long needed = 0;
    EXPECT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey, "Planted",
                                                        nullptr, 0, &needed));
    // The stored bytes already include a terminator and one more is added as for the shorter
    // texts: 262144 letters give 262146.
    EXPECT_EQ(huge.size() + 2, needed);
    GuardedBuffer small(64);
    EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL,
              VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValueKey, "Planted", small.Data(),
                                           64, &needed));
}

TEST_F(BadInput, FileValuesThatNameNoUsableLibrary) {
    // One more than a MAX_PATH buffer can hold with its terminator. Stored without the terminator,
    // the same text fills 260 bytes exactly and leaves no room for one.
    const std::string tooLong(260, 'f'); // 261 bytes with its terminator
    const std::vector<Planted> files = {
        {"dword", REG_DWORD, std::string("\1\0\0\0", 4)},
        {"261 bytes", REG_SZ, tooLong + '\0'},
        {"260 bytes without a terminator", REG_SZ, tooLong},
        {"empty", REG_SZ, std::string(1, '\0')},
        {"a missing file", REG_SZ, std::string("C:\\no\\such\\library.dll") + '\0'},
        {"not a library", REG_SZ, std::string("C:\\windows\\win.ini") + '\0'},
    };
    for (const Planted& planted : files) {
        SCOPED_TRACE(planted.name);
        WriteValue(HKEY_LOCAL_MACHINE, kComponentKey, "File", planted.type, planted.bytes.data(),
                   static_cast<DWORD>(planted.bytes.size()));
        int placeholder = 0;
        // Points at something before each call, so the null seen afterwards was stored by the
        // failing call.
        void* object = &placeholder;
        const tagVLINTRFCRESULT result =
            VLCreateInstance(kComponent, nullptr, 0, IID_IUnknown, &object);
        // Either error is accepted, because a value may be refused when it is read or later, when
        // the library is loaded. The test does not fix the stage, but the receiver must be null in
        // both cases.
        EXPECT_TRUE(result == VLINTRFC_ERR_NOT_FOUND || result == VLINTRFC_ERR_LOAD_LIBRARY)
            << result;
        EXPECT_EQ(nullptr, object);
    }
    VLFreeUnusedLibraries();
}

TEST_F(BadInput, CategoryEntriesThatAreNoGuidTexts) {
    // Four of these cannot be read as identifiers. The one in lower case can, and it differs from
    // the registered component in its last byte alone.
    const std::vector<std::string> names = {
        "not a guid", "{3D1C2B4A}", "3D1C2B4A-5E6F-4701-8293-A4B5C6D7E8F9",
        "{3d1c2b4a-5e6f-4701-8293-a4b5c6d7e8f0}", std::string(180, 'x')};
    for (const std::string& name : names)
        WriteValue(HKEY_LOCAL_MACHINE, kCategoryKey + "\\" + name, nullptr, REG_SZ, "n", 2);
    const std::string before = Snapshot();
    unsigned long count = 0;
    // With no array the call only counts, and it counts entries whether or not their names are
    // identifiers: the five planted ones and the component from SetUp make 6.
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents(kCategory, nullptr, &count));
    ASSERT_EQ(names.size() + 1, count);
    // Two more elements than entries, filled with an identifier that none of them has, so a store
    // past the sixth shows up in the seventh.
    std::vector<GUID> found(count + 2, kStranger);
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents(kCategory, found.data(), &count));
    EXPECT_EQ(names.size() + 1, count);
    GUID lowerCase = kComponent;
    // The identifier that the lower case entry spells. Finding it once shows that the letters'
    // case does not matter.
    lowerCase.Data4[7] = 0xF0;
    int nulls = 0, lowers = 0, registered = 0;
    for (unsigned long i = 0; i < count; ++i) {
        nulls += found[i] == GUID_NULL;
        lowers += found[i] == lowerCase;
        registered += found[i] == kComponent;
    }
    // An unreadable name keeps its place in the array as GUID_NULL, so the number stored agrees
    // with the number counted and a caller has to expect null identifiers among the results.
    EXPECT_EQ(4, nulls);
    EXPECT_EQ(1, lowers);
    EXPECT_EQ(1, registered);
    EXPECT_EQ(kStranger, found[count]) << "nothing stored past the count";
    EXPECT_EQ(before, Snapshot());
}

TEST_F(BadInput, MalformedAndHugeProfileFiles) {
    std::string huge;
    for (int section = 0; section < 5000; ++section)
        huge +=
            "[S" + std::to_string(section) + "]\r\nkey=value " + std::to_string(section) + "\r\n";
    // The longest value that may be read whole. One more character has to give the file error and
    // not a value cut to this length.
    const std::string longest(VL_MAX_INI_VALUE, 'v');
    struct File {
        const char* name;
        std::string bytes;
        const char* section;
        const char* key;
        // Where this is an error, the value beside it is empty and unused, and the size receiver
        // must stay as it was.
        tagVLINTRFCRESULT expected;
        std::string value;
    };
    const std::vector<File> files = {
        {"binary garbage", std::string("\0\xff\xfe[\0]=\x01\x02\r\n", 12), "Values", "alpha",
         VLINTRFC_ERR_INI_FILE, ""},
        {"no section header", "alpha=1\r\nbeta=2\r\n", "Values", "alpha", VLINTRFC_ERR_INI_FILE,
         ""},
        {"unclosed section header", "[Values\r\nalpha=1\r\n", "Values", "alpha",
         VLINTRFC_ERR_INI_FILE, ""},
        {"line without an equals sign", "[Values]\r\njust text\r\nalpha=1\r\n", "Values", "alpha",
         VLINTRFC_OK, "1"},
        {"the longest value", "[Values]\r\nalpha=" + longest + "\r\n", "Values", "alpha",
         VLINTRFC_OK, longest},
        {"one past the longest value", "[Values]\r\nalpha=" + longest + "v\r\n", "Values", "alpha",
         VLINTRFC_ERR_INI_FILE, ""},
        {"a line of 100,000 characters", "[Values]\r\nalpha=" + std::string(100000, 'w') + "\r\n",
         "Values", "alpha", VLINTRFC_ERR_INI_FILE, ""},
        {"5000 sections, the last one read", huge, "S4999", "key", VLINTRFC_OK, "value 4999"},
    };
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        // Replaces the file that SetUp wrote, so each case is read from its own bytes alone.
        WriteFile(m_file, file.bytes);
        unsigned long needed = kUntouched;
        EXPECT_EQ(file.expected, VLGetIniFileStringValueData(m_file.c_str(), file.section, file.key,
                                                             nullptr, 0, &needed));
        if (file.expected == VLINTRFC_OK) {
            // For profile values the size is the text and its terminator, without the extra byte
            // that the registry texts report: "value 4999" needs 11. The assertion stops the test
            // before a wrong size is used to allocate the buffer.
            ASSERT_EQ(file.value.size() + 1, needed);
            GuardedBuffer buffer(needed);
            EXPECT_EQ(VLINTRFC_OK,
                      VLGetIniFileStringValueData(m_file.c_str(), file.section, file.key,
                                                  buffer.Data(), needed, nullptr));
            EXPECT_EQ(file.value, buffer.Text());
        } else {
            EXPECT_EQ(kUntouched, needed);
        }
        GuardedBuffer names(64);
        // The result is ignored because the files differ in whether the section exists and whether
        // its names fit. What counts is that nothing is written past the 64 bytes and that the
        // file stays the same.
        VLGetIniFileKeyNames(m_file.c_str(), file.section, names.Data(), 64, nullptr);
        EXPECT_EQ(file.bytes, FileBytes(m_file)) << "reads leave the file as it was";
    }
}

TEST_F(BadInput, SharedMemoryAndMessagesWithBadArguments) {
    CVLGlobalMemObj memory;
    unsigned long error = kUntouched;
    int existed = -1;
    EXPECT_EQ(nullptr, memory.Create(0, nullptr, &existed, &error));
    // 87 is ERROR_INVALID_PARAMETER, for the size of zero. The receiver that tells whether the
    // block existed keeps its preset, since no block was looked for.
    EXPECT_EQ(87u, error);
    EXPECT_EQ(-1, existed);
    error = kUntouched;
    // The refused Create left nothing to release, so Destroy reports an invalid handle. It must do
    // the same without a receiver for the error.
    EXPECT_EQ(0, memory.Destroy(&error));
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_HANDLE), error);
    EXPECT_EQ(0, memory.Destroy(nullptr));
    const std::string longName(MAX_PATH * 4, 'n');
    error = kUntouched;
    // The name has 1040 characters, and the test leaves open whether the system takes it. It
    // requires that Destroy agrees with the outcome, 1 after a block was returned and 0 after a
    // failure.
    void* block = memory.Create(4096, longName.c_str(), nullptr, &error);
    if (block) {
        EXPECT_EQ(1, memory.Destroy(nullptr));
    } else {
        EXPECT_NE(kUntouched, error);
        EXPECT_EQ(0, memory.Destroy(nullptr)) << "a failed Create holds nothing";
    }
    // The largest size the argument can name: a 32-bit process has no room
    // for a view of 4 GiB and gets the system's error; a 64-bit one gets the
    // block when the system can commit it, usable to its last byte.
    error = kUntouched;
    constexpr unsigned long kLargest = 0xFFFFFFFFu;
    auto* largest = static_cast<unsigned char*>(memory.Create(kLargest, nullptr, nullptr, &error));
    // The size of a pointer tells the 32-bit build from the 64-bit one. A null block is accepted
    // in both, but an error must then have been stored.
    if (sizeof(void*) == 4 || !largest) {
        EXPECT_EQ(nullptr, largest);
        EXPECT_NE(kUntouched, error);
        EXPECT_EQ(0, memory.Destroy(nullptr)) << "a failed Create holds nothing";
    } else {
        largest[0] = 1;
        // Touches the last byte, at offset 4294967294, because a size shortened on its way to the
        // system would give a block that ends earlier.
        largest[kLargest - 1] = 2;
        EXPECT_EQ(2, largest[kLargest - 1]);
        EXPECT_EQ(kUntouched, error);
        EXPECT_EQ(1, memory.Destroy(nullptr));
    }

    WriterFormatMessage2 message;
    EXPECT_EQ(0, message.SetEncoderFormat(nullptr));
    EXPECT_EQ(0, message.GetEncoderFormat(nullptr));
    __VLSTRUCT_ENCODER_FORMAT_EX record{};
    // One byte short of the full record, so the structure's own size field must be checked before
    // anything is filled in. The field keeps the caller's value after the refusal.
    record.dwSize = sizeof record - 1;
    EXPECT_EQ(0, message.GetEncoderFormat(&record));
    EXPECT_EQ(sizeof record - 1, record.dwSize);
}

} // namespace
} // namespace velora::test
