// Object identifiers and their machine and user maps on Wine's registry, each
// test in its own sandbox standing in for HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER.
#include "velora/VLServices.h"

#include "CallFaults.h"
#include "ChildProcess.h"
#include "GuidText.h"
#include "ImportPatch.h"
#include "RegistryContents.h"
#include "RegistryFaults.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"
#include "ThreadedTest.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velora::test {
namespace {

// Preset into length outputs before a call, so that a test can tell "the call stored nothing" from
// "the call stored a length". ObjectKeySizes counts on it surviving a successful copy.
constexpr unsigned long kUntouched = 0xDEADBEEF;

// The lock tests spell this identifier out again in the mutex name that MapLockHolder opens, and
// the expected registry paths take theirs from kMP3Writer.guidText. All three must name the same
// component, or the tests look at keys and a lock that the module does not use.
constexpr GUID kComponent = {
    0x8269AA62, 0x4083, 0x4039, {0xA9, 0x87, 0xAA, 0xFC, 0x46, 0xF5, 0x11, 0x32}};
constexpr GUID kMachineId = {
    0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}};
constexpr GUID kUserId = {
    0xC3CA19EC, 0x09CD, 0x4E72, {0xA5, 0xE3, 0x46, 0xED, 0x72, 0xAB, 0x43, 0x4C}};
const std::string kComponentKey = kComponentRoot + kMP3Writer.guidText;
const std::string kMap = kComponentKey + "\\Object ID Map";

// The handle goes to ImportPatch and the fault helpers so that they act on the module's own
// imports. The tests' own registry calls, such as those in Map, then still reach the real
// functions.
HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// The object settings key of an identifier.
std::string SettingsKey(const GUID& identifier) {
    return kComponentKey + "\\Object\\" + GuidText(identifier);
}

// Stores the identifier as its 16 raw bytes in memory layout, typed REG_BINARY. Another length or
// type does not count as a mapping, as OnlySixteenBinaryBytesMatch shows, so planted mappings have
// to go through this form.
void Map(HKEY root, const char* name, const GUID& identifier) {
    WriteValue(root, kMap, name, REG_BINARY, &identifier, sizeof identifier);
}

// Keeps the identifier beside the result because a failed call can store one too: with neither map
// writable the call reports access denied and still gives a new identifier.
struct Generated {
    tagVLINTRFCRESULT result;
    GUID identifier;
};

// The identifier starts as the zero GUID, so a test that compares it with GUID{} learns whether
// the call stored anything. The preset result is overwritten at once and has no meaning.
Generated Generate(const char* name, int forceNew = 0) {
    Generated generated{VLINTRFC_OK, GUID{}};
    generated.result = VLGenerateObjectID(kComponent, name, &generated.identifier, forceNew);
    return generated;
}

// Names of the key's values in enumeration order.
std::vector<std::string> ValueNames(HKEY root, const std::string& path) {
    // A key that cannot be opened gives an empty list, the same as a key without values. Callers
    // that need the key to exist assert on the number or the names of the values.
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    char name[256];
    for (DWORD index = 0;; ++index) {
        // Set anew for each value, because the call replaces the buffer size with the length of
        // the name it read. Without this, a short name would leave too little room for a longer
        // one after it.
        DWORD size = sizeof name;
        if (RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // The returned length excludes the terminator, so a key's default value comes out as an
        // empty string.
        names.emplace_back(name, size);
    }
    RegCloseKey(key);
    return names;
}

// Taken before and after a call and compared, this shows that nothing below SOFTWARE changed in
// either root. A sandbox in which nothing was written gives "<missing>|<missing>".
std::string Everything() {
    return DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE") + "|" + DumpTree(HKEY_CURRENT_USER, "SOFTWARE");
}

using ObjectIdsTest = RegistrySandboxTest;
// Cases that start threads of their own.
using ObjectIdsLockTest = RegistrySandboxTest;

TEST_F(ObjectIdsTest, ANewNameIsMappedInTheMachineMapAndKeepsItsIdentifier) {
    const Generated first = Generate("Track 1");
    ASSERT_EQ(VLINTRFC_OK, first.result);
    EXPECT_FALSE(IsEqualGUID(GUID{}, first.identifier));
    // Read back from the registry rather than taken from a second call, so the test sees what was
    // stored and under which root.
    const std::optional<GUID> mapped = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "Track 1");
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(IsEqualGUID(first.identifier, *mapped));
    // With the machine map writable, a new name must leave no trace for the user, not even an
    // empty key.
    EXPECT_EQ("<missing>", DumpTree(HKEY_CURRENT_USER, "SOFTWARE"));

    // The snapshot shows that finding a mapped name is a pure read. Registry value names compare
    // without case, so "TRACK 1" has to find "Track 1" and must not rewrite the value under the
    // new spelling.
    const std::string before = Everything();
    const Generated again = Generate("TRACK 1");
    EXPECT_EQ(VLINTRFC_OK, again.result);
    EXPECT_TRUE(IsEqualGUID(first.identifier, again.identifier)) << "names match in any case";
    EXPECT_EQ(before, Everything());
}

TEST_F(ObjectIdsTest, ForceNewReplacesTheMappingAndLeavesTheOldSettings) {
    const Generated first = Generate("Track");
    ASSERT_EQ(VLINTRFC_OK, first.result);
    // Settings are planted under the old identifier in both roots, so that the checks below can
    // tell a replaced mapping from moved or deleted settings.
    WriteValue(HKEY_LOCAL_MACHINE, SettingsKey(first.identifier) + "\\Default Settings", "Rate",
               REG_BINARY, "1", 1);
    WriteValue(HKEY_CURRENT_USER, SettingsKey(first.identifier) + "\\User Settings\\Player", "Rate",
               REG_BINARY, "2", 1);

    const Generated renewed = Generate("Track", 1);
    ASSERT_EQ(VLINTRFC_OK, renewed.result);
    EXPECT_FALSE(IsEqualGUID(first.identifier, renewed.identifier));
    const std::optional<GUID> mapped = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "Track");
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(IsEqualGUID(renewed.identifier, *mapped));
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, SettingsKey(first.identifier) + "\\Default Settings",
                          "Rate"));
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER,
                          SettingsKey(first.identifier) + "\\User Settings\\Player", "Rate"));
    // The new identifier starts with no settings key in either root: a forced replacement copies
    // nothing across.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, SettingsKey(renewed.identifier)));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, SettingsKey(renewed.identifier)));
}

TEST_F(ObjectIdsTest, TheUserMapHoldsIdentifiersUntilTheMachineMapCanBeWritten) {
    // Declared outside the block so that the identifier given while machine writes were denied can
    // be compared with the one given after the denial has ended.
    GUID identifier{};
    {
        MachineWritesDenied denied(Module());
        const Generated first = Generate("Track");
        ASSERT_EQ(VLINTRFC_OK, first.result);
        identifier = first.identifier;
        EXPECT_FALSE(ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "Track"));
        const std::optional<GUID> user = ReadGuidValue(HKEY_CURRENT_USER, kMap, "Track");
        ASSERT_TRUE(user);
        EXPECT_TRUE(IsEqualGUID(identifier, *user));

        // The second call finds the user mapping, cannot bring it into the machine map and has to
        // leave it alone. Deleting it first would lose the only record of the identifier.
        const std::string before = Everything();
        const Generated stillDenied = Generate("Track");
        EXPECT_EQ(VLINTRFC_OK, stillDenied.result);
        EXPECT_TRUE(IsEqualGUID(identifier, stillDenied.identifier));
        EXPECT_EQ(before, Everything()) << "a failed promotion keeps the user mapping";
    }
    // No force flag is needed: an ordinary call for the name moves the mapping. The identifier
    // stays the same, appears in the machine map, and the user value is gone.
    const Generated promoted = Generate("Track");
    EXPECT_EQ(VLINTRFC_OK, promoted.result);
    EXPECT_TRUE(IsEqualGUID(identifier, promoted.identifier));
    const std::optional<GUID> machine = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "Track");
    ASSERT_TRUE(machine);
    EXPECT_TRUE(IsEqualGUID(identifier, *machine));
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kMap, "Track"));
}

