// Registration, unregistration and lookups of components, each test in its
// own sandbox standing in for HKEY_LOCAL_MACHINE.
#include "velora/VLServices.h"

#include "ImportPatch.h"
#include "RegistryContents.h"
#include "RegistryFaults.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace velora::test {
namespace {

// Preset for output counts: a test that finds it again afterwards knows the call left the output
// alone, and one that finds another value knows it was written.
constexpr unsigned long kUntouched = 0xDEADBEEF;
using velora::test::kComponentRoot;
// Each entry below this key is a subkey named by a component's GUID text. There is no trailing
// backslash, so the tests put one in before the entry name.
const std::string kEncoders = kComponentRoot + "Category\\CATEGORY_Encoder";

// {8269AA62-4083-4039-A987-AAFC46F51132} and two made-up ones.
constexpr GUID kFirst = {
    0x8269AA62, 0x4083, 0x4039, {0xA9, 0x87, 0xAA, 0xFC, 0x46, 0xF5, 0x11, 0x32}};
constexpr GUID kSecond = {
    0xC3CA19EC, 0x09CD, 0x4E72, {0xA5, 0xE3, 0x46, 0xED, 0x72, 0xAB, 0x43, 0x4C}};
// As text the three sort as kThird, kFirst, kSecond, which is not the order in which the tests
// register them, so a listing must not be expected in registration order.
constexpr GUID kThird = {
    0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}};
// Braces and upper-case digits, 38 characters: the form in which registration names its keys,
// compared literally against the subkey names read back.
const std::string kFirstText = "{8269AA62-4083-4039-A987-AAFC46F51132}";
const std::string kThirdText = "{10F42382-9799-449B-8D98-492087050256}";

// GetModuleHandleA takes no reference, so the handle is never freed here, and the module has to be
// loaded already.
HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// The path that registration is expected to store as "File". The returned length excludes the
// terminator, so the string holds the path characters alone.
std::string ModuleFileName() {
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(Module(), name, sizeof name);
    return std::string(name, length);
}

// A null value name reads the key's default value. An absent value gives a text that no test
// registers as a name, so a failed comparison shows plainly that nothing was stored.
std::string Text(const std::string& path, const char* value) {
    const std::optional<StoredValue> stored = ReadValue(HKEY_LOCAL_MACHINE, path, value);
    return stored ? stored->Text() : "<missing>";
}

// Hands the result back instead of checking it, because the tests of refusals expect errors and
// the enumeration hook calls it from inside another call.
tagVLINTRFCRESULT Register(const GUID& component, const char* name = "Component",
                           const char* category = "CATEGORY_Encoder") {
    return VLRegisterServer(Module(), component, name, category, nullptr, nullptr);
}

// A category name of `length` characters, in pieces that a key name can hold.
std::string LongCategory(std::size_t length) {
    // Every 200th character is a backslash, which leaves pieces of 199 characters, below the
    // registry's limit of 255 for one key name. A length of 450 gives pieces of 199, 199 and 50
    // characters with two backslashes between them.
    std::string name;
    while (name.size() < length)
        name += (name.size() % 200 == 199) ? '\\' : 'c';
    return name;
}

