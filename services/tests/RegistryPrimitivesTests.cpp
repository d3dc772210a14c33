// The exported registry helpers on Wine's registry, each test in its own
// sandbox; HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE name its scratch keys.
#include "velora/VLServices.h"

#include "FaultSeam.h"
#include "ImportPatch.h"
#include "RegistryContents.h"
#include "RegistryFaults.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace velora::test {
namespace {

// Runs the exported calls for reading, writing, adding, deleting and copying registry data, and
// for turning a GUID into text. State is mostly planted and inspected with the test helpers, so
// that a call is not judged by its own counterpart. Text reads are driven by a table whose rows
// give the capacity, the expected result and the expected size. System behaviour that a plain
// registry won't show is produced by replacing the module's imports or by failing its calls; a
// hook that passes calls on needs its saved original set before the call under test.
constexpr unsigned long kUntouched = 0xDEADBEEF;

// The handle is borrowed and must not be freed; it is null if the module has not been loaded yet.
HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// Stores the terminator as well, so "v" becomes two bytes. A null name writes the key's default
// value.
void SetText(HKEY root, const char* path, const char* name, const std::string& text) {
    WriteValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void SetDword(HKEY root, const char* path, const char* name, DWORD value) {
    WriteValue(root, path, name, REG_DWORD, &value, sizeof value);
}

using RegistryPrimitivesTest = RegistrySandboxTest;

// One row of a text-read table. A call that must not report a size has kUntouched as its expected
// one.
struct TextRead {
    const char* what;
    const char* valueName;
    bool withBuffer;
    // The capacity passed to the call, and also the offset at which the check for overrun looks.
    unsigned long capacity;
    tagVLINTRFCRESULT result;
    unsigned long needed;
    const char* text; // expected in the buffer on success
};

// Reads each value of the key HKEY_CURRENT_USER\Data as the case says.
void ExpectTextReads(const std::vector<TextRead>& cases) {
    for (const TextRead& c : cases) {
        SCOPED_TRACE(c.what);
        // The eight extra bytes keep index c.capacity valid, even for a capacity of 0, and the 'x'
        // there shows whether the call wrote past its limit.
        std::vector<char> buffer(c.capacity + 8, 'x');
        unsigned long needed = kUntouched;
        EXPECT_EQ(c.result, VLGetRegistryStringValueData(HKEY_CURRENT_USER, "Data", c.valueName,
                                                         c.withBuffer ? buffer.data() : nullptr,
                                                         c.capacity, &needed));
        EXPECT_EQ(c.needed, needed);
        if (c.text) {
            EXPECT_STREQ(c.text, buffer.data());
        }
        EXPECT_EQ('x', buffer[c.capacity]) << "written beyond the capacity";
    }
}

TEST_F(RegistryPrimitivesTest, TextReadsReportSizesTypesAndAlwaysTerminate) {
    WriteValue(HKEY_CURRENT_USER, "Data", "Text", REG_SZ, "abc", 4);
    // Stored with no bytes at all, not even a terminator, so the read has to supply the zero
    // itself and needs a capacity of 1.
    WriteValue(HKEY_CURRENT_USER, "Data", "Empty", REG_SZ, "", 0);
    SetDword(HKEY_CURRENT_USER, "Data", "Number", 7);
    WriteValue(HKEY_CURRENT_USER, "Data", "Expandable", REG_EXPAND_SZ, "%x%", 4);

    // The reported size is one more than the stored bytes, to leave room for a terminator: "abc"
    // is stored as 4 and reported as 5. A capacity of 4 is still enough, because the stored text
    // ends in its own zero. The type is checked only when a buffer is given, so the DWORD's size
    // query succeeds with 4 + 1 = 5 while reading it fails.
    const std::vector<TextRead> cases = {
        {"size query", "Text", false, 0, VLINTRFC_OK, 5, nullptr},
        {"exact stored size", "Text", true, 4, VLINTRFC_OK, kUntouched, "abc"},
        {"told size", "Text", true, 5, VLINTRFC_OK, kUntouched, "abc"},
        {"one byte short", "Text", true, 3, VLINTRFC_ERR_BUFFER_TOO_SMALL, 5, nullptr},
        {"empty, room for zero", "Empty", true, 1, VLINTRFC_OK, kUntouched, ""},
        {"empty, no room", "Empty", true, 0, VLINTRFC_ERR_BUFFER_TOO_SMALL, 1, nullptr},
        {"DWORD into a buffer", "Number", true, 16, VLINTRFC_ERR_REGISTRY, kUntouched, nullptr},
        {"DWORD size query", "Number", false, 0, VLINTRFC_OK, 5, nullptr},
        {"REG_EXPAND_SZ into a buffer", "Expandable", true, 16, VLINTRFC_ERR_REGISTRY, kUntouched,
         nullptr},
        {"missing value", "Missing", true, 16, VLINTRFC_ERR_REGISTRY, kUntouched, nullptr},
    };
    ExpectTextReads(cases);
}

// What the system may deliver for a REG_SZ value stored without its
// terminator: the stored bytes only. Wine's ANSI query adds a zero itself.
LONG WINAPI QueryUnterminatedText(HKEY, LPCSTR, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    // Three bytes and no zero. The hook ignores key and name, so any query the module makes
    // through this import gets this text.
    constexpr char kStored[] = {'a', 'b', 'c'};
    if (type)
        *type = REG_SZ;
    // Has to be read before the next line, which replaces the caller's capacity with the stored
    // size.
    const DWORD capacity = *size;
    *size = sizeof kStored;
    if (!data)
        return ERROR_SUCCESS;
    // The size is already set to 3 by now, as the real function also reports the needed size
    // together with ERROR_MORE_DATA.
    if (capacity < sizeof kStored)
        return ERROR_MORE_DATA;
    std::memcpy(data, kStored, sizeof kStored);
    return ERROR_SUCCESS;
}

TEST_F(RegistryPrimitivesTest, AnUnterminatedTextComesBackTerminatedOrNotAtAll) {
    // The key has to exist because only the query is replaced, not the opening of the key. The
    // empty text stored here is never delivered.
    SetText(HKEY_CURRENT_USER, "Data", "Unterminated", "");
    ImportPatch patch(Module(), "advapi32.dll", "RegQueryValueExA",
                      reinterpret_cast<void*>(&QueryUnterminatedText));
    // The size query adds room for the missing zero: 3 + 1 = 4. With a capacity of 3 the system's
    // read itself would fit, but the result could not be terminated, so the call has to refuse it
    // and ask for 4.
    const std::vector<TextRead> cases = {
        {"size query", "Unterminated", false, 0, VLINTRFC_OK, 4, nullptr},
        {"room for the zero", "Unterminated", true, 4, VLINTRFC_OK, kUntouched, "abc"},
        {"no room for the zero", "Unterminated", true, 3, VLINTRFC_ERR_BUFFER_TOO_SMALL, 4,
         nullptr},
    };
    ExpectTextReads(cases);
}

TEST_F(RegistryPrimitivesTest, TextReadOfAMissingKeyIsARegistryFailure) {
    char buffer[16];
    unsigned long needed = kUntouched;
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, VLGetRegistryStringValueData(HKEY_CURRENT_USER, "Missing",
                                                                  nullptr, buffer, 16, &needed));
    // Without a buffer the missing key is still a failure, not a size of zero, and neither call
    // touches the size.
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, VLGetRegistryStringValueData(HKEY_CURRENT_USER, "Missing",
                                                                  nullptr, nullptr, 0, &needed));
    EXPECT_EQ(kUntouched, needed);
}