TEST_F(ObjectIdsTest, DifferentMappingsMoveTheUsersSettingsToTheMachineIdentifier) {
    Map(HKEY_LOCAL_MACHINE, "Track", kMachineId);
    Map(HKEY_CURRENT_USER, "Track", kUserId);
    const std::string userClient = SettingsKey(kUserId) + "\\User Settings\\Player";
    const std::string machineClient = SettingsKey(kMachineId) + "\\User Settings\\Player";
    // "Volume" exists under both identifiers and "Balance" only under the machine's. The results
    // below follow: the user's "u" replaces "m", while "b" survives because the move merges into
    // the target rather than replacing it.
    WriteValue(HKEY_CURRENT_USER, userClient, "Volume", REG_BINARY, "u", 1);
    WriteValue(HKEY_CURRENT_USER, machineClient, "Volume", REG_BINARY, "m", 1);
    WriteValue(HKEY_CURRENT_USER, machineClient, "Balance", REG_BINARY, "b", 1);
    const std::string machineBefore = DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE");

    const Generated generated = Generate("Track");
    EXPECT_EQ(VLINTRFC_OK, generated.result);
    EXPECT_TRUE(IsEqualGUID(kMachineId, generated.identifier));
    EXPECT_EQ("u", ReadValue(HKEY_CURRENT_USER, machineClient, "Volume")->Text());
    EXPECT_EQ("b", ReadValue(HKEY_CURRENT_USER, machineClient, "Balance")->Text());
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kMap, "Track"));
    // The whole settings key of the user identifier has to go, not only its values, since no
    // mapping leads to it any more.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, SettingsKey(kUserId)));
    // Reconciliation changes only the user's side; the machine mapping decides and is not
    // rewritten with other content.
    EXPECT_EQ(machineBefore, DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

// With no settings under the user identifier there is nothing to move: the
// user mapping goes, as it does once a move is complete, so that no call
// leaves a mapping that no later call removes.
TEST_F(ObjectIdsTest, DifferentMappingsWithoutUserSettingsDropTheUserMapping) {
    Map(HKEY_LOCAL_MACHINE, "Track", kMachineId);
    Map(HKEY_CURRENT_USER, "Track", kUserId);
    // A second name with the same user identifier. It must survive, which shows that the mapping
    // is removed by name and not by identifier.
    Map(HKEY_CURRENT_USER, "Other", kUserId);
    const std::string machineBefore = DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
    const Generated generated = Generate("Track");
    EXPECT_EQ(VLINTRFC_OK, generated.result);
    EXPECT_TRUE(IsEqualGUID(kMachineId, generated.identifier));
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kMap, "Track"));
    EXPECT_TRUE(ReadGuidValue(HKEY_CURRENT_USER, kMap, "Other"));
    // Moving nothing must also create nothing: no empty settings key may appear for the machine
    // identifier.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kComponentKey + "\\Object"));
    EXPECT_EQ(machineBefore, DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

// With equal identifiers the source and the target of a move would be the same key, so a copy
// followed by a deletion would destroy the settings. The call must therefore leave both maps and
// the settings exactly as they are.
TEST_F(ObjectIdsTest, EqualMappingsChangeNothing) {
    Map(HKEY_LOCAL_MACHINE, "Track", kUserId);
    Map(HKEY_CURRENT_USER, "Track", kUserId);
    WriteValue(HKEY_CURRENT_USER, SettingsKey(kUserId) + "\\User Settings\\Player", "Volume",
               REG_BINARY, "u", 1);
    const std::string before = Everything();
    const Generated generated = Generate("Track");
    EXPECT_EQ(VLINTRFC_OK, generated.result);
    EXPECT_TRUE(IsEqualGUID(kUserId, generated.identifier));
    EXPECT_EQ(before, Everything());
}

// The user mapping has to be gone along with the replacement. Were it left behind, the next call
// would find two different identifiers for the name and treat them as maps that disagree.
TEST_F(ObjectIdsTest, ForceNewPromotesFirstAndThenReplaces) {
    Map(HKEY_CURRENT_USER, "Track", kUserId);
    const Generated generated = Generate("Track", 1);
    ASSERT_EQ(VLINTRFC_OK, generated.result);
    EXPECT_FALSE(IsEqualGUID(kUserId, generated.identifier));
    const std::optional<GUID> machine = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "Track");
    ASSERT_TRUE(machine);
    EXPECT_TRUE(IsEqualGUID(generated.identifier, *machine));
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kMap, "Track"));
}

TEST_F(ObjectIdsTest, ValuesThatAreNoMappingAreReplaced) {
    unsigned char longer[20] = {};
    // The first 16 of the 20 bytes are kMachineId, so code that read only as much as a GUID holds
    // would return that identifier and fail the check below.
    std::memcpy(longer, &kMachineId, sizeof kMachineId);
    // The description doubles as the value name, so the cases sit side by side in one map and need
    // no cleanup. Each holds bytes of kMachineId and differs from a valid mapping only in length
    // or type.
    const struct {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
    } cases[] = {
        {"shorter binary", REG_BINARY, &kMachineId, 4},
        {"longer binary", REG_BINARY, longer, sizeof longer},
        {"16 bytes of another type", REG_NONE, &kMachineId, sizeof kMachineId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteValue(HKEY_LOCAL_MACHINE, kMap, c.what, c.type, c.data, c.size);
        const Generated generated = Generate(c.what);
        EXPECT_EQ(VLINTRFC_OK, generated.result);
        EXPECT_FALSE(IsEqualGUID(kMachineId, generated.identifier));
        const std::optional<GUID> mapped = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, c.what);
        ASSERT_TRUE(mapped);
        EXPECT_TRUE(IsEqualGUID(generated.identifier, *mapped));
    }
}

// The module's RegCreateKeyExA fails for every root.
LONG WINAPI CreateKeyDenied(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                            PHKEY result, LPDWORD) {
    *result = nullptr;
    return ERROR_ACCESS_DENIED;
}

TEST_F(ObjectIdsTest, NeitherMapWritableGivesAccessDeniedAndAnUnmappedIdentifier) {
    // Creating a key is the step that writing either map needs, so failing it for both roots rules
    // out the machine map and the fallback to the user map alike.
    const ImportPatch denied(Module(), "advapi32.dll", "RegCreateKeyExA",
                             reinterpret_cast<void*>(&CreateKeyDenied));
    const Generated generated = Generate("Track");
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, generated.result);
    // The caller still receives a fresh identifier to work with, but since nothing was stored, no
    // later call can find it again.
    EXPECT_FALSE(IsEqualGUID(GUID{}, generated.identifier));
    EXPECT_EQ("<missing>|<missing>", Everything());
}

// Leaves the output unwritten, as a failure to create an identifier would, so the module has only
// the result code to go by.
HRESULT WINAPI CoCreateGuidFails(GUID*) { return E_FAIL; }

TEST_F(ObjectIdsTest, AGuidThatCannotBeCreatedGivesARegistryFailure) {
    // A mapped name is needed for the forced call below: when no replacement can be created, the
    // old mapping must still be in place afterwards.
    Map(HKEY_LOCAL_MACHINE, "Mapped", kMachineId);
    const std::string before = Everything();
    const ImportPatch fails(Module(), "ole32.dll", "CoCreateGuid",
                            reinterpret_cast<void*>(&CoCreateGuidFails));
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, Generate("New").result);
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, Generate("Mapped", 1).result);
    EXPECT_EQ(before, Everything());
}

TEST_F(ObjectIdsTest, UnusableArgumentsAndComponentsWithoutTextTouchNothing) {
    // Preset to a known identifier and compared at the end, which shows that none of the failing
    // calls wrote to the caller's output.
    GUID identifier = kUserId;
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT,
              VLGenerateObjectID(kComponent, nullptr, &identifier, 0));
    // The force flag makes this the stricter case: a replaced mapping whose new identifier could
    // not be handed back would be of no use to the caller.
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, VLGenerateObjectID(kComponent, "Track", nullptr, 1));
    {
        GuidTextFails fails(Module());
        // A length query succeeds without a buffer, but not for a component that has no text. The
        // marker has to survive because a failed call must not report a length.
        unsigned long needed = kUntouched;
        EXPECT_EQ(VLINTRFC_ERR_BAD_COMPONENT_ID,
                  VLGenerateObjectID(kComponent, "Track", &identifier, 0));
        EXPECT_EQ(VLINTRFC_ERR_BAD_COMPONENT_ID,
                  VLGetObjectKey(kComponent, kUserId, nullptr, 0, &needed));
        EXPECT_EQ(kUntouched, needed);
    }
    EXPECT_TRUE(IsEqualGUID(kUserId, identifier));
    EXPECT_EQ("<missing>|<missing>", Everything());
}