// LongPathModule.dll, copied to and loaded from a path of exactly `length`
// characters in a directory of its own; all removed again on destruction.
class ModuleAtPath {
public:
    explicit ModuleAtPath(std::size_t length) {
        constexpr std::size_t kLevel = 100;
        const std::wstring file = L"\\LongPathModule.dll";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstring base =
            std::wstring(temp) + L"VeloraPath-" + std::to_wstring(GetCurrentProcessId()) + L"-";
        // What the directory names still have to fill. The subtraction is unsigned, so the
        // temporary directory must be short enough for the prefix and the file name to fit within
        // the length.
        const std::size_t rest = length - base.size() - file.size();
        // The first directory takes the remainder and each further level adds 101 characters, a
        // backslash and 100 letters. With a base of 60, the file part of 19 and a length of 259,
        // the rest is 180: 79 letters here and one level below, and 60 + 79 + 101 + 19 is 259
        // again. Two consecutive lengths get different remainders, so their directories do not
        // collide while both objects live.
        base += std::wstring(rest % (kLevel + 1), L'd');
        m_directories.push_back(base);
        for (std::size_t level = 0; level < rest / (kLevel + 1); ++level)
            m_directories.push_back(m_directories.back() + L"\\" + std::wstring(kLevel, L'd'));
        // Parents stand before their children in the list, as CreateDirectoryW creates the last
        // directory of a path only.
        for (const std::wstring& directory : m_directories)
            CreateDirectoryW(directory.c_str(), nullptr);
        m_file = m_directories.back() + file;
        EXPECT_EQ(length, m_file.size());
        // The source name is relative, so the tests must run with the library in the current
        // directory.
        EXPECT_TRUE(CopyFileW(L"LongPathModule.dll", m_file.c_str(), FALSE)) << GetLastError();
        m_module = LoadLibraryW(m_file.c_str());
        EXPECT_NE(nullptr, m_module) << GetLastError();
    }
    ModuleAtPath(const ModuleAtPath&) = delete;
    ModuleAtPath& operator=(const ModuleAtPath&) = delete;
    // The order matters: a loaded library's file cannot be deleted, and RemoveDirectoryW takes
    // empty directories only. So the library is freed first, then the file goes, then the
    // directories from the deepest up.
    ~ModuleAtPath() {
        if (m_module)
            FreeLibrary(m_module);
        DeleteFileW(m_file.c_str());
        for (auto directory = m_directories.rbegin(); directory != m_directories.rend();
             ++directory)
            RemoveDirectoryW(directory->c_str());
    }

    HINSTANCE Handle() const { return m_module; }
    // Each wide character is narrowed by itself, which gives the right text as long as the
    // temporary directory has a plain ASCII path.
    std::string Path() const { return std::string(m_file.begin(), m_file.end()); }

private:
    // Outermost first: the constructor creates them in this order and the destructor removes them
    // in reverse.
    std::vector<std::wstring> m_directories;
    std::wstring m_file;
    HMODULE m_module = nullptr;
};

using ComponentRegistryTest = RegistrySandboxTest;

TEST_F(ComponentRegistryTest, RegistrationWritesTheComponentKeyAndTheCategoryEntry) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst, "First Component"));

    // The friendly name is stored twice, as the default value of the component key and again as
    // that of the category entry; the file is stored in the component key.
    const std::string key = kComponentRoot + kFirstText;
    EXPECT_EQ("First Component", Text(key, nullptr));
    EXPECT_EQ(ModuleFileName(), Text(key, "File"));
    EXPECT_EQ("First Component", Text(kEncoders + "\\" + kFirstText, nullptr));
    EXPECT_EQ((std::vector<std::string>{kFirstText}), SubKeyNames(HKEY_LOCAL_MACHINE, kEncoders));
    const std::optional<StoredValue> file = ReadValue(HKEY_LOCAL_MACHINE, key, "File");
    ASSERT_TRUE(file);
    EXPECT_EQ(DWORD(REG_SZ), file->type);
    // The stored size includes the terminating null.
    EXPECT_EQ(ModuleFileName().size() + 1, file->bytes.size());
}

TEST_F(ComponentRegistryTest, RegisteringAgainUpdatesAndAddsCategories) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst, "Old Name"));
    // The second call touches the entry of its own category only. The encoder entry is a separate
    // copy of the name and keeps the old one, while the component key, which both calls share,
    // takes the new one.
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst, "New Name", "CATEGORY_Other"));
    EXPECT_EQ("New Name", Text(kComponentRoot + kFirstText, nullptr));
    EXPECT_EQ("Old Name", Text(kEncoders + "\\" + kFirstText, nullptr));
    EXPECT_EQ("New Name",
              Text(kComponentRoot + "Category\\CATEGORY_Other\\" + kFirstText, nullptr));
}