TEST_F(RegistryPrimitivesTest, TextWriteCreatesTheWholePathAndReplacesValues) {
    ASSERT_EQ(VLINTRFC_OK,
              VLSetRegistryStringValueData(HKEY_CURRENT_USER, "A\\B\\C", "Name", "one"));
    // The same path in other letter case: this has to replace "one" and not create a second key.
    ASSERT_EQ(VLINTRFC_OK,
              VLSetRegistryStringValueData(HKEY_CURRENT_USER, "a\\b\\c", "Name", "two"));
    // A null name writes the default value, which the helper below reads under the empty name.
    ASSERT_EQ(VLINTRFC_OK,
              VLSetRegistryStringValueData(HKEY_CURRENT_USER, "A\\B\\C", nullptr, "d"));

    const std::optional<StoredValue> value = ReadValue(User(), "A\\B\\C", "Name");
    ASSERT_TRUE(value);
    EXPECT_EQ(DWORD(REG_SZ), value->type);
    EXPECT_EQ((std::vector<unsigned char>{'t', 'w', 'o', 0}), value->bytes);
    EXPECT_EQ("d", ReadValue(User(), "A\\B\\C", "")->Text());
}

TEST_F(RegistryPrimitivesTest, TextWriteOfNoTextCreatesNothing) {
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
              VLSetRegistryStringValueData(HKEY_CURRENT_USER, "A\\B", "Name", nullptr));
    // Looks at the first part of the path: the missing text must be noticed before any key is
    // created.
    EXPECT_FALSE(KeyExists(User(), "A"));
}