TEST_F(ObjectIdsTest, ObjectKeySizes) {
    Map(HKEY_LOCAL_MACHINE, "Track 10", kMachineId);
    // "Track 10" has eight characters, and the terminator makes nine. Capacities and reported
    // lengths both include the terminator.
    const unsigned long needed = 9;
    // The length is reported when no buffer is given or the buffer is too small. After a
    // successful copy into a buffer it is left alone, hence kUntouched in the last case.
    const struct {
        const char* what;
        bool withBuffer;
        unsigned long capacity;
        tagVLINTRFCRESULT result;
        unsigned long stored;
    } cases[] = {
        {"length query", false, 0, VLINTRFC_OK, needed},
        {"one short", true, needed - 1, VLINTRFC_ERR_BUFFER_TOO_SMALL, needed},
        {"exact", true, needed, VLINTRFC_OK, kUntouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One character larger than needed, so that the byte just past each capacity exists and
        // can be checked: index 8 for "one short" and index 9 for "exact".
        std::vector<char> buffer(needed + 1, 'x');
        unsigned long length = kUntouched;
        EXPECT_EQ(c.result,
                  VLGetObjectKey(kComponent, kMachineId, c.withBuffer ? buffer.data() : nullptr,
                                 c.capacity, &length));
        EXPECT_EQ(c.stored, length);
        EXPECT_EQ('x', buffer[c.capacity]) << "written beyond the capacity";
        if (c.result == VLINTRFC_OK && c.withBuffer) {
            EXPECT_STREQ("Track 10", buffer.data());
        }
    }
}

// Folds the name and the result into one string, so a single comparison covers both and a mismatch
// prints the code. It also exercises a null length pointer. Names must fit 63 characters, or the
// call would report a buffer that is too small.
std::string ObjectKey(const GUID& identifier) {
    char name[64] = "<untouched>";
    const tagVLINTRFCRESULT result =
        VLGetObjectKey(kComponent, identifier, name, sizeof name, nullptr);
    return result == VLINTRFC_OK ? name : "<result " + std::to_string(result) + ">";
}

TEST_F(ObjectIdsTest, ObjectKeysAreSoughtInTheMachineMapThenInTheUserMap) {
    // Result 13 comes back both when no map exists and, in the last check, when the maps exist
    // without a match. A caller cannot tell the two apart.
    EXPECT_EQ("<result 13>", ObjectKey(kUserId)) << "no map at all";
    Map(HKEY_CURRENT_USER, "User Track", kUserId);
    EXPECT_EQ("User Track", ObjectKey(kUserId)) << "no machine map";
    Map(HKEY_LOCAL_MACHINE, "Machine Track", kMachineId);
    EXPECT_EQ("User Track", ObjectKey(kUserId)) << "no match in the machine map";
    // The same identifier now has a name in each map, and the machine's name is the one returned.
    Map(HKEY_CURRENT_USER, "Shadowed", kMachineId);
    EXPECT_EQ("Machine Track", ObjectKey(kMachineId));
    // kComponent serves here only as an identifier that no map contains.
    EXPECT_EQ("<result 13>", ObjectKey(kComponent)) << "mapped nowhere";
}

// Hooks are plain functions and cannot carry state, so the original function is kept here. It has
// to be set before the module makes its first call through MachineReadDenied.
decltype(&RegOpenKeyExA) s_openKey = nullptr;

LONG WINAPI MachineReadDenied(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY result) {
    // Only opens made directly on the predefined machine root are refused; everything else, the
    // user map included, passes through to the original.
    if (root == HKEY_LOCAL_MACHINE) {
        *result = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return s_openKey(root, path, options, access, result);
}

TEST_F(ObjectIdsTest, ADeniedOrTooSmallMachineSearchEndsTheLookup) {
    Map(HKEY_LOCAL_MACHINE, "Machine Track", kMachineId);
    Map(HKEY_CURRENT_USER, "User Track", kUserId);
    Map(HKEY_CURRENT_USER, "T", kMachineId);
    // Four bytes would hold "T" from the user map but not "Machine Track", which needs 13
    // characters and a terminator, 14 in all. A lookup that went on to the second map would
    // wrongly succeed.
    char name[4] = "";
    unsigned long needed = kUntouched;
    EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL,
              VLGetObjectKey(kComponent, kMachineId, name, sizeof name, &needed))
        << "the user map's shorter name is not sought";
    EXPECT_EQ(sizeof "Machine Track", needed);

    const ImportPatch denied(Module(), "advapi32.dll", "RegOpenKeyExA",
                             reinterpret_cast<void*>(&MachineReadDenied));
    s_openKey = denied.Original<decltype(&RegOpenKeyExA)>();
    // The user map does hold a name for kUserId, yet the answer is the denial. Falling through
    // would present a name without knowing whether the machine map has another one.
    EXPECT_EQ("<result 14>", ObjectKey(kUserId));
}

// The module's reads of one root fail as a transient or denied read does;
// writes still work.
HKEY s_unreadableRoot = nullptr;
// The original open function for ReadOfRootFails, kept apart from s_openKey because each hook is
// installed by a different test.
decltype(&RegOpenKeyExA) s_openForReading = nullptr;

LONG WINAPI ReadOfRootFails(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY result) {
    // The access mask separates reads from writes: only an open with exactly KEY_READ fails.
    // Writing therefore stays possible, so a module that took the failed read for an empty map
    // would really write, and the snapshot would show it.
    if (root == s_unreadableRoot && access == KEY_READ) {
        *result = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return s_openForReading(root, path, options, access, result);
}

TEST_F(ObjectIdsTest, AMapThatCannotBeReadIsNeverWritten) {
    // An identifier that was found is given even if the other map is unreadable, but nothing is
    // promoted or moved. If the readable map has none, the call is denied, since the unreadable
    // one may hold a mapping. Forcing a new identifier is denied in both cases. A null identifier
    // means that the output is not checked.
    const struct {
        const char* what;
        HKEY unreadable;
        bool machine;
        bool user;
        int forceNew;
        tagVLINTRFCRESULT result;
        const GUID* identifier;
    } cases[] = {
        {"machine map unreadable, both mapped", HKEY_LOCAL_MACHINE, true, true, 0, VLINTRFC_OK,
         &kUserId},
        {"machine map unreadable, user map only", HKEY_LOCAL_MACHINE, false, true, 0, VLINTRFC_OK,
         &kUserId},
        {"machine map unreadable, machine map only", HKEY_LOCAL_MACHINE, true, false, 0,
         VLINTRFC_ERR_ACCESS_DENIED, nullptr},
        {"machine map unreadable, no mapping", HKEY_LOCAL_MACHINE, false, false, 0,
         VLINTRFC_ERR_ACCESS_DENIED, nullptr},
        {"machine map unreadable, force new", HKEY_LOCAL_MACHINE, true, true, 1,
         VLINTRFC_ERR_ACCESS_DENIED, nullptr},
        {"user map unreadable, both mapped", HKEY_CURRENT_USER, true, true, 0, VLINTRFC_OK,
         &kMachineId},
        {"user map unreadable, no mapping", HKEY_CURRENT_USER, false, false, 0,
         VLINTRFC_ERR_ACCESS_DENIED, nullptr},
        {"user map unreadable, force new", HKEY_CURRENT_USER, true, false, 1,
         VLINTRFC_ERR_ACCESS_DENIED, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sandbox lasts for the whole test, so each case has to clear what the previous one
        // planted.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE");
        RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE");
        if (c.machine)
            Map(HKEY_LOCAL_MACHINE, "Track", kMachineId);
        if (c.user) {
            Map(HKEY_CURRENT_USER, "Track", kUserId);
            // Settings to move are present as well, so that a reconciliation started on incomplete
            // knowledge would change the snapshot.
            WriteValue(HKEY_CURRENT_USER, SettingsKey(kUserId) + "\\User Settings\\Player",
                       "Volume", REG_BINARY, "u", 1);
        }
        const std::string before = Everything();
        Generated generated{VLINTRFC_ERR_REGISTRY, GUID{}};
        {
            const ImportPatch patch(Module(), "advapi32.dll", "RegOpenKeyExA",
                                    reinterpret_cast<void*>(&ReadOfRootFails));
            // The original and the unreadable root have to be in place before Generate, as the
            // hook uses both on its first call.
            s_openForReading = patch.Original<decltype(&RegOpenKeyExA)>();
            s_unreadableRoot = c.unreadable;
            generated = Generate("Track", c.forceNew);
        }
        EXPECT_EQ(c.result, generated.result);
        if (c.identifier) {
            EXPECT_TRUE(IsEqualGUID(*c.identifier, generated.identifier));
        }
        EXPECT_EQ(before, Everything()) << "written on the strength of a failed read";
    }
}

TEST_F(ObjectIdsTest, OnlySixteenBinaryBytesMatch) {
    unsigned char longer[20] = {};
    std::memcpy(longer, &kMachineId, sizeof kMachineId);
    // Every entry that must not match starts with bytes of kMachineId, so a comparison that
    // ignored the length or the type would stop at one of them and return its name.
    WriteValue(HKEY_LOCAL_MACHINE, kMap, "a short", REG_BINARY, &kMachineId, 4);
    WriteValue(HKEY_LOCAL_MACHINE, kMap, "b longer", REG_BINARY, longer, sizeof longer);
    WriteValue(HKEY_LOCAL_MACHINE, kMap, "c other type", REG_NONE, &kMachineId, 16);
    WriteValue(HKEY_LOCAL_MACHINE, kMap, "d dword", REG_DWORD, &kMachineId, 4);
    Map(HKEY_LOCAL_MACHINE, "e match", kMachineId);
    // The check of the names means something only if the walk meets the other values first. The
    // enumeration order is therefore asserted instead of assumed.
    ASSERT_EQ("e match", ValueNames(HKEY_LOCAL_MACHINE, kMap).back())
        << "the match comes after the others";
    EXPECT_EQ("e match", ObjectKey(kMachineId));
}

TEST_F(ObjectIdsTest, OfTwoNamesOfOneIdentifierTheFirstEnumeratedIsFound) {
    Map(HKEY_LOCAL_MACHINE, "Second", kMachineId);
    Map(HKEY_LOCAL_MACHINE, "First", kMachineId);
    // The names were written in the reverse of alphabetical order, and the test reads the actual
    // order back, so it holds whichever way the registry lists them.
    const std::vector<std::string> order = ValueNames(HKEY_LOCAL_MACHINE, kMap);
    ASSERT_EQ(2u, order.size());
    EXPECT_EQ(order.front(), ObjectKey(kMachineId));
}

TEST_F(ObjectIdsTest, TheEmptyNameIsMappedAsTheMapKeysDefaultValue) {
    const Generated generated = Generate("");
    ASSERT_EQ(VLINTRFC_OK, generated.result);
    // A null name addresses the key's default value, which is where a value with an empty name is
    // stored.
    const std::optional<StoredValue> stored = ReadValue(HKEY_LOCAL_MACHINE, kMap, nullptr);
    ASSERT_TRUE(stored);
    // Asserted before the comparison, which would otherwise read past the end of a shorter value.
    ASSERT_EQ(sizeof(GUID), stored->bytes.size());
    EXPECT_EQ(0, std::memcmp(&generated.identifier, stored->bytes.data(), sizeof(GUID)));
    // An empty result here is a success: a failure would read "<result ...>", and an unwritten
    // buffer "<untouched>".
    EXPECT_EQ("", ObjectKey(generated.identifier));
    EXPECT_TRUE(IsEqualGUID(generated.identifier, Generate("").identifier));
}

// Reconciliation copies the user identifier's settings onto the machine
// identifier's and then deletes them, holding the map lock that per-user
// saves hold too; nothing is renamed. A key set aside under the user
// identifier's "(moving)" name by an interrupted move of an earlier release
// is moved first, its values the older ones. A key handle opened before, by
// a writer that bypasses the lock, then refuses to write: nothing it reports
// as written is lost.
TEST_F(ObjectIdsTest, UserSettingsMoveOntoTheMachineIdentifierWithAKeySetAsideFirst) {
    Map(HKEY_LOCAL_MACHINE, "Track", kMachineId);
    Map(HKEY_CURRENT_USER, "Track", kUserId);
    const std::string client = "\\User Settings\\Player";
    const std::string aside = SettingsKey(kUserId) + " (moving)";
    // "Volume" is "o" here and "u" under the user identifier, so the "u" expected below shows that
    // this older key is copied first and then overwritten. "Aside" exists only here and shows that
    // its other values are kept.
    WriteValue(HKEY_CURRENT_USER, aside + client, "Volume", REG_BINARY, "o", 1);
    WriteValue(HKEY_CURRENT_USER, aside + client, "Aside", REG_BINARY, "a", 1);
    WriteValue(HKEY_CURRENT_USER, SettingsKey(kUserId) + client, "Volume", REG_BINARY, "u", 1);
    // A nested key shows that the move copies whole trees and not just the values of the client
    // key.
    WriteValue(HKEY_CURRENT_USER, SettingsKey(kUserId) + client + "\\Nested", "Deep", REG_BINARY,
               "d", 1);
    HKEY writer = nullptr;
    // Opened before the move, so the handle refers to a key that the call deletes. Writing through
    // it afterwards has to fail; a success would mean a value accepted into a key that nobody
    // reads any more.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, (SettingsKey(kUserId) + client).c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &writer, nullptr));

    const Generated generated = Generate("Track");
    EXPECT_EQ(VLINTRFC_OK, generated.result);
    EXPECT_TRUE(IsEqualGUID(kMachineId, generated.identifier));
    EXPECT_NE(ERROR_SUCCESS,
              RegSetValueExA(writer, "Late", 0, REG_BINARY, reinterpret_cast<const BYTE*>("l"), 1));
    RegCloseKey(writer);

    const std::string moved = SettingsKey(kMachineId) + client;
    EXPECT_EQ("u", ReadValue(HKEY_CURRENT_USER, moved, "Volume")->Text());
    EXPECT_EQ("a", ReadValue(HKEY_CURRENT_USER, moved, "Aside")->Text());
    EXPECT_EQ("d", ReadValue(HKEY_CURRENT_USER, moved + "\\Nested", "Deep")->Text());
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kMap, "Track"));
    // A list with exactly one name rules out both the user identifier's key and the one set aside.
    EXPECT_EQ(std::vector<std::string>{GuidText(kMachineId)},
              SubKeyNames(HKEY_CURRENT_USER, kComponentKey + "\\Object"))
        << "nothing left beside the moved settings";
}

// A copy that fails (no key can be created below the machine identifier's
// settings) keeps the user mapping and the settings where they were; a
// machine map that cannot be made durable keeps the user mapping (of the
// moved settings, and of a promotion).
decltype(&RegCreateKeyExW) s_create = nullptr;

// Widening character by character is enough, since the text of a GUID is plain ASCII.
std::wstring WideTextOf(const GUID& identifier) {
    const std::string text = GuidText(identifier);
    return std::wstring(text.begin(), text.end());
}

LONG WINAPI CreateBelowMachineSettingsFails(HKEY root, LPCWSTR path, DWORD reserved,
                                            LPWSTR keyClass, DWORD options, REGSAM access,
                                            LPSECURITY_ATTRIBUTES security, PHKEY result,
                                            LPDWORD disposition) {
    // Matches the identifier's text anywhere in the path, so the settings key itself and
    // everything below it are refused. Keys under other identifiers, and calls without a path,
    // still go through.
    if (path && std::wstring(path).find(WideTextOf(kMachineId)) != std::wstring::npos) {
        *result = nullptr;
        return ERROR_ACCESS_DENIED;
    }
    return s_create(root, path, reserved, keyClass, options, access, security, result, disposition);
}

// Reports failure without flushing, so the module has to assume that its earlier writes may not
// last.
LONG WINAPI FlushFails(HKEY) { return ERROR_ACCESS_DENIED; }

TEST_F(ObjectIdsTest, AFailedCopyOrFlushKeepsTheUserMappingAndEverySetting) {
    const struct {
        const char* what;
        const char* function;
        void* hook;
    } cases[] = {
        {"copy", "RegCreateKeyExW", reinterpret_cast<void*>(&CreateBelowMachineSettingsFails)},
        {"flush", "RegFlushKey", reinterpret_cast<void*>(&FlushFails)},
    };
    const std::string client = "\\User Settings\\Player";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE");
        Map(HKEY_LOCAL_MACHINE, "Track", kMachineId);
        Map(HKEY_CURRENT_USER, "Track", kUserId);
        // Shares the user identifier with "Track" but has no machine mapping, so it takes the
        // promotion path while "Track" takes the reconciliation path under the same injected
        // failure.
        Map(HKEY_CURRENT_USER, "Promoted", kUserId);
        WriteValue(HKEY_CURRENT_USER, SettingsKey(kUserId) + client, "Volume", REG_BINARY, "u", 1);
        const std::string userBefore = DumpTree(HKEY_CURRENT_USER, SettingsKey(kUserId));
        Generated reconciled{VLINTRFC_ERR_REGISTRY, GUID{}};
        Generated promoted{VLINTRFC_ERR_REGISTRY, GUID{}};
        {
            const ImportPatch patch(Module(), "advapi32.dll", c.function, c.hook);
            // Only the "copy" case uses this pointer. In the "flush" case it holds the address of
            // RegFlushKey under the wrong type, but is never called, because the create hook is
            // not installed then.
            s_create = patch.Original<decltype(&RegCreateKeyExW)>();
            reconciled = Generate("Track");
            promoted = Generate("Promoted");
        }
        // Both calls succeed although the tidying up failed: the identifier is known, and the move
        // is left for a later call to complete.
        EXPECT_EQ(VLINTRFC_OK, reconciled.result);
        EXPECT_TRUE(IsEqualGUID(kMachineId, reconciled.identifier));
        EXPECT_EQ(VLINTRFC_OK, promoted.result);
        EXPECT_TRUE(IsEqualGUID(kUserId, promoted.identifier));
        // A promotion copies no setting: only the flush stops it.
        const bool flushFails = std::strcmp(c.function, "RegFlushKey") == 0;
        for (const char* name : {"Track", "Promoted"}) {
            // When only copying fails, the promotion goes through and rightly removes its user
            // mapping, so there is nothing to expect for that name.
            if (!flushFails && std::strcmp(name, "Promoted") == 0)
                continue;
            const std::optional<GUID> user = ReadGuidValue(HKEY_CURRENT_USER, kMap, name);
            ASSERT_TRUE(user) << name << ": the user mapping went before its replacement was safe";
            EXPECT_TRUE(IsEqualGUID(kUserId, *user));
        }
        // The two failures stop the move at different points. With a failing flush the settings
        // have already reached the machine identifier; with a failing copy the source has to be
        // exactly as it was.
        if (flushFails) {
            EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, SettingsKey(kMachineId) + client, "Volume"));
        } else {
            EXPECT_EQ(userBefore, DumpTree(HKEY_CURRENT_USER, SettingsKey(kUserId)));
        }
        // The patch has ended by now, so this call meets no failure and can finish the move. That
        // works only because the user mapping was kept: it is what tells the call that work
        // remains.
        EXPECT_TRUE(IsEqualGUID(kMachineId, Generate("Track").identifier));
        EXPECT_FALSE(ReadGuidValue(HKEY_CURRENT_USER, kMap, "Track"))
            << "the next call completes it";
        EXPECT_EQ("u",
                  ReadValue(HKEY_CURRENT_USER, SettingsKey(kMachineId) + client, "Volume")->Text());
    }
}