TEST_F(ComponentRegistryTest, RegistrationWithoutACategoryWritesNoEntry) {
    // A null category means none and is accepted, unlike an empty one, which is refused as an
    // invalid argument.
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst, "First", nullptr));
    EXPECT_EQ("First", Text(kComponentRoot + kFirstText, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kComponentRoot + "Category"));
}

TEST_F(ComponentRegistryTest, UnusableArgumentsAreRefusedBeforeAnythingIsWritten) {
    const std::string tooLong = LongCategory(VL_MAX_CATEGORY_NAME + 1);
    const struct {
        const char* what;
        HINSTANCE module;
        const char* name;
        const char* category;
        tagVLINTRFCRESULT result;
    } cases[] = {
        {"no module", nullptr, "Name", "CATEGORY_Encoder", VLINTRFC_ERR_INVALID_ARGUMENT},
        {"a handle naming no module", reinterpret_cast<HINSTANCE>(0x00010000), "Name",
         "CATEGORY_Encoder", VLINTRFC_ERR_INVALID_ARGUMENT},
        {"empty category", Module(), "Name", "", VLINTRFC_ERR_INVALID_ARGUMENT},
        {"category too long for a key path", Module(), "Name", tooLong.c_str(),
         VLINTRFC_ERR_INVALID_ARGUMENT},
        {"no friendly name", Module(), nullptr, "CATEGORY_Encoder", VLINTRFC_ERR_REGISTRY},
    };
    // The cases share one sandbox without cleaning up in between, since each must leave it empty:
    // even the "SOFTWARE" key may not have been created. That holds for the missing name too,
    // although it is reported as a registry error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result,
                  VLRegisterServer(c.module, kFirst, c.name, c.category, nullptr, nullptr));
        EXPECT_EQ("<missing>", DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
    }
    // Nothing is registered here, and unregistering an absent component is a registry error. The
    // other result therefore shows that the category is checked before any key is looked for.
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, VLUnregisterServer(kFirst, "", nullptr, nullptr));
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT,
              VLUnregisterServer(kFirst, tooLong.c_str(), nullptr, nullptr));
}

TEST_F(ComponentRegistryTest, OnlyAWholeModuleFileNameIsStored) {
    // 259 characters and the terminator make exactly MAX_PATH, 260. With one character more the
    // name is refused rather than stored cut short.
    const ModuleAtPath longest(259);
    ASSERT_EQ(VLINTRFC_OK,
              VLRegisterServer(longest.Handle(), kFirst, "First", nullptr, nullptr, nullptr));
    EXPECT_EQ(longest.Path(), Text(kComponentRoot + kFirstText, "File"));

    const ModuleAtPath tooLong(260);
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT,
              VLRegisterServer(tooLong.Handle(), kSecond, "Second", nullptr, nullptr, nullptr));
    // The refused component must not leave a key behind. Both registrations pass no category, as
    // otherwise "Category" would be listed as a second subkey.
    EXPECT_EQ((std::vector<std::string>{kFirstText}),
              SubKeyNames(HKEY_LOCAL_MACHINE, kComponentRoot));
}

// The longest category name passes the argument checks (on this platform the
// registry itself then refuses a path that long) and one more is refused.
TEST_F(ComponentRegistryTest, CategoryNamesAreLimitedToWhatAKeyPathHolds) {
    const std::string longest = LongCategory(VL_MAX_CATEGORY_NAME);
    unsigned long count = 0;
    // Only the argument check is pinned down here; whichever other result the registry leads to is
    // accepted.
    EXPECT_NE(VLINTRFC_ERR_INVALID_ARGUMENT, Register(kFirst, "First", longest.c_str()));
    // The component key is there even when the category entry could not be written: a registration
    // that fails at the entry does not take the key back. Unregistration below deletes it
    // likewise, whatever becomes of the entry.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kComponentRoot + kFirstText));
    EXPECT_NE(VLINTRFC_ERR_INVALID_ARGUMENT, VLEnumComponents(longest.c_str(), nullptr, &count));
    EXPECT_NE(VLINTRFC_ERR_INVALID_ARGUMENT,
              VLUnregisterServer(kFirst, longest.c_str(), nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kComponentRoot + kFirstText));
}