TEST_F(RegistryPrimitivesTest, KeysAndValuesAreAddedAndDeleted) {
    EXPECT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_CURRENT_USER, "A\\B"));
    // Adding a key that exists already counts as success, whereas deleting something that is gone,
    // as below, is a failure.
    EXPECT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_CURRENT_USER, "A\\B"));
    EXPECT_TRUE(KeyExists(User(), "A\\B"));

    SetText(User(), "A", "Value", "v");
    EXPECT_EQ(VLINTRFC_OK, VLDeleteRegistryValueName(HKEY_CURRENT_USER, "A", "Value"));
    EXPECT_FALSE(ReadValue(User(), "A", "Value"));
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, VLDeleteRegistryValueName(HKEY_CURRENT_USER, "A", "Value"));
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, VLDeleteRegistryValueName(HKEY_CURRENT_USER, "None", "Value"));
}

TEST_F(RegistryPrimitivesTest, KeyDeletionRemovesADeepTreeAndNothingElse) {
    SetText(User(), "Tree", "Top", "t");
    SetText(User(), "Tree\\One", "Level", "1");
    SetText(User(), "Tree\\One\\Two", "Level", "2");
    SetText(User(), "Tree\\One\\Two\\Three", "Level", "3");
    // Has the same last name as a key in the other branch, so the deletion has to work with full
    // paths and not with names alone.
    SetText(User(), "Tree\\Other\\Two", "Level", "2");
    SetText(User(), "Sibling", "Kept", "k");

    EXPECT_EQ(VLINTRFC_OK, VLDeleteRegistryKey(HKEY_CURRENT_USER, "Tree"));
    EXPECT_FALSE(KeyExists(User(), "Tree"));
    EXPECT_EQ("k", ReadValue(User(), "Sibling", "Kept")->Text());
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, VLDeleteRegistryKey(HKEY_CURRENT_USER, "Tree"));
}

TEST_F(RegistryPrimitivesTest, KeyDeletionWithoutAPathDeletesNothing) {
    SetText(User(), "Kept", "Value", "v");
    const std::string before = DumpTree(User(), "");
    // An empty path names the root itself; carrying it out would delete all that the root holds.
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, VLDeleteRegistryKey(HKEY_CURRENT_USER, ""));
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, VLDeleteRegistryKey(HKEY_CURRENT_USER, nullptr));
    EXPECT_EQ(before, DumpTree(User(), ""));
}