// Each call of a call for a name failed in turn, once and from then on (a key
// denied for good, memory that stays short), or the process ended there; then
// the same call again, without faults. Scenarios: the maps disagreeing, with
// user settings renamed into place or copied onto the machine identifier's;
// a mapping only in the user map; a new name.
struct Scenario {
    const char* what;
    const char* name;
    std::optional<GUID> machine;
    std::optional<GUID> user;
    bool userSettings;    // "Volume" u and "Nested\Deep" d under the user identifier
    bool machineSettings; // "Volume" m and "Balance" b under the machine identifier
};

// The first two cases differ only in whether the move meets existing settings, and the last two
// have no settings at all. ExpectComplete and ExpectNothingLost derive their expectations from
// these fields, so a new scenario needs no checks of its own if it fits them.
const Scenario kScenarios[] = {
    {"moved onto a machine identifier without settings", "Track", kMachineId, kUserId, true, false},
    {"merged into the machine identifier's", "Track", kMachineId, kUserId, true, true},
    {"promoted", "Track", std::nullopt, kUserId, false, false},
    {"new", "Fresh", std::nullopt, std::nullopt, false, false},
};

const std::string kClient = "\\User Settings\\Player";

// Clears both roots and then writes the scenario's start state. It runs again before each faulted
// or ended call, because the call before it has changed the maps, and it runs before the counting
// begins so that its own writes have no part in it.
void Plant(const Scenario& scenario) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE");
    RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE");
    if (scenario.machine)
        Map(HKEY_LOCAL_MACHINE, scenario.name, *scenario.machine);
    if (scenario.user)
        Map(HKEY_CURRENT_USER, scenario.name, *scenario.user);
    if (scenario.userSettings) {
        WriteValue(HKEY_CURRENT_USER, SettingsKey(kUserId) + kClient, "Volume", REG_BINARY, "u", 1);
        WriteValue(HKEY_CURRENT_USER, SettingsKey(kUserId) + kClient + "\\Nested", "Deep",
                   REG_BINARY, "d", 1);
    }
    if (scenario.machineSettings) {
        WriteValue(HKEY_CURRENT_USER, SettingsKey(kMachineId) + kClient, "Volume", REG_BINARY, "m",
                   1);
        WriteValue(HKEY_CURRENT_USER, SettingsKey(kMachineId) + kClient, "Balance", REG_BINARY, "b",
                   1);
    }
}