TEST_F(ComponentRegistryTest, DeniedWritesGiveAccessDeniedAndWriteNothing) {
    MachineWritesDenied denied(Module());
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, Register(kFirst));
    EXPECT_EQ("<missing>", DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

TEST_F(ComponentRegistryTest, DeniedUnregistrationGivesAccessDeniedAndDeletesNothing) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    const std::string before = DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
    // Set up only after the registration and the dump, since the registration would be refused as
    // well.
    MachineWritesDenied denied(Module());
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED,
              VLUnregisterServer(kFirst, "CATEGORY_Encoder", nullptr, nullptr));
    EXPECT_EQ(before, DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

TEST_F(ComponentRegistryTest, AComponentWithoutGuidTextTouchesNothing) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    const std::string before = DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE");
    GuidTextFails fails(Module());
    char buffer[128];
    unsigned long needed = kUntouched;
    // The first call would add a key and the second would delete one, which the dump afterwards
    // would show. The other two share one output, so a single check covers both.
    const std::function<tagVLINTRFCRESULT()> calls[] = {
        [] { return Register(kSecond); },
        [] { return VLUnregisterServer(kFirst, "CATEGORY_Encoder", nullptr, nullptr); },
        [&] { return VLGetComponentFriendlyName(kFirst, buffer, sizeof buffer, &needed); },
        [&] { return VLQueryRegistrySubKeyNameForComponent(kFirst, nullptr, 0, &needed); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(VLINTRFC_ERR_BAD_COMPONENT_ID, call());
    EXPECT_EQ(kUntouched, needed);
    EXPECT_EQ(before, DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

TEST_F(ComponentRegistryTest, UnregistrationDeletesTheComponentTreeAndItsEntry) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    ASSERT_EQ(VLINTRFC_OK, Register(kThird));
    const std::string key = kComponentRoot + kFirstText;
    ASSERT_EQ(VLINTRFC_OK,
              VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, key.c_str(), "Media Format", "mp3"));
    // With a subkey two levels down, the component key goes only if its whole tree is deleted;
    // RegDeleteKey alone refuses a key that has subkeys.
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, (key + "\\Object\\Deep").c_str()));

    EXPECT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, "CATEGORY_Encoder", nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
    EXPECT_EQ((std::vector<std::string>{kThirdText}), SubKeyNames(HKEY_LOCAL_MACHINE, kEncoders));

    EXPECT_EQ(VLINTRFC_OK, VLUnregisterServer(kThird, "CATEGORY_Encoder", nullptr, nullptr));
    // An existing key without content dumps as an empty text, an absent one as "<missing>".
    EXPECT_EQ("", DumpTree(HKEY_LOCAL_MACHINE, kEncoders)) << "the category key stays";
}

// A category entry whose component key is gone (an unregistration ended
// between its two deletions) is removed by the next one, which still reports
// the missing component.
TEST_F(ComponentRegistryTest, UnregisteringAComponentWhoseKeyIsGoneRemovesItsEntry) {
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
              VLUnregisterServer(kFirst, "CATEGORY_Encoder", nullptr, nullptr));
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    // Deletes the component key alone, which leaves the category entry orphaned.
    ASSERT_EQ(VLINTRFC_OK,
              VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, (kComponentRoot + kFirstText).c_str()));
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
              VLUnregisterServer(kFirst, "CATEGORY_Encoder", nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kEncoders + "\\" + kFirstText));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kEncoders)) << "the category key stays";
}

TEST_F(ComponentRegistryTest, UnregistrationWithoutACategoryKeepsTheEntry) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    EXPECT_EQ(VLINTRFC_OK, VLUnregisterServer(kFirst, nullptr, nullptr, nullptr));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kComponentRoot + kFirstText));
    // The entry now names a component that is gone; a later unregistration that names the category
    // removes it.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kEncoders + "\\" + kFirstText));
}