TEST_F(RegistryPrimitivesTest, CopyMergesIntoAnExistingTarget) {
    SetText(User(), "Source", nullptr, "source default");
    SetText(User(), "Source", "Shared", "from source");
    SetText(User(), "Source", "OnlySource", "s");
    // A value without data still has to be copied, and appears in the dump with nothing after its
    // type.
    WriteValue(User(), "Source", "Empty", REG_BINARY, nullptr, 0);
    SetText(User(), "Source\\Sub", "Deep", "d");
    SetDword(User(), "Source\\Sub\\Deeper", "Number", 3);
    // A number here and text in the source, so the copy has to replace the type along with the
    // bytes.
    SetDword(User(), "Target", "Shared", 42);
    SetText(User(), "Target", "OnlyTarget", "t");
    SetText(User(), "Target\\Sub", "Kept", "k");
    SetText(User(), "Target\\Elsewhere", "Kept", "e");

    ASSERT_EQ(VLINTRFC_OK,
              VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "Source", "Target"));

    // Keys come first, then values, with paths relative to the target and data in hex: "s" is
    // 7300, and the number 3 is 03000000 with its low byte first. Sub holds both the copied "Deep"
    // and its own "Kept", which shows that subkeys are merged and not replaced.
    EXPECT_EQ("key Elsewhere\n"
              "key Sub\n"
              "key Sub\\Deeper\n"
              "value \"\" type 1 736f757263652064656661756c7400\n"
              "value \"Empty\" type 3 \n"
              "value \"OnlySource\" type 1 7300\n"
              "value \"OnlyTarget\" type 1 7400\n"
              "value \"Shared\" type 1 66726f6d20736f7572636500\n"
              "value Elsewhere \"Kept\" type 1 6500\n"
              "value Sub \"Deep\" type 1 6400\n"
              "value Sub \"Kept\" type 1 6b00\n"
              "value Sub\\Deeper \"Number\" type 4 03000000\n",
              DumpTree(User(), "Target"));
}

TEST_F(RegistryPrimitivesTest, CopyCrossesRoots) {
    SetText(User(), "Source\\Sub", "Deep", "d");
    ASSERT_EQ(VLINTRFC_OK,
              VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "Source", "Copy\\Here"));
    // The dumps name entries relative to the key they start from, so copies under different roots
    // and paths can be compared directly.
    EXPECT_EQ(DumpTree(User(), "Source"), DumpTree(Machine(), "Copy\\Here"));
}

TEST_F(RegistryPrimitivesTest, CopyFromAMissingSourceLeavesAnEmptyTarget) {
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
              VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "Missing", "Target"));
    // The failed copy must leave no entry below the target.
    EXPECT_EQ("", DumpTree(User(), "Target"));
}

TEST_F(RegistryPrimitivesTest, CopyIntoItsOwnSourceIsRefusedBeforeAnythingIsCreated) {
    SetText(User(), "Source\\Sub", "Deep", "d");
    const std::string before = DumpTree(User(), "");
    // A plain child, a deeper one in other letter case, and one with a doubled separator, against
    // a source with a trailing separator. Comparing the raw strings would miss some of these, and
    // the copy would then run into its own output.
    for (const char* target : {"Source\\Copy", "source\\Sub\\Copy", "Source\\\\Copy"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
                  VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "Source\\", target));
        EXPECT_EQ(before, DumpTree(User(), ""));
    }
    // Begins with the same letters as the source but is its sibling, so a check by plain prefix
    // would refuse it wrongly.
    EXPECT_EQ(VLINTRFC_OK,
              VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "Source", "SourceCopy"));
    EXPECT_EQ(DumpTree(User(), "Source"), DumpTree(User(), "SourceCopy"));
}

// A nested copy fails when the module creates the target subkey "Locked".
LONG s_lockedCode = ERROR_SUCCESS;
// The real function, for all keys but "Locked". The hook calls through it, so it has to be set
// before the copy starts.
decltype(&RegCreateKeyExW) s_createKey = nullptr;