// Turns an absent value into text, so that a comparison with it fails with a readable message
// instead of reading an empty optional.
std::string ValueText(const std::string& path, const char* name) {
    const std::optional<StoredValue> stored = ReadValue(HKEY_CURRENT_USER, path, name);
    return stored ? stored->Text() : "<missing>";
}

// The object settings keys below HKEY_CURRENT_USER whose client key holds the
// user's setting "Volume" u.
std::vector<std::string> KeysHoldingTheUsersVolume() {
    std::vector<std::string> holders;
    // Walks every key that exists below "Object" rather than the two known identifiers, so a copy
    // under an unexpected name is found as well.
    for (const std::string& key : SubKeyNames(HKEY_CURRENT_USER, kComponentKey + "\\Object"))
        if (ValueText(kComponentKey + "\\Object\\" + key + kClient, "Volume") == "u")
            holders.push_back(key);
    return holders;
}

// The state that the call completes: the identifier given is the one mapped
// in the machine map alone, with the user's settings under it.
void ExpectComplete(const Scenario& scenario, const Generated& generated) {
    EXPECT_EQ(VLINTRFC_OK, generated.result);
    // A machine mapping wins over a user mapping. For a name with neither, the identifier just
    // given becomes the expectation, and the check against the machine map below is the one that
    // counts.
    const GUID expected = scenario.machine ? *scenario.machine
                          : scenario.user  ? *scenario.user
                                           : generated.identifier;
    EXPECT_TRUE(IsEqualGUID(expected, generated.identifier));
    const std::optional<GUID> machine = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, scenario.name);
    ASSERT_TRUE(machine);
    EXPECT_TRUE(IsEqualGUID(expected, *machine));
    const std::optional<StoredValue> user = ReadValue(HKEY_CURRENT_USER, kMap, scenario.name);
    const std::optional<GUID> userMapping = ReadGuidValue(HKEY_CURRENT_USER, kMap, scenario.name);
    // The user value may be absent or equal to the machine's, since an equal one does no harm. A
    // value that is present but no valid mapping fails, because userMapping is then empty.
    EXPECT_TRUE(!user || (userMapping && IsEqualGUID(expected, *userMapping)))
        << "a user mapping that differs stays";
    if (!scenario.userSettings && !scenario.machineSettings) {
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kComponentKey + "\\Object"));
        return;
    }
    EXPECT_EQ(std::vector<std::string>{GuidText(kMachineId)},
              SubKeyNames(HKEY_CURRENT_USER, kComponentKey + "\\Object"));
    const std::string moved = SettingsKey(kMachineId) + kClient;
    // For the merged scenario this gives "u", "d" and "b": the user's values win, and the machine
    // identifier's own "Balance" stays. Without machine settings the last one is "<missing>".
    EXPECT_EQ(scenario.userSettings ? "u" : "m", ValueText(moved, "Volume"));
    EXPECT_EQ(scenario.userSettings ? "d" : "<missing>", ValueText(moved + "\\Nested", "Deep"));
    EXPECT_EQ(scenario.machineSettings ? "b" : "<missing>", ValueText(moved, "Balance"));
}

// What any call, failed or not, must leave: the machine mapping as it was, a
// success only with the identifier that the maps hold, every user setting
// somewhere, and, once the user mapping is gone, nothing left to move.
void ExpectNothingLost(const Scenario& scenario, const Generated& generated) {
    const std::optional<GUID> machine = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, scenario.name);
    const std::optional<GUID> user = ReadGuidValue(HKEY_CURRENT_USER, kMap, scenario.name);
    if (scenario.machine) {
        ASSERT_TRUE(machine) << "the machine mapping went";
        EXPECT_TRUE(IsEqualGUID(*scenario.machine, *machine)) << "the machine mapping changed";
    }
    // During a promotion the identifier has to be in at least one map at every step, which forces
    // the order: write the machine value first, then delete the user value.
    if (scenario.user && !scenario.machine) {
        EXPECT_TRUE((machine && IsEqualGUID(*scenario.user, *machine)) ||
                    (user && IsEqualGUID(*scenario.user, *user)))
            << "the user's identifier is mapped nowhere";
    }
    if (generated.result == VLINTRFC_OK) {
        // The user's identifier, when the machine map could not be read.
        const bool mapped = (machine && IsEqualGUID(*machine, generated.identifier)) ||
                            (user && IsEqualGUID(*user, generated.identifier));
        EXPECT_TRUE(mapped) << "success with an identifier that the maps do not hold";
    } else {
        // The bad component result is allowed too, because turning the component into text can
        // itself fail, as the test with GuidTextFails shows.
        EXPECT_TRUE(generated.result == VLINTRFC_ERR_REGISTRY ||
                    generated.result == VLINTRFC_ERR_ACCESS_DENIED ||
                    generated.result == VLINTRFC_ERR_BAD_COMPONENT_ID)
            << generated.result;
    }
    if (!scenario.userSettings)
        return;
    // While the user mapping exists, the setting may be in one key or in both, since the move
    // copies before it deletes. Only an empty list means a loss.
    const std::vector<std::string> holders = KeysHoldingTheUsersVolume();
    EXPECT_FALSE(holders.empty()) << "the user's setting was lost";
    // The user mapping is what makes a later call resume the move. Once it is gone, the setting
    // must be under the machine identifier and nowhere else, or the rest would stay behind for
    // good.
    if (!user) {
        EXPECT_EQ(std::vector<std::string>{GuidText(kMachineId)}, holders)
            << "the user mapping went with settings left to move";
        EXPECT_EQ("d", ValueText(SettingsKey(kMachineId) + kClient + "\\Nested", "Deep"));
    }
}

// The calls that one call for the scenario's name makes.
int CallsOf(const Scenario& scenario) {
    // Planting comes first so that only the calls of Generate are counted. The count from this
    // undisturbed run then bounds the loop over fault positions.
    Plant(scenario);
    const CountedCalls counted(Module(), Fault::None, 0);
    Generate(scenario.name);
    return counted.Calls();
}

TEST_F(ObjectIdsTest, ACallWhoseSystemCallFailsLosesNothingAndTheNextCallCompletesIt) {
    for (const Scenario& scenario : kScenarios) {
        const int calls = CallsOf(scenario);
        // Each position is tried with a single failure and with a failure that lasts, because the
        // module's own cleanup after an error works in the first case and fails in the second.
        for (const Fault fault : {Fault::Once, Fault::FromThenOn})
            for (int at = 1; at <= calls; ++at) {
                SCOPED_TRACE(std::string(scenario.what) + (fault == Fault::Once ? ", once" : "") +
                             ", call " + std::to_string(at));
                Plant(scenario);
                Generated faulted{VLINTRFC_ERR_REGISTRY, GUID{}};
                {
                    // The injected failure ends with this block. The checks that follow and the
                    // repeated call then run undisturbed.
                    const CountedCalls counted(Module(), fault, at);
                    faulted = Generate(scenario.name);
                }
                ExpectNothingLost(scenario, faulted);
                // For a name mapped nowhere, a failed first call has to clean up fully: not even
                // an empty map key may remain.
                if (!scenario.machine && !scenario.user && faulted.result != VLINTRFC_OK) {
                    EXPECT_EQ("<missing>|<missing>", Everything()) << "a failed first call wrote";
                }
                ExpectComplete(scenario, Generate(scenario.name));
            }
    }
}