// For listings whose order the test leaves open.
bool Contains(const std::vector<GUID>& guids, const GUID& guid) {
    return std::any_of(guids.begin(), guids.end(),
                       [&](const GUID& g) { return IsEqualGUID(g, guid) != 0; });
}

TEST_F(ComponentRegistryTest, EnumerationOfOneRegisteredComponent) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    // Without an array the count is output only, so a meaningless start value must not matter.
    // With an array it is the capacity going in and the number stored coming out.
    unsigned long count = kUntouched;
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Encoder", nullptr, &count));
    EXPECT_EQ(1u, count);
    GUID guid{};
    count = 1;
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Encoder", &guid, &count));
    EXPECT_EQ(1u, count);
    EXPECT_TRUE(IsEqualGUID(kFirst, guid));
}

TEST_F(ComponentRegistryTest, EnumerationCountsAndFillsUpToTheCapacity) {
    for (const GUID& component : {kFirst, kSecond, kThird})
        ASSERT_EQ(VLINTRFC_OK, Register(component));
    unsigned long count = kUntouched;
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Encoder", nullptr, &count));
    EXPECT_EQ(3u, count);

    // No registered component has this value, so a slot still holding it was not written.
    const GUID marker = {
        0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    // Below, at and above the three entries. Capacity 2 stores two GUIDs, reports 2 and leaves the
    // third slot alone. Capacity 0 with an array reports 0, while a null array reports all three.
    // A short array still succeeds, so only the query without an array tells a caller the full
    // number.
    for (unsigned long capacity : {0ul, 1ul, 2ul, 3ul, 5ul}) {
        SCOPED_TRACE(capacity);
        std::vector<GUID> guids(6, marker);
        count = capacity;
        ASSERT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Encoder", guids.data(), &count));
        const unsigned long stored = std::min(capacity, 3ul);
        EXPECT_EQ(stored, count);
        for (unsigned long i = 0; i < stored; ++i)
            EXPECT_TRUE(Contains({kFirst, kSecond, kThird}, guids[i])) << i;
        EXPECT_TRUE(IsEqualGUID(marker, guids[stored])) << "written beyond what it reported";
    }
}

TEST_F(ComponentRegistryTest, EnumerationCountsEntriesThatAreNoGuidText) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    ASSERT_EQ(VLINTRFC_OK,
              VLAddRegistryKey(HKEY_LOCAL_MACHINE, (kEncoders + "\\NotAGuid").c_str()));
    std::vector<GUID> guids(2);
    unsigned long count = 2;
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Encoder", guids.data(), &count));
    // The unparsable entry takes a slot and comes out as the null GUID, so the filled count agrees
    // with what a size query gives.
    EXPECT_EQ(2u, count);
    EXPECT_TRUE(Contains(guids, kFirst));
    EXPECT_TRUE(Contains(guids, GUID{}));
}

TEST_F(ComponentRegistryTest, EnumerationParsesGuidTextsOnlyNeverProgramNames) {
    const struct {
        const char* what;
        std::string entry;
        GUID guid;
    } cases[] = {
        {"GUID text", kFirstText, kFirst},
        {"GUID text in lower case", "{8269aa62-4083-4039-a987-aafc46f51132}", kFirst},
        {"a registered program name", "Scripting.FileSystemObject", GUID{}},
        {"a program name in braces", "{Scripting.FileSystemObject}", GUID{}},
        {"no braces", kFirstText.substr(1, 36), GUID{}},
        {"a character too many", kFirstText + "x", GUID{}},
        {"a digit that is no hexadecimal digit", "{8269AA62-4083-4039-A987-AAFC46F5113G}", GUID{}},
        {"a separator out of place", "{8269AA6-24083-4039-A987-AAFC46F51132}", GUID{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Writing the default value creates the entry. CLSIDFromString also accepts program names
        // and looks them up in the registry, so an entry such as "Scripting.FileSystemObject"
        // could otherwise yield the class of that program.
        WriteValue(HKEY_LOCAL_MACHINE, kEncoders + "\\" + c.entry, nullptr, REG_SZ, "n", 2);
        const std::string before = SnapshotTree(Machine(), "");
        // Differs from the null GUID, so a rejected entry must have been stored as null and not
        // merely skipped.
        const GUID marker = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF}};
        GUID guid = marker;
        unsigned long count = 1;
        EXPECT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Encoder", &guid, &count));
        EXPECT_EQ(1u, count);
        EXPECT_TRUE(IsEqualGUID(c.guid, guid));
        EXPECT_EQ(before, SnapshotTree(Machine(), ""));
        // Each case needs its entry to be the only one, as the array has room for a single GUID.
        EXPECT_EQ(ERROR_SUCCESS,
                  RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kEncoders + "\\" + c.entry).c_str()));
    }
}