LONG WINAPI CreateKeyExceptLocked(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR keyClass,
                                  DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                                  PHKEY result, LPDWORD disposition) {
    // Matches only when the whole path argument is "Locked", which holds when a nested copy
    // creates the subkey by its bare name under an open parent.
    if (path && lstrcmpiW(path, L"Locked") == 0)
        return s_lockedCode;
    return s_createKey(root, path, reserved, keyClass, options, access, security, result,
                       disposition);
}

TEST_F(RegistryPrimitivesTest, AFailedNestedCopyEndsTheCopyWithItsCode) {
    // The failing key lies two levels below the source, so its code has to come up through the
    // copy of "Outer" as well.
    SetText(User(), "Source\\Outer\\Locked", "Deep", "d");
    SetText(User(), "Source", "Value", "v");
    ImportPatch patch(Module(), "advapi32.dll", "RegCreateKeyExW",
                      reinterpret_cast<void*>(&CreateKeyExceptLocked));
    s_createKey = patch.Original<decltype(&RegCreateKeyExW)>();

    // Access denied keeps a result of its own, while the other system code becomes the general
    // registry failure.
    const struct {
        LONG systemCode;
        tagVLINTRFCRESULT result;
    } cases[] = {{ERROR_ACCESS_DENIED, VLINTRFC_ERR_ACCESS_DENIED},
                 {ERROR_CANTWRITE, VLINTRFC_ERR_REGISTRY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemCode);
        s_lockedCode = c.systemCode;
        EXPECT_EQ(c.result,
                  VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "Source", "Target"));
        // What was created before the failure stays; the copy does not undo it. The second case
        // therefore starts with this key already in the target.
        EXPECT_TRUE(KeyExists(User(), "Target\\Outer"));
        EXPECT_FALSE(ReadValue(User(), "Target", "Value")) << "values come after the subkeys";
    }
}

// Each call of a copy failed in turn, once and from then on (a key denied for
// good, memory that stays short): the copy reports success only with the
// whole source in the target, and no failure escapes as an exception.
TEST_F(RegistryPrimitivesTest, ACopyWhoseSystemCallFailsSucceedsOnlyWhole) {
    SetText(User(), "Source", "A", "a");
    SetText(User(), "Source", "B", "b");
    SetText(User(), "Source\\Sub", "C", "c");
    SetDword(User(), "Source\\Sub\\Deeper", "D", 4);
    SetText(User(), "Source\\Other", "E", "e");
    // The reference for the whole test: a copy that reports success must match it, and the source
    // must still match it after every run.
    const std::string whole = DumpTree(User(), "Source");
    int calls = 0;
    {
        FaultSeam seam(Module());
        seam.Arm(FaultMode::Count);
        ASSERT_EQ(VLINTRFC_OK,
                  VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "Source", "Target"));
        calls = seam.Disarm();
    }
    // Checks the counting run first, since the number of calls means something only if that copy
    // was complete.
    ASSERT_EQ(whole, DumpTree(User(), "Target"));
    for (const FaultMode mode : {FaultMode::Once, FaultMode::Persistent})
        for (int at = 1; at <= calls; ++at) {
            SCOPED_TRACE(std::string(mode == FaultMode::Once ? "once" : "from then on") +
                         ", call " + std::to_string(at));
            // Without this, entries left by the run before, at first the complete copy, would make
            // a partial copy look whole. The result is ignored because an early failure may have
            // left no target to delete.
            RegDeleteTreeA(User(), "Target");
            tagVLINTRFCRESULT result = VLINTRFC_OK;
            {
                // The block ends the seam's life before the trees are dumped and compared.
                FaultSeam seam(Module());
                seam.Arm(mode, at);
                result =
                    VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "Source", "Target");
            }
            if (result == VLINTRFC_OK) {
                EXPECT_EQ(whole, DumpTree(User(), "Target")) << "success with a partial copy";
            } else {
                EXPECT_TRUE(result == VLINTRFC_ERR_REGISTRY || result == VLINTRFC_ERR_ACCESS_DENIED)
                    << result;
            }
            EXPECT_EQ(whole, DumpTree(User(), "Source"));
        }
}