// Declared here with the information class as a plain int. The C linkage is needed for the name to
// match the system library's export.
extern "C" NTSTATUS NTAPI NtQueryKey(HANDLE key, int informationClass, void* information,
                                     ULONG length, ULONG* resultLength);

// The key's path below HKEY_USERS, where another process finds it.
std::string PathBelowUsers(HKEY key) {
    constexpr int kKeyNameInformation = 3;
    // A vector of ULONG rather than bytes, because the result starts with a ULONG and has to be
    // aligned for it. The size passed on is in bytes, 1024 times 4.
    std::vector<ULONG> information(1024);
    ULONG size = 0;
    if (NtQueryKey(key, kKeyNameInformation, information.data(),
                   static_cast<ULONG>(information.size() * sizeof(ULONG)), &size) != 0)
        return "";
    // The result is a length in bytes followed by the name without a terminator. Element 0 is
    // therefore divided by the size of a wide character, and the name starts at element 1.
    const std::wstring name(reinterpret_cast<const wchar_t*>(&information[1]),
                            information[0] / sizeof(wchar_t));
    const std::wstring prefix = L"\\REGISTRY\\USER\\";
    // Compared without regard to case. A key outside HKEY_USERS gives an empty string, as a failed
    // query does.
    if (name.size() < prefix.size() ||
        CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                             static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL)
        return "";
    return std::string(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end());
}

// Runs the child in this test's scratch keys; its exit code.
DWORD RunChild(HKEY machine, HKEY user, const char* name, int endAt) {
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string path = program;
    // The child program is expected in the directory of the running test program; the + 1 keeps
    // the backslash in the path.
    path = path.substr(0, path.find_last_of('\\') + 1) + "ObjectIdsChild.exe";
    // Paths and name are quoted because they may contain spaces. They are not escaped, so a
    // scenario's name must not contain a quotation mark.
    std::string command = "\"" + path + "\" \"" + PathBelowUsers(machine) + "\" \"" +
                          PathBelowUsers(user) + "\" " + GuidText(kComponent) + " \"" + name +
                          "\" " + std::to_string(endAt);
    const ChildProcess child(path.c_str(), command);
    if (!child) {
        ADD_FAILURE() << "the child did not start: " << child.StartError();
        // Zero doubles as "did not run": the caller asserts that the number of calls is greater
        // than 0, so a child that failed to start stops the test.
        return 0;
    }
    return child.ExitCode(60000);
}

TEST_F(ObjectIdsTest, ACallEndedAtAnyStepIsCompletedByTheNextCallInAnotherProcess) {
    for (const Scenario& scenario : kScenarios) {
        Plant(scenario);
        // With 0 as the last argument the child runs to its end and reports the number of calls as
        // its exit code, which then bounds the loop below.
        const DWORD calls = RunChild(Machine(), User(), scenario.name, 0);
        ASSERT_GT(calls, 0u) << scenario.what;
        // A crashed child exits with a very large code; without this limit the loop would take it
        // for a number of calls.
        ASSERT_LT(calls, 1000u) << scenario.what;
        for (int at = 1; at <= static_cast<int>(calls); ++at) {
            SCOPED_TRACE(std::string(scenario.what) + ", ended at call " + std::to_string(at));
            Plant(scenario);
            // This exit code confirms that the child really stopped at the chosen call. A child
            // that ran through would leave nothing to complete and make the next check pass
            // without testing anything.
            EXPECT_EQ(kEndedAtCall, RunChild(Machine(), User(), scenario.name, at));
            ExpectComplete(scenario, Generate(scenario.name));
        }
    }
}

// A power loss: each hive comes back as one of the states it passed through,
// no older than its last flush, independently of the other. The module's
// writes are recorded per hive (every distinct state after a writing call,
// and the state at each flush); every pair of a machine state and a user
// state is laid out and the call repeated, which must find the user's
// settings under the identifier it gives.
struct HiveState {
    // A key has an entry of its own besides those of its values, so that a key without values is
    // recorded and restored too.
    struct Entry {
        std::string key;
        bool isKey;
        std::string name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    std::vector<Entry> entries;
    // States are equal if their texts are, which includes the enumeration order of keys and
    // values.
    bool operator==(const HiveState& other) const { return Text() == other.Text(); }
    std::string Text() const {
        std::string text;
        for (const Entry& entry : entries)
            text += entry.key + "|" +
                    (entry.isKey ? ""
                                 : entry.name + "=" + std::to_string(entry.type) + ":" +
                                       std::string(entry.bytes.begin(), entry.bytes.end())) +
                    "\n";
        return text;
    }
};

void Capture(HKEY key, const std::string& path, HiveState& state) {
    // The key is recorded before its contents, so parents precede children in the list and LayOut
    // can work from front to back.
    state.entries.push_back({path, true, "", 0, {}});
    char name[512];
    // Any error ends the listing, including a value that does not fit, so recorded values have to
    // stay within 4096 bytes.
    std::vector<BYTE> data(4096);
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = sizeof name;
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS)
            break;
        state.entries.push_back(
            {path, false, std::string(name, nameSize), type, {data.begin(), data.begin() + size}});
    }
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        // Paths are relative to the hive, whose own path is empty. Without the distinction,
        // first-level keys would begin with a backslash.
        Capture(sub, path.empty() ? name : path + "\\" + name, state);
        RegCloseKey(sub);
    }
}

HiveState CaptureHive(HKEY hive) {
    HiveState state;
    Capture(hive, "", state);
    return state;
}