// What the COM runtime's class-identifier conversion answers for an entry.
HRESULT s_parseResult = S_OK;
// Writes a GUID even when the result is a failure, so the caller has to go by the result and not
// by what it finds in the output.
HRESULT WINAPI ParseAsSecond(LPCOLESTR, LPCLSID clsid) {
    *clsid = kSecond;
    return s_parseResult;
}

TEST_F(ComponentRegistryTest, EnumerationParsesEntryNamesWithTheComRuntime) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    // The entry is named by kFirst, so getting kSecond back proves that the name went through this
    // function.
    ImportPatch patch(Module(), "ole32.dll", "CLSIDFromString",
                      reinterpret_cast<void*>(&ParseAsSecond));
    const struct {
        HRESULT parsed;
        GUID stored;
    } cases[] = {{S_OK, kSecond}, {CO_E_CLASSSTRING, GUID{}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parsed);
        s_parseResult = c.parsed;
        // Neither of the expected values, so an untouched slot would fail the comparison.
        GUID guid = kThird;
        unsigned long count = 1;
        EXPECT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Encoder", &guid, &count));
        EXPECT_EQ(1u, count);
        EXPECT_TRUE(IsEqualGUID(c.stored, guid));
    }
}

TEST_F(ComponentRegistryTest, EnumerationDoesNotReadTheCategoryKeysClassText) {
    // Far longer than a class text usually is: a query that asked for the class with a smaller
    // buffer would fail with ERROR_MORE_DATA.
    const std::string keyClass(2000, 'k');
    HKEY key = nullptr;
    // Has to come before the registrations: the class is set only when a key is created, and
    // registering afterwards just opens the existing key.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEncoders.c_str(), 0,
                              const_cast<char*>(keyClass.c_str()), REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    ASSERT_EQ(VLINTRFC_OK, Register(kSecond));
    const std::string before = SnapshotTree(Machine(), "");

    unsigned long count = kUntouched;
    EXPECT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Encoder", nullptr, &count));
    EXPECT_EQ(2u, count);
    std::vector<GUID> guids(2);
    count = 2;
    EXPECT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Encoder", guids.data(), &count));
    EXPECT_EQ(2u, count);
    EXPECT_TRUE(Contains(guids, kFirst));
    EXPECT_TRUE(Contains(guids, kSecond));
    EXPECT_EQ(before, SnapshotTree(Machine(), ""));
}

TEST_F(ComponentRegistryTest, EnumerationFailures) {
    unsigned long count = kUntouched;
    GUID guid{};
    const std::string tooLong = LongCategory(VL_MAX_CATEGORY_NAME + 1);
    EXPECT_EQ(VLINTRFC_ERR_NOT_FOUND, VLEnumComponents("CATEGORY_Never", nullptr, &count));
    EXPECT_EQ(VLINTRFC_ERR_NOT_FOUND, VLEnumComponents("CATEGORY_Never", &guid, &count));
    // An unknown category leaves the count alone, with an array or without; checked before the
    // calls with invalid arguments follow.
    EXPECT_EQ(kUntouched, count);
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, VLEnumComponents(nullptr, nullptr, &count));
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, VLEnumComponents("", nullptr, &count));
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, VLEnumComponents(tooLong.c_str(), nullptr, &count));
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT,
              VLEnumComponents("CATEGORY_Encoder", nullptr, nullptr));
}

