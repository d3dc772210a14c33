// Listing a key's value and subkey names by index, and the exported typed read.
#include "FaultSeam.h"
#include "ImportPatch.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"

#include "velora/VLServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using velora::test::RegistrySandboxTest;

// Lists value names and subkey names by index, and reads one typed value, against keys planted in
// the sandbox's machine root. The two listing calls share a signature, so most tests hold them as
// function pointers and put both through the same checks of result code, reported size and buffer.
// The fault test counts the system calls of one good listing and then repeats the listing with
// each of them failing. The growth test puts a hook in place of the module's RegEnumValueW import;
// the hook works from two file-level variables, which have to be set before the listing is called.
class RegistryListingTest : public RegistrySandboxTest {};

constexpr const char* kKey = "SOFTWARE\\Listing";

TEST_F(RegistryListingTest, NamesComeByIndexUntilTheListEnds) {
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kKey, "Alpha", "a"));
    // The key now holds exactly one value and one subkey, so for both listers index 0 is an entry
    // and index 1 is past the end.
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Listing\\Child"));
    const struct {
        decltype(&VLEnumRegistryValueName) list;
        // Both names have five characters. The literal sizes below (6 with the terminator, 5 as
        // one too few) depend on that.
        const char* name;
    } listers[] = {{VLEnumRegistryValueName, "Alpha"}, {VLEnumRegistrySubKeyName, "Child"}};
    for (const auto& lister : listers) {
        SCOPED_TRACE(lister.name);
        unsigned long needed = 0;
        // A null buffer with capacity 0 asks for the size only. It succeeds and counts the
        // terminator: "Alpha" gives 5 + 1 = 6.
        EXPECT_EQ(VLINTRFC_OK, lister.list(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, &needed));
        EXPECT_EQ(6u, needed);
        // Room for the five characters but not for the terminator, so the read has to fail and
        // still report 6.
        char small[5] = {};
        needed = 0;
        EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL,
                  lister.list(HKEY_LOCAL_MACHINE, kKey, 0, small, sizeof small, &needed));
        EXPECT_EQ(6u, needed);
        char exact[6] = {};
        // A marker value: a read that succeeds into a buffer leaves the size receiver alone, so 99
        // must still be there afterwards.
        needed = 99;
        EXPECT_EQ(VLINTRFC_OK, lister.list(HKEY_LOCAL_MACHINE, kKey, 0, exact, 6, &needed));
        EXPECT_STREQ(lister.name, exact);
        EXPECT_EQ(99u, needed);
        // The end of the list has a code of its own, distinct from the one for a missing key
        // below, so a caller's loop can tell a finished list from a failed one.
        EXPECT_EQ(VLINTRFC_ERR_NOT_FOUND,
                  lister.list(HKEY_LOCAL_MACHINE, kKey, 1, nullptr, 0, &needed));
        EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
                  lister.list(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", 0, nullptr, 0, &needed));
    }
}

// Creates root\path\name (a subkey) or the value `name` of root\path, with a
// wide name that may have no ANSI form.
void PlantWide(const wchar_t* path, bool subKey, const wchar_t* name) {
    HKEY key = nullptr;
    // Opens the key if it exists already, so repeated calls with one path add entries to the same
    // key. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    HKEY child = nullptr;
    // EXPECT rather than ASSERT, so that a failure still reaches the closing calls below. The 4
    // bytes of the value are 'x' and its terminator, two bytes each.
    if (subKey)
        EXPECT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_WRITE, nullptr, &child, nullptr));
    else
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4));
    // Still null when a value was planted or when creating the subkey failed.
    if (child)
        RegCloseKey(child);
    RegCloseKey(key);
}