void LayOut(HKEY hive, const HiveState& state) {
    // A null subkey empties the key but keeps the key itself, so the handle to the hive stays
    // usable for the next state.
    RegDeleteTreeA(hive, nullptr);
    for (const HiveState::Entry& entry : state.entries) {
        HKEY key = nullptr;
        // Opens the key if an earlier entry already made it, so value entries need no special
        // handling. The hive's own entry has an empty path, which gives a new handle to the hive,
        // and closing that leaves the caller's handle open.
        if (RegCreateKeyExA(hive, entry.key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            continue;
        if (!entry.isKey)
            RegSetValueExA(key, entry.name.c_str(), 0, entry.type, entry.bytes.data(),
                           static_cast<DWORD>(entry.bytes.size()));
        RegCloseKey(key);
    }
}

// The states each hive passed through, the oldest it can come back as, and
// the pairs that existed at one moment.
struct HiveHistory {
    HKEY hive = nullptr;
    std::vector<HiveState> states;
    // An index into states. A power loss can bring the hive back as this state or any later one; a
    // flush moves it up to the newest.
    std::size_t durable = 0;
    void Note() {
        HiveState now = CaptureHive(hive);
        // Compares only with the newest state, so a hive that returns to earlier contents gets a
        // new entry. The list must never be empty, which is why the recording starts with one
        // captured state.
        if (!(now == states.back()))
            states.push_back(std::move(now));
    }
};

struct PowerLossRecording {
    HiveHistory machine;
    HiveHistory user;
    // Pairs of indices, machine first and then user. A pair that is not in here combines states
    // that never existed together, which is what the sweep calls mixed.
    std::set<std::pair<std::size_t, std::size_t>> moments;
    bool honourFlushes = true;
    // Looks at both hives after every writing call, because the hooks do not work out which one
    // was written. An unchanged hive adds no state but still takes part in the pair.
    void Note() {
        machine.Note();
        user.Note();
        moments.insert({machine.states.size() - 1, user.states.size() - 1});
    }
};
// The hooks use this without checking it, so it has to be set before the patches are installed and
// may be cleared only after they have ended.
PowerLossRecording* s_recording = nullptr;

struct RecordedWrites {
    decltype(&RegCreateKeyExA) createA = nullptr;
    decltype(&RegCreateKeyExW) createW = nullptr;
    decltype(&RegSetValueExA) setA = nullptr;
    decltype(&RegDeleteValueA) deleteValue = nullptr;
    decltype(&RegDeleteKeyA) deleteKey = nullptr;
    decltype(&RegFlushKey) flush = nullptr;
};
RecordedWrites s_writes;

// The real call runs while the argument is evaluated, so the write has already happened when the
// state is captured. Noting before it would record each state one step late.
template <typename Result> Result Noted(Result result) {
    s_recording->Note();
    return result;
}
LONG WINAPI RecordedCreateA(HKEY a, LPCSTR b, DWORD c, LPSTR d, DWORD e, REGSAM f,
                            LPSECURITY_ATTRIBUTES g, PHKEY h, LPDWORD i) {
    return Noted(s_writes.createA(a, b, c, d, e, f, g, h, i));
}
LONG WINAPI RecordedCreateW(HKEY a, LPCWSTR b, DWORD c, LPWSTR d, DWORD e, REGSAM f,
                            LPSECURITY_ATTRIBUTES g, PHKEY h, LPDWORD i) {
    return Noted(s_writes.createW(a, b, c, d, e, f, g, h, i));
}
LONG WINAPI RecordedSetA(HKEY a, LPCSTR b, DWORD c, DWORD d, const BYTE* e, DWORD f) {
    return Noted(s_writes.setA(a, b, c, d, e, f));
}
LONG WINAPI RecordedDeleteValue(HKEY a, LPCSTR b) { return Noted(s_writes.deleteValue(a, b)); }
LONG WINAPI RecordedDeleteKey(HKEY a, LPCSTR b) { return Noted(s_writes.deleteKey(a, b)); }
LONG WINAPI RecordedFlush(HKEY key) {
    const LONG code = s_writes.flush(key);
    // A failed or ignored flush makes nothing durable, so the older states stay possible. Ignoring
    // affects only the record: the real flush was still made above.
    if (code != ERROR_SUCCESS || !s_recording->honourFlushes)
        return code;
    const std::string path = PathBelowUsers(key);
    const std::string machine = PathBelowUsers(s_recording->machine.hive);
    // The flushed key may lie anywhere in its hive, so the hive is found by the path: a key whose
    // path starts with the machine hive's belongs to that one, all others to the user's.
    HiveHistory& hive =
        path.compare(0, machine.size(), machine) == 0 ? s_recording->machine : s_recording->user;
    hive.durable = hive.states.size() - 1;
    return code;
}

struct PowerLossCase {
    const char* what;
    // Written by an earlier call and not yet flushed when the call starts.
    bool machineMappingUnflushed;
    // Whether the call's flush is what keeps the settings reachable.
    bool flushNeeded;
    std::optional<GUID> machine;
    std::optional<GUID> user;
};

// A state counts as unrepaired if the repeated call does not find the user's "u" under the
// identifier it gives. The last count covers those that are mixed as well.
struct SweepCount {
    int states = 0;
    int mixed = 0;
    int unrepaired = 0;
    int mixedUnrepaired = 0;
};

SweepCount SweepPowerLoss(const PowerLossCase& c, bool honourFlushes, HKEY machineHive,
                          HKEY userHive) {
    const std::string client = SettingsKey(kUserId) + "\\User Settings\\Player";
    // Both hives are emptied first because the sweeps of all cases run one after another in the
    // same sandbox.
    RegDeleteTreeA(machineHive, nullptr);
    RegDeleteTreeA(userHive, nullptr);
    if (c.user)
        Map(HKEY_CURRENT_USER, "Track", *c.user);
    WriteValue(HKEY_CURRENT_USER, client, "Volume", REG_BINARY, "u", 1);
    if (c.machine && !c.machineMappingUnflushed)
        Map(HKEY_LOCAL_MACHINE, "Track", *c.machine);
    PowerLossRecording recording;
    recording.honourFlushes = honourFlushes;
    // Each history starts with the state before the call as its durable state 0. Everything
    // planted so far therefore survives the power loss.
    recording.machine = {machineHive, {CaptureHive(machineHive)}, 0};
    recording.user = {userHive, {CaptureHive(userHive)}, 0};
    recording.moments.insert({0, 0});
    // Written after the first capture and then noted: machine state 0 lacks the mapping and state
    // 1 has it, while the durable index stays at 0. The sweep thus includes the loss of a mapping
    // that the call had already read.
    if (c.machine && c.machineMappingUnflushed) {
        Map(HKEY_LOCAL_MACHINE, "Track", *c.machine);
        recording.Note();
    }
    s_recording = &recording;
    {
        const ImportPatch createA(Module(), "advapi32.dll", "RegCreateKeyExA",
                                  reinterpret_cast<void*>(&RecordedCreateA));
        const ImportPatch createW(Module(), "advapi32.dll", "RegCreateKeyExW",
                                  reinterpret_cast<void*>(&RecordedCreateW));
        const ImportPatch setA(Module(), "advapi32.dll", "RegSetValueExA",
                               reinterpret_cast<void*>(&RecordedSetA));
        const ImportPatch deleteValue(Module(), "advapi32.dll", "RegDeleteValueA",
                                      reinterpret_cast<void*>(&RecordedDeleteValue));
        const ImportPatch deleteKey(Module(), "advapi32.dll", "RegDeleteKeyA",
                                    reinterpret_cast<void*>(&RecordedDeleteKey));
        const ImportPatch flush(Module(), "advapi32.dll", "RegFlushKey",
                                reinterpret_cast<void*>(&RecordedFlush));
        // Filled once all the patches are in place and before the module is called, since each
        // hook calls its original through this table.
        s_writes = {createA.Original<decltype(&RegCreateKeyExA)>(),
                    createW.Original<decltype(&RegCreateKeyExW)>(),
                    setA.Original<decltype(&RegSetValueExA)>(),
                    deleteValue.Original<decltype(&RegDeleteValueA)>(),
                    deleteKey.Original<decltype(&RegDeleteKeyA)>(),
                    flush.Original<decltype(&RegFlushKey)>()};
        EXPECT_EQ(VLINTRFC_OK, Generate("Track").result);
    }
    s_recording = nullptr;
    SweepCount count;
    // Tries every pair from the durable states on. With machine states 2 and 3 and user states 0
    // to 2 still possible, that makes 2 times 3, or 6, layouts.
    for (std::size_t m = recording.machine.durable; m < recording.machine.states.size(); ++m)
        for (std::size_t u = recording.user.durable; u < recording.user.states.size(); ++u) {
            LayOut(machineHive, recording.machine.states[m]);
            LayOut(userHive, recording.user.states[u]);
            // The patches have ended, so this is an ordinary call after a restart. It may write,
            // which is why both hives are laid out again for each pair.
            const Generated again = Generate("Track");
            const bool mixed = recording.moments.count({m, u}) == 0;
            // Either identifier is acceptable, as long as the user's setting is found under the
            // one that the call gives.
            const bool repaired =
                again.result == VLINTRFC_OK &&
                ValueText(SettingsKey(again.identifier) + "\\User Settings\\Player", "Volume") ==
                    "u";
            ++count.states;
            count.mixed += mixed ? 1 : 0;
            count.unrepaired += repaired ? 0 : 1;
            count.mixedUnrepaired += mixed && !repaired ? 1 : 0;
        }
    return count;
}

TEST_F(ObjectIdsTest, APowerLossThatMixesTheHivesLosesNoSetting) {
    const PowerLossCase cases[] = {
        {"promotion", false, true, std::nullopt, kUserId},
        {"reconciliation", false, false, kMachineId, kUserId},
        {"reconciliation onto an unflushed machine mapping", true, true, kMachineId, kUserId},
    };
    for (const PowerLossCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SweepCount flushed = SweepPowerLoss(c, true, Machine(), User());
        // The control run: with flushes ignored, every state since the start can come back. Where
        // a flush matters, this run has to show mixed states that cannot be repaired, or the zero
        // for the first run would prove nothing.
        const SweepCount unflushed = SweepPowerLoss(c, false, Machine(), User());
        std::printf("power loss, %s: %d states laid (%d mixed), %d unrepaired; with the module's "
                    "flushes ignored, %d states (%d mixed), %d unrepaired (%d mixed)\n",
                    c.what, flushed.states, flushed.mixed, flushed.unrepaired, unflushed.states,
                    unflushed.mixed, unflushed.unrepaired, unflushed.mixedUnrepaired);
        EXPECT_EQ(0, flushed.unrepaired);
        if (c.flushNeeded) {
            EXPECT_GT(unflushed.mixedUnrepaired, 0) << "the sweep would not see a missing flush";
        }
    }
}

// Another process's change to the map in the middle of a search, made from
// inside the module's value enumeration: just before a walk reads the sought
// value, the value "A" below it is deleted, so that the sought value moves to
// the index just read and the walk misses it; "A" comes back before the next
// walk begins. Up to `walks` walks are disturbed so; the walks made while the
// module holds the component's map lock are counted.
struct MapChange {
    decltype(&RegEnumValueA) enumerate = nullptr;
    int walks = 0;
    int disturbed = 0;
    bool deleted = false;
    int lockedWalks = 0;
};
MapChange s_change;

bool IsSoughtAt(HKEY key, DWORD index) {
    char name[64];
    DWORD nameSize = sizeof name;
    // Asks the original function, so that the question neither counts as part of a walk nor
    // triggers another change.
    return s_change.enumerate(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS &&
           std::string(name) == "Sought";
}

void ChangeValueA(bool remove) {
    HKEY map = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMap.c_str(), 0, KEY_SET_VALUE, &map) != ERROR_SUCCESS)
        return;
    if (remove)
        RegDeleteValueA(map, "A");
    else
        RegSetValueExA(map, "A", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&kUserId),
                       sizeof kUserId);
    RegCloseKey(map);
    // Remembered so that the hook puts "A" back at the start of the next walk, which restores
    // "Sought" to index 1.
    s_change.deleted = remove;
}

// Whether the module holds its map lock, followed through its mutex calls:
// the map lock is the mutex of this name, whose handle the module may have
// opened before.
struct MapLockCalls {
    decltype(&WaitForSingleObject) wait = nullptr;
    decltype(&ReleaseMutex) release = nullptr;
    bool held = false;
};
MapLockCalls s_lockCalls;