TEST_F(ComponentRegistryTest, FriendlyNameSizes) {
    // Ten characters, stored as 11 bytes with the terminator. A query or a buffer of 10 is
    // answered with 12, one more than stored, yet a buffer of 11 is enough. Success with a buffer
    // leaves the needed size unwritten.
    ASSERT_EQ(VLINTRFC_OK, Register(kThird, "Ten chars!"));
    const struct {
        const char* what;
        const GUID* component;
        bool withBuffer;
        unsigned long capacity;
        tagVLINTRFCRESULT result;
        unsigned long needed;
    } cases[] = {
        {"size query", &kThird, false, 0, VLINTRFC_OK, 12},
        {"stored size", &kThird, true, 11, VLINTRFC_OK, kUntouched},
        {"too small", &kThird, true, 10, VLINTRFC_ERR_BUFFER_TOO_SMALL, 12},
        {"unregistered", &kFirst, true, 64, VLINTRFC_ERR_NOT_FOUND, kUntouched},
        {"unregistered size query", &kFirst, false, 0, VLINTRFC_ERR_NOT_FOUND, kUntouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Larger than any capacity below 64 that the cases announce; the call is told the
        // capacity, not this size.
        char buffer[64] = {};
        unsigned long needed = kUntouched;
        EXPECT_EQ(c.result,
                  VLGetComponentFriendlyName(*c.component, c.withBuffer ? buffer : nullptr,
                                             c.capacity, &needed));
        EXPECT_EQ(c.needed, needed);
        if (c.result == VLINTRFC_OK && c.withBuffer) {
            EXPECT_STREQ("Ten chars!", buffer);
        }
    }
}

TEST_F(ComponentRegistryTest, FriendlyNameOfAKeyNamedInLowerCase) {
    // Key names are compared without regard to case, so the upper-case text made from the GUID
    // finds this key. The null size pointer below is accepted too.
    ASSERT_EQ(VLINTRFC_OK, VLSetRegistryStringValueData(
                               HKEY_LOCAL_MACHINE,
                               (kComponentRoot + "{10f42382-9799-449b-8d98-492087050256}").c_str(),
                               nullptr, "Wave"));
    char buffer[16];
    EXPECT_EQ(VLINTRFC_OK, VLGetComponentFriendlyName(kThird, buffer, sizeof buffer, nullptr));
    EXPECT_STREQ("Wave", buffer);
}

TEST_F(ComponentRegistryTest, SubKeyNameIsTheSameRegisteredOrNot) {
    ASSERT_EQ(VLINTRFC_OK, Register(kFirst));
    const std::string expected = kComponentRoot + kFirstText;
    // The name is composed from the GUID without looking for the key, so an unregistered component
    // gets the same size. Here the size is exact, text plus terminator.
    for (const GUID* component : {&kFirst, &kSecond}) {
        unsigned long needed = kUntouched;
        ASSERT_EQ(VLINTRFC_OK,
                  VLQueryRegistrySubKeyNameForComponent(*component, nullptr, 0, &needed));
        EXPECT_EQ(expected.size() + 1, needed);
    }
    // One character more than the name and its terminator need; the fill shows whether a call
    // writes too early or too far.
    std::vector<char> buffer(expected.size() + 2, 'x');
    unsigned long needed = kUntouched;
    // One character short: the needed size is reported and nothing is copied, not even a part of
    // the name.
    EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL, VLQueryRegistrySubKeyNameForComponent(
                                                 kFirst, buffer.data(), expected.size(), &needed));
    EXPECT_EQ(expected.size() + 1, needed);
    EXPECT_EQ('x', buffer[0]);
    needed = kUntouched;
    EXPECT_EQ(VLINTRFC_OK, VLQueryRegistrySubKeyNameForComponent(kFirst, buffer.data(),
                                                                 expected.size() + 1, &needed));
    EXPECT_EQ(expected, buffer.data());
    EXPECT_EQ(kUntouched, needed);
    EXPECT_EQ('x', buffer[expected.size() + 1]);
}