// The ANSI registry calls would give such a name as '?' characters with
// success, a name that opens nothing. Each name is listed between two ANSI
// ones, so that the list is seen to go on past it.
TEST_F(RegistryListingTest, NameOutsideTheAnsiCodePageIsReportedAndTheListGoesOn) {
    // The expected bytes in the table, such as \xE9 for the accented e, hold only in this code
    // page, so the test stops under another one.
    ASSERT_EQ(1252u, GetACP()) << "the cases below are written for the Western code page";
    const struct {
        const char* what;
        const wchar_t* name;
        const char* ansi; // null: no ANSI form
    } names[] = {
        {"Devanagari, in no ANSI code page", L"\x0915\x0916", nullptr},
        {"one such character among ANSI ones", L"Mixed \x4E2D name", nullptr},
        {"a letter that best fit would make 'A'", L"\x0100", nullptr},
        {"accented letters of the code page", L"Caf\x00E9", "Caf\xE9"},
    };
    // Gives each combination a key of its own: 4 names times 2 kinds make the paths 0 to 7, and no
    // list shows entries of an earlier round.
    int index = 0;
    for (const auto& entry : names) {
        for (const bool subKey : {false, true}) {
            SCOPED_TRACE(std::string(entry.what) + (subKey ? ", subkey" : ", value"));
            const std::wstring path = L"SOFTWARE\\Listing\\" + std::to_wstring(index++);
            for (const wchar_t* name : {L"Before", entry.name, L"After"})
                PlantWide(path.c_str(), subKey, name);
            const auto list = subKey ? VLEnumRegistrySubKeyName : VLEnumRegistryValueName;
            // Copying character by character is enough here because the path holds only ASCII.
            const std::string ansiPath(path.begin(), path.end());
            std::vector<std::string> listed;
            int notAnsi = 0;
            // The order of enumeration is not assumed: the name without an ANSI form is recognised
            // by its result code, and the others are sorted before they are compared.
            for (unsigned long i = 0; i < 3; ++i) {
                // Shared by both calls. The size query stores the size and the read leaves it
                // alone, so after a good pair it holds the query's answer, and after a refused
                // pair still 77.
                unsigned long needed = 77;
                char buffer[64] = "untouched";
                const tagVLINTRFCRESULT sizeQuery =
                    list(HKEY_LOCAL_MACHINE, ansiPath.c_str(), i, nullptr, 0, &needed);
                const tagVLINTRFCRESULT read =
                    list(HKEY_LOCAL_MACHINE, ansiPath.c_str(), i, buffer, sizeof buffer, &needed);
                if (read == VLINTRFC_ERR_NOT_ANSI_NAME) {
                    ++notAnsi;
                    EXPECT_EQ(VLINTRFC_ERR_NOT_ANSI_NAME, sizeQuery);
                    EXPECT_EQ(77u, needed) << "no size is stored for such a name";
                    EXPECT_STREQ("untouched", buffer);
                    continue;
                }
                EXPECT_EQ(VLINTRFC_OK, sizeQuery);
                EXPECT_EQ(VLINTRFC_OK, read);
                EXPECT_EQ(std::strlen(buffer) + 1, needed);
                listed.push_back(buffer);
            }
            unsigned long needed = 0;
            // A name that can't be converted keeps its index and is not skipped. The end therefore
            // comes at 3 in all cases, even when only two names could be read.
            EXPECT_EQ(VLINTRFC_ERR_NOT_FOUND,
                      list(HKEY_LOCAL_MACHINE, ansiPath.c_str(), 3, nullptr, 0, &needed));
            std::sort(listed.begin(), listed.end());
            std::vector<std::string> expected = {"After", "Before"};
            if (entry.ansi)
                expected.push_back(entry.ansi);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, listed);
            // Together with the list comparison this shows that one entry was refused and that
            // neither neighbour was lost with it.
            EXPECT_EQ(entry.ansi ? 0 : 1, notAnsi);
        }
    }
}

TEST_F(RegistryListingTest, TypedReadGivesTypeSizeAndBytes) {
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kKey, "Text", "abc"));
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    unsigned long size = 0;
    EXPECT_EQ(VLINTRFC_OK, VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Text", &type,
                                                       nullptr, 0, &size));
    EXPECT_EQ(4u, size);
    // A size query does not report the type: the value is text, yet the receiver still holds what
    // it was set to.
    EXPECT_EQ(VLVALUETYPE_UNKNOWN, type);
    unsigned char data[4] = {};
    EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL,
              VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Text", &type, data, 3, &size));
    EXPECT_EQ(VLINTRFC_OK,
              VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Text", &type, data, 4, &size));
    EXPECT_EQ(VLVALUETYPE_STRING, type);
    // The fourth stored byte is the terminator, which is why the array can be read as a C string.
    EXPECT_EQ(std::string("abc"), reinterpret_cast<char*>(data));
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
              VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Gone", &type, data, 4, &size));
    // The size receiver is required here even with a large enough buffer, while the listing calls
    // accept null for theirs.
    EXPECT_EQ(
        VLINTRFC_ERR_INVALID_ARGUMENT,
        VLRetrieveRegistryValueData(HKEY_LOCAL_MACHINE, kKey, "Text", &type, data, 4, nullptr));
}

} // namespace