bool IsMapLock(HANDLE handle) {
    // Aligned because the result begins with a UNICODE_STRING, a structure that contains a
    // pointer.
    alignas(8) unsigned char information[1024];
    ULONG length = 0;
    if (NtQueryObject(handle, ObjectNameInformation, information, sizeof information, &length) < 0)
        return false;
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(information);
    const std::wstring text(name->Buffer, name->Length / sizeof(wchar_t));
    // The system returns the full path of the object, whose first part depends on the session, so
    // only the end is compared. The leading backslash makes the whole last component count, and
    // Length above is in bytes.
    const std::wstring lock = L"\\VeloraObjectIdMap-" + WideTextOf(kComponent);
    return text.size() >= lock.size() &&
           text.compare(text.size() - lock.size(), lock.size(), lock) == 0;
}

DWORD WINAPI WaitFollowed(HANDLE handle, DWORD milliseconds) {
    const DWORD waited = s_lockCalls.wait(handle, milliseconds);
    // An abandoned mutex belongs to the waiting thread just as a released one does, so both
    // outcomes count as holding the lock.
    if ((waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) && IsMapLock(handle))
        s_lockCalls.held = true;
    return waited;
}

BOOL WINAPI ReleaseFollowed(HANDLE handle) {
    // Cleared before the real release, so the flag is never still set after the lock has been
    // given up.
    if (IsMapLock(handle))
        s_lockCalls.held = false;
    return s_lockCalls.release(handle);
}

LONG WINAPI EnumerateWhileChanging(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                                   LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    // Index 0 marks the beginning of a walk, so counting it counts walks rather than values.
    if (index == 0 && s_lockCalls.held)
        ++s_change.lockedWalks;
    if (index == 0 && s_change.deleted)
        ChangeValueA(false);
    // The walk has read "A" at index 0 and now asks for index 1. Deleting "A" moves "Sought" to
    // index 0, so index 1 is past the end and the walk finishes without having seen it.
    if (index > 0 && s_change.disturbed < s_change.walks && IsSoughtAt(key, index)) {
        ++s_change.disturbed;
        ChangeValueA(true);
    }
    return s_change.enumerate(key, index, name, nameSize, reserved, type, data, size);
}

// Eight walks without the lock; then walks holding the map lock, until one
// sees the map unchanged.
TEST_F(ObjectIdsTest, ASearchThatMissedWhileTheMapChangedSearchesAgainAndLastUnderTheMapLock) {
    // Eight walks go without the lock. With 8 disturbed, the ninth is locked and succeeds: 1. With
    // 20 disturbed, the 21st succeeds, and 21 minus 8 gives 13 locked walks.
    const struct {
        const char* what;
        int changedWalks;
        int lockedWalks;
    } cases[] = {
        {"changed during the first walk", 1, 0},
        {"changed during seven walks", 7, 0},
        {"changed during every walk without the lock", 8, 1},
        {"changed by writers that bypass the lock", 20, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Map(HKEY_LOCAL_MACHINE, "A", kUserId);
        Map(HKEY_LOCAL_MACHINE, "Sought", kMachineId);
        // The trick depends on this order: "A" has to come right before "Sought", or deleting it
        // would not make the walk miss.
        ASSERT_EQ((std::vector<std::string>{"A", "Sought"}), ValueNames(HKEY_LOCAL_MACHINE, kMap));
        const ImportPatch patch(Module(), "advapi32.dll", "RegEnumValueA",
                                reinterpret_cast<void*>(&EnumerateWhileChanging));
        const ImportPatch wait(Module(), "kernel32.dll", "WaitForSingleObject",
                               reinterpret_cast<void*>(&WaitFollowed));
        const ImportPatch release(Module(), "kernel32.dll", "ReleaseMutex",
                                  reinterpret_cast<void*>(&ReleaseFollowed));
        s_lockCalls = MapLockCalls{wait.Original<decltype(&WaitForSingleObject)>(),
                                   release.Original<decltype(&ReleaseMutex)>(), false};
        s_change =
            MapChange{patch.Original<decltype(&RegEnumValueA)>(), c.changedWalks, 0, false, 0};
        EXPECT_EQ("Sought", ObjectKey(kMachineId));
        EXPECT_EQ(c.changedWalks, s_change.disturbed) << "walks that missed";
        EXPECT_EQ(c.lockedWalks, s_change.lockedWalks) << "walks under the map lock";
    }
}

// The map lock of the component, taken on a thread of the test as another
// process would take it: held until Release, or given up by the thread's end
// without a release (abandoned).
class MapLockHolder {
public:
    explicit MapLockHolder(bool abandon)
        : m_held(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_release(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_thread([this, abandon] {
              // Must be the name the module uses for kComponent, since opening the same name is
              // what makes both contend for one mutex.
              HANDLE lock = CreateMutexW(
                  nullptr, FALSE, L"VeloraObjectIdMap-{8269AA62-4083-4039-A987-AAFC46F51132}");
              WaitForSingleObject(lock, INFINITE);
              SetEvent(m_held);
              // A mutex belongs to the thread that took it, so the release has to happen here and
              // not in Release, which only signals. Closing the handle does not release it: when
              // abandoning, the thread ends as the owner.
              if (!abandon) {
                  WaitForSingleObject(m_release, INFINITE);
                  ReleaseMutex(lock);
              }
              CloseHandle(lock);
          }) {
        // The constructor returns only once the lock is held, so a test may start its competing
        // calls straight afterwards.
        WaitForSingleObject(m_held, INFINITE);
    }
    MapLockHolder(const MapLockHolder&) = delete;
    MapLockHolder& operator=(const MapLockHolder&) = delete;
    ~MapLockHolder() {
        // Signals before joining; otherwise the thread would wait for the event, and the join for
        // the thread, without end. The events are closed last because the thread uses them until
        // it finishes.
        Release();
        m_thread.join();
        CloseHandle(m_held);
        CloseHandle(m_release);
    }
    void Release() { SetEvent(m_release); }

private:
    HANDLE m_held;
    HANDLE m_release;
    // Declared last, because members are initialised in order of declaration and the thread uses
    // both events as soon as it starts.
    std::thread m_thread;
};

// A VLGenerateObjectID call on a thread of its own.
class GenerateOnThread {
public:
    explicit GenerateOnThread(const char* name)
        : m_done(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_thread([this, name] {
              m_generated = Generate(name);
              SetEvent(m_done);
          }) {}
    GenerateOnThread(const GenerateOnThread&) = delete;
    GenerateOnThread& operator=(const GenerateOnThread&) = delete;
    ~GenerateOnThread() {
        m_thread.join();
        CloseHandle(m_done);
    }
    // The event is manual-reset and stays signalled, so this can be asked repeatedly and still
    // answers true after the call has ended.
    bool EndsWithin(DWORD milliseconds) {
        return WaitForSingleObject(m_done, milliseconds) == WAIT_OBJECT_0;
    }
    const Generated& Result() {
        // Waits for the event that the thread sets after storing its result, so the reference
        // never shows a half-written one.
        EndsWithin(INFINITE);
        return m_generated;
    }

private:
    HANDLE m_done;
    Generated m_generated{VLINTRFC_ERR_REGISTRY, GUID{}};
    // Declared after the event and the result, since the thread may write both before the
    // constructor has returned.
    std::thread m_thread;
};

VELORA_THREADED_TEST_F(ObjectIdsLockTest, AMappedNameNeedsNoLockWhileAFirstCallWaitsForIt) {
    Map(HKEY_LOCAL_MACHINE, "Mapped", kMachineId);
    MapLockHolder holder(false);
    // With the lock held elsewhere throughout, this call can finish only if a mapped name is
    // answered without the lock. Ten seconds leave room for a slow machine.
    GenerateOnThread mapped("Mapped");
    ASSERT_TRUE(mapped.EndsWithin(10000)) << "a mapped name waited for the map lock";
    EXPECT_EQ(VLINTRFC_OK, mapped.Result().result);
    EXPECT_TRUE(IsEqualGUID(kMachineId, mapped.Result().identifier));

    GenerateOnThread first("New");
    // A new name has to wait, because two first calls without the lock could each store a
    // different identifier. That the value is still missing shows that it waits before writing,
    // not after.
    EXPECT_FALSE(first.EndsWithin(300)) << "a first call did not wait for the map lock";
    EXPECT_FALSE(ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "New"));
    holder.Release();
    EXPECT_EQ(VLINTRFC_OK, first.Result().result);
    const std::optional<GUID> created = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "New");
    ASSERT_TRUE(created);
    EXPECT_TRUE(IsEqualGUID(first.Result().identifier, *created));
}

VELORA_THREADED_TEST_F(ObjectIdsLockTest, AMapLockGivenUpWithoutReleaseIsTakenOver) {
    { MapLockHolder abandoned(true); }
    // The holder's thread has ended without a release. If the mutex outlived it, the wait reports
    // it as abandoned, and the module has to treat that as having the lock and go on to write the
    // mapping.
    const Generated generated = Generate("New");
    EXPECT_EQ(VLINTRFC_OK, generated.result);
    const std::optional<GUID> created = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "New");
    ASSERT_TRUE(created);
    EXPECT_TRUE(IsEqualGUID(generated.identifier, *created));
}

} // namespace
} // namespace velora::test