// Another process registering components in the middle of a listing, made
// from inside the module's subkey enumeration: just before a walk reads its
// second entry, an entry that sorts before every other is added, so that the
// walk reads its first entry again. Up to `walks` walks are disturbed so.
struct CategoryChange {
    // The real function, to which the hook passes every call on.
    decltype(&RegEnumKeyExA) enumerate = nullptr;
    // The limit on disturbed walks; the next field counts those disturbed so far.
    int walks = 0;
    int disturbed = 0;
};
CategoryChange s_categoryChange;

LONG WINAPI EnumerateWhileRegistering(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                                      LPDWORD reserved, LPSTR className, LPDWORD classSize,
                                      PFILETIME written) {
    // Index 1 is read once in a walk, so each walk is disturbed at most once.
    if (index == 1 && s_categoryChange.disturbed < s_categoryChange.walks) {
        GUID early = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        // Counts down from walk to walk, 7, 6 and so on to 1 for seven walks, so each new entry
        // sorts before the earlier ones and before the three components. The entry read at index 0
        // moves to index 1 and is about to be read twice.
        early.Data1 =
            static_cast<unsigned long>(s_categoryChange.walks - s_categoryChange.disturbed);
        ++s_categoryChange.disturbed;
        Register(early);
    }
    return s_categoryChange.enumerate(key, index, name, nameSize, reserved, className, classSize,
                                      written);
}

TEST_F(ComponentRegistryTest, AListingDuringWhichTheCategoryChangedIsMadeAgainAFewTimes) {
    const struct {
        const char* what;
        int changedWalks;
        tagVLINTRFCRESULT result;
    } cases[] = {
        {"changed during the first walk", 1, VLINTRFC_OK},
        {"changed during seven walks", 7, VLINTRFC_OK},
        {"changed during every walk", 1000, VLINTRFC_ERR_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the early entries that the previous case added, so every case starts from the same
        // three.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEncoders.c_str());
        for (const GUID& component : {kFirst, kSecond, kThird})
            ASSERT_EQ(VLINTRFC_OK, Register(component));
        // Room for far more than the three entries and those added during the walks, so the
        // capacity never cuts a listing short.
        GUID found[2000];
        unsigned long count = 2000;
        {
            const ImportPatch patch(Module(), "advapi32.dll", "RegEnumKeyExA",
                                    reinterpret_cast<void*>(&EnumerateWhileRegistering));
            // Starts the count at 0 for this case and must be set before the listing, as the hook
            // calls through the stored pointer.
            s_categoryChange =
                CategoryChange{patch.Original<decltype(&RegEnumKeyExA)>(), c.changedWalks, 0};
            EXPECT_EQ(c.result, VLEnumComponents("CATEGORY_Encoder", found, &count));
        }
        // A listing is tried eight times at most. After seven disturbed walks the eighth is quiet
        // and succeeds; with a change in every walk the eighth is disturbed too and the call gives
        // up with "not found".
        EXPECT_EQ(std::min(c.changedWalks, 8), s_categoryChange.disturbed) << "walks disturbed";
        if (c.result != VLINTRFC_OK)
            continue;
        const std::vector<std::string> entries = SubKeyNames(HKEY_LOCAL_MACHINE, kEncoders);
        // The added entries count as well: four after one disturbed walk, ten after seven. A
        // repeated or lost entry would change the number, and the loop below relies on the two
        // being equal.
        ASSERT_EQ(entries.size(), count) << "every entry once";
        for (unsigned long index = 0; index < count; ++index) {
            GUID expected;
            const std::wstring text(entries[index].begin(), entries[index].end());
            CLSIDFromString(text.c_str(), &expected);
            // Both lists come in the registry's own order, so they can be compared index by index.
            EXPECT_TRUE(IsEqualGUID(expected, found[index])) << entries[index];
        }
    }
}

} // namespace
} // namespace velora::test