namespace velora::test {
namespace {

// Takes no reference on the module, and gives null unless the module is already loaded.
HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// Each call of a listing failed in turn, once and from then on (memory that
// runs out included): a failure is never taken for the end of the list or for
// a buffer that is too small, and no exception escapes.
TEST_F(RegistryListingTest, AListingWhoseSystemCallFailsReportsTheFailure) {
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kKey, "Alpha", "a"));
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Listing\\Child"));
    const struct {
        decltype(&VLEnumRegistryValueName) list;
        const char* name;
    } listers[] = {{VLEnumRegistryValueName, "Alpha"}, {VLEnumRegistrySubKeyName, "Child"}};
    for (const auto& lister : listers) {
        // The number of system calls in a good listing, which is the upper bound for the position
        // of the failing call below.
        int calls = 0;
        {
            FaultSeam seam(Module());
            seam.Arm(FaultMode::Count);
            char name[16] = {};
            ASSERT_EQ(VLINTRFC_OK,
                      lister.list(HKEY_LOCAL_MACHINE, kKey, 0, name, sizeof name, nullptr));
            calls = seam.Disarm();
        }
        for (const FaultMode mode : {FaultMode::Once, FaultMode::Persistent})
            for (int at = 1; at <= calls; ++at) {
                SCOPED_TRACE(std::string(lister.name) + ", call " + std::to_string(at));
                // Fresh for each run, so a name left by an earlier run can't satisfy the check
                // after a success.
                char name[16] = {};
                tagVLINTRFCRESULT result = VLINTRFC_OK;
                {
                    FaultSeam seam(Module());
                    seam.Arm(mode, at);
                    result = lister.list(HKEY_LOCAL_MACHINE, kKey, 0, name, sizeof name, nullptr);
                }
                // Success is accepted if the listing got by without the failed call, but then the
                // name has to be right.
                if (result == VLINTRFC_OK) {
                    EXPECT_STREQ(lister.name, name);
                } else {
                    // The codes for the end of the list and for a small buffer would end up here
                    // too, and fail the test.
                    EXPECT_TRUE(result == VLINTRFC_ERR_REGISTRY ||
                                result == VLINTRFC_ERR_ACCESS_DENIED)
                        << result;
                }
            }
    }
}

// A name that grew between the key's size query and the enumeration (another
// writer replaced the entry) is read again with the new sizes.
decltype(&RegEnumValueW) s_enumerate = nullptr;
// How many of the next enumeration calls are to report a grown name. The hook counts it down, so
// each case sets it anew.
int s_grown = 0;

LONG WINAPI EnumerateAfterGrowth(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize,
                                 LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    // With 1, the first call sees 1 and fails, and the second sees 0 and goes through to the real
    // function. The count runs on below zero, which still means no failure.
    if (s_grown-- > 0)
        return ERROR_MORE_DATA;
    return s_enumerate(key, index, name, nameSize, reserved, type, data, size);
}

TEST_F(RegistryListingTest, ANameThatGrewMeanwhileIsReadAgain) {
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kKey, "Alpha", "a"));
    const ImportPatch patch(Module(), "advapi32.dll", "RegEnumValueW",
                            reinterpret_cast<void*>(&EnumerateAfterGrowth));
    // Has to be set before the first listing, because the hook calls the real function through it.
    s_enumerate = patch.Original<decltype(&RegEnumValueW)>();
    const struct {
        int grown;
        // One or seven growths in a row are retried until the name is read. With 1000 the listing
        // gives up with a registry failure instead of retrying for as long as the name grows.
        tagVLINTRFCRESULT result;
    } cases[] = {{1, VLINTRFC_OK}, {7, VLINTRFC_OK}, {1000, VLINTRFC_ERR_REGISTRY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grown);
        s_grown = c.grown;
        char name[16] = {};
        unsigned long needed = 0xDEADBEEF;
        EXPECT_EQ(c.result,
                  VLEnumRegistryValueName(HKEY_LOCAL_MACHINE, kKey, 0, name, sizeof name, &needed));
        // Untouched in all three cases: giving up is not reported as a buffer that is too small,
        // so no size is stored either.
        EXPECT_EQ(0xDEADBEEFu, needed);
        if (c.result == VLINTRFC_OK) {
            EXPECT_STREQ("Alpha", name);
        }
    }
}

} // namespace
} // namespace velora::test