TEST_F(RegistryPrimitivesTest, AccessDeniedBelowTheMachineKeyIsReportedAsSuch) {
    // Planted before the writes are denied, so that the calls below have a key to change, delete
    // and copy.
    SetText(Machine(), "Key", "Value", "v");
    MachineWritesDenied denied(Module());
    char buffer[8];
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED,
              VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "Key", "Value", "w"));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, VLAddRegistryKey(HKEY_LOCAL_MACHINE, "Other"));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED,
              VLDeleteRegistryValueName(HKEY_LOCAL_MACHINE, "Key", "Value"));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, "Key"));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED,
              VLCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, "Key", "Other"));
    // Reading still works while writes are denied, and finding "v" shows that neither the refused
    // write nor the deletions took effect.
    EXPECT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, "Key", "Value", buffer,
                                                        sizeof buffer, nullptr));
    EXPECT_STREQ("v", buffer);
}

// {10F42382-9799-449B-8D98-492087050256}
constexpr GUID kWave = {
    0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}};
// 38 characters and a terminator, hence the 39 bytes used as the full size below.
constexpr char kWaveText[] = "{10F42382-9799-449B-8D98-492087050256}";

TEST(GuidTextTest, ConversionWritesAtMostTheGivenNumberOfBytes) {
    // Exactly enough, one to spare, one short so that only the terminator is lost, and far too
    // short.
    for (unsigned long size : {39ul, 40ul, 38ul, 10ul}) {
        SCOPED_TRACE(size);
        char buffer[48];
        std::memset(buffer, 'x', sizeof buffer);
        // A size that is too small is not an error: the text is cut and has no terminator. With
        // 10, the buffer holds the first ten characters and nothing after them, so a caller that
        // wants a C string has to pass at least 39.
        ASSERT_EQ(VLINTRFC_OK, VLConvertCLSIDToString(kWave, buffer, size));
        const std::size_t written = size < 39 ? size : 39;
        // Compares characters only, so the limit is 38 even when the terminator was written as
        // well.
        EXPECT_EQ(0, std::memcmp(kWaveText, buffer, written < 38 ? written : 38));
        if (size >= 39) {
            EXPECT_EQ('\0', buffer[38]);
        }
        // The byte after the last one written. For a size of 40 this is index 39, so spare room
        // must be left as it was and not filled with zeros.
        EXPECT_EQ('x', buffer[written]);
    }
}

TEST(GuidTextTest, AFailedConversionWritesNothing) {
    GuidTextFails fails(Module());
    char buffer[48] = "untouched";
    EXPECT_EQ(VLINTRFC_ERR_BAD_COMPONENT_ID, VLConvertCLSIDToString(kWave, buffer, 39));
    EXPECT_STREQ("untouched", buffer);
}

TEST_F(RegistryPrimitivesTest, KeyNamesMatchWithoutRegardToCase) {
    char text[48];
    ASSERT_EQ(VLINTRFC_OK, VLConvertCLSIDToString(kWave, text, 39));
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_CURRENT_USER, text, "Name", "wave"));
    char buffer[8];
    // Differs from the stored name only in the lower-case b of the third group.
    EXPECT_EQ(VLINTRFC_OK, VLGetRegistryStringValueData(HKEY_CURRENT_USER,
                                                        "{10F42382-9799-449b-8D98-492087050256}",
                                                        "Name", buffer, sizeof buffer, nullptr));
    EXPECT_STREQ("wave", buffer);
    // There is still just one key, and it keeps the upper-case spelling it was created with.
    EXPECT_EQ(std::vector<std::string>{kWaveText}, SubKeyNames(User(), ""));
}

} // namespace
} // namespace velora::test
