// The exported registry helpers under paths and names that a careless caller
// or another program may pass: each case checks its result and that nothing
// outside the key it names has changed, to the byte. Each test runs in its own
// sandbox; HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE name its scratch keys.
#include "velora/VLServices.h"

#include "ImportPatch.h"
#include "Owner.h"
#include "RegistryContents.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velora::test {
namespace {

// Feeds awkwardly spelled paths, over-long paths and names, and a failing key open to the exported
// copy, delete, read and write helpers. Most tests walk a table of cases: Whole dumps both scratch
// roots, the helper runs, its result is compared, and a second dump must equal the first. Where a
// case succeeds in copying or deleting a tree, the test first undoes that change, so the same
// comparison serves refusals and successes alike. Keys are planted and inspected through the
// sandbox's own handles, while the helpers mostly get the predefined roots. This number pre-fills
// size outputs, so a write to them shows.
constexpr unsigned long kUntouched = 0xDEADBEEF;

// GetModuleHandleA takes no reference on the module, so the handle must not be freed.
HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// A key the test holds open, for use as a handle root.
class OpenedKey : public UniqueKey {
public:
    // A failure here is only recorded, because the fatal ASSERT macros cannot be used in a
    // constructor. The test then goes on with whatever handle the base class holds.
    OpenedKey(HKEY root, const char* path) {
        EXPECT_EQ(ERROR_SUCCESS, Create(root, path, KEY_ALL_ACCESS)) << path;
    }
};

// The size counts the terminator, which c_str() guarantees: "abc" is written from 4 bytes.
void SetText(HKEY root, const char* path, const char* name, const std::string& text) {
    WriteValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// "abc" in UTF-16, stored without its terminator.
void SetUnterminatedText(HKEY root, const std::wstring& path, const wchar_t* name) {
    // Three units make 6 bytes, and the literal's own terminator is left out. The dump shows them
    // as 610062006300, with no 0000 at the end.
    WriteExactValue(root, path, name, REG_SZ, L"abc", 3 * sizeof(wchar_t));
}

// Adds one dump of both roots to the sandbox fixture, so a single string comparison notices a
// change under either of them.
class HostileRegistryTest : public RegistrySandboxTest {
protected:
    // Both scratch roots, exactly as stored.
    std::string Whole() const {
        // The two labels keep the roots apart: a key that moved from one root to the other would
        // still alter the text.
        return "HKCU\n" + SnapshotTree(User(), "") + "HKLM\n" + SnapshotTree(Machine(), "");
    }
};

// --- VLCopyRegistryKey -----------------------------------------------------

TEST_F(HostileRegistryTest, CopyJudgesNestingOnTheKeysNotOnTheirSpelling) {
    // The source gets a terminated text, an unterminated one and a subkey, so a copy that repairs
    // data or stops at the first level differs from it. "W\Other" is a neighbour that must stay as
    // it is.
    SetText(User(), "W\\C", "Text", "abc");
    SetUnterminatedText(User(), L"W\\C", L"Raw");
    SetText(User(), "W\\C\\Sub", "Deep", "d");
    SetText(User(), "W\\Other", "Kept", "k");
    SetText(Machine(), "M\\Tree", "Value", "v");
    // These handles give second names to keys that the cases also reach by path from a predefined
    // root. The empty path of the third one stands for the machine root itself.
    const OpenedKey parent(User(), "W");
    const OpenedKey source(User(), "W\\C");
    const OpenedKey machine(Machine(), "");
    // One dump serves all the cases, since each of them must leave the source as it was.
    const std::string sourceTree = SnapshotTree(User(), "W\\C");

    // Three outcomes are expected. A target below the source is refused, a target that is the
    // source succeeds without a change, and any other target receives a copy. "W\CIn" begins with
    // the text "W\C" but is a sibling, so a plain prefix comparison would wrongly refuse it;
    // "w\c\In" is below the source, though a case-sensitive comparison would miss that.
    const struct {
        const char* what;
        HKEY sourceRoot;
        const char* sourcePath;
        HKEY targetRoot;
        const char* targetPath;
        tagVLINTRFCRESULT result;
        HKEY copyBase; // where a copy lands, as the test sees it; null for none
        const char* copyPath;
    } cases[] = {
        {"doubled separator", HKEY_CURRENT_USER, "W\\\\C", HKEY_CURRENT_USER, "W\\C\\In",
         VLINTRFC_ERR_REGISTRY, nullptr, nullptr},
        {"letter case", HKEY_CURRENT_USER, "W\\C", HKEY_CURRENT_USER, "w\\c\\In",
         VLINTRFC_ERR_REGISTRY, nullptr, nullptr},
        {"trailing separators", HKEY_CURRENT_USER, "W\\C\\", HKEY_CURRENT_USER, "W\\C\\In\\\\",
         VLINTRFC_ERR_REGISTRY, nullptr, nullptr},
        {"below an existing subkey", HKEY_CURRENT_USER, "W\\C", HKEY_CURRENT_USER, "W\\C\\Sub\\In",
         VLINTRFC_ERR_REGISTRY, nullptr, nullptr},
        {"target root a handle on the parent", HKEY_CURRENT_USER, "W\\C", parent.Get(), "C\\In",
         VLINTRFC_ERR_REGISTRY, nullptr, nullptr},
        {"handle root, null source path", source.Get(), nullptr, source.Get(), "In",
         VLINTRFC_ERR_REGISTRY, nullptr, nullptr},
        {"handle source, predefined target", source.Get(), nullptr, HKEY_CURRENT_USER, "W\\C\\In",
         VLINTRFC_ERR_REGISTRY, nullptr, nullptr},
        {"missing source, target below its path", HKEY_CURRENT_USER, "W\\Missing",
         HKEY_CURRENT_USER, "W\\Missing\\In", VLINTRFC_ERR_REGISTRY, nullptr, nullptr},
        {"machine root and a handle on it", HKEY_LOCAL_MACHINE, "M\\Tree", machine.Get(),
         "m\\tree\\In", VLINTRFC_ERR_REGISTRY, nullptr, nullptr},
        {"same key, other case and a trailing separator", HKEY_CURRENT_USER, "W\\C",
         HKEY_CURRENT_USER, "w\\c\\", VLINTRFC_OK, nullptr, nullptr},
        {"same key through a handle", parent.Get(), "C", HKEY_CURRENT_USER, "W\\C", VLINTRFC_OK,
         nullptr, nullptr},
        {"same key, both paths null", source.Get(), nullptr, source.Get(), nullptr, VLINTRFC_OK,
         nullptr, nullptr},
        {"sibling named with the source's name", HKEY_CURRENT_USER, "W\\C", HKEY_CURRENT_USER,
         "W\\CIn", VLINTRFC_OK, User(), "W\\CIn"},
        {"sibling through a handle", parent.Get(), "C", parent.Get(), "Copy", VLINTRFC_OK, User(),
         "W\\Copy"},
        {"handle source into another root", source.Get(), nullptr, HKEY_LOCAL_MACHINE, "M\\Copy",
         VLINTRFC_OK, Machine(), "M\\Copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Whole();
        // The helper takes both roots first and then both paths, while the table keeps each root
        // beside its path.
        EXPECT_EQ(c.result,
                  VLCopyRegistryKey(c.sourceRoot, c.targetRoot, c.sourcePath, c.targetPath));
        // A copy that landed is compared with the source and then removed, key included, so that
        // the last check can ask for the state before the call. Without a copy path, even a
        // successful call must have changed nothing; for the missing source this also shows that
        // no target key was created.
        if (c.copyPath) {
            EXPECT_EQ(sourceTree, SnapshotTree(c.copyBase, c.copyPath));
            EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(c.copyBase, c.copyPath));
        }
        EXPECT_EQ(before, Whole());
    }
}

// A chain "Deep\D\D..." of `levels` keys, the key "Deep" included.
void BuildChain(HKEY root, unsigned levels) {
    // Each key is created relative to its parent's handle, so no long path is needed and only the
    // newest key stays open. With 3 levels the loop runs twice and leaves "Deep\D\D". The failing
    // assertions return from this function only; the calling test carries on.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, L"Deep", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    for (unsigned level = 1; level < levels; ++level) {
        HKEY child = nullptr;
        const LONG code = RegCreateKeyExW(key, L"D", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_ALL_ACCESS, nullptr, &child, nullptr);
        // The parent is closed before the result is checked, so a failed creation does not leak
        // it.
        RegCloseKey(key);
        ASSERT_EQ(ERROR_SUCCESS, code) << level;
        key = child;
    }
    RegCloseKey(key);
}

// The number of keys along the chain root\path\D\D...
unsigned ChainLevels(HKEY root, const char* path) {
    // Opens one "D" after another until none is found; "Copy\D\D" gives 3, and a path that cannot
    // be opened gives 0.
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    unsigned levels = 1;
    // The condition opens the child, the body drops the parent, and only then is the level
    // counted. When the open fails, key still holds the deepest key, which is closed after the
    // loop.
    for (HKEY child = nullptr; RegOpenKeyExW(key, L"D", 0, KEY_READ, &child) == ERROR_SUCCESS;
         ++levels) {
        RegCloseKey(key);
        key = child;
    }
    RegCloseKey(key);
    return levels;
}

// A chain of 512 keys is copied whole. One of 513 is reported as a failure, yet its first 512 keys
// remain in the target: the copy is not rolled back, and the caller is left with a partial tree.
TEST_F(HostileRegistryTest, CopyStopsAtTheRegistrysNestingLimit) {
    SetText(User(), "Other", "Kept", "k");
    const struct {
        unsigned levels;
        tagVLINTRFCRESULT result;
        unsigned copied;
    } cases[] = {{512, VLINTRFC_OK, 512}, {513, VLINTRFC_ERR_REGISTRY, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        BuildChain(User(), c.levels);
        // The dump is taken with the source chain in place, so the copy, partial or whole, has to
        // go before the comparison and "Deep" only after it.
        const std::string before = Whole();
        EXPECT_EQ(c.result,
                  VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_CURRENT_USER, "Deep", "Copy"));
        EXPECT_EQ(c.copied, ChainLevels(User(), "Copy"));
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(User(), "Copy"));
        EXPECT_EQ(before, Whole());
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(User(), "Deep"));
    }
}

// The data here is malformed or outside the ANSI range on purpose. A copy that converted names,
// completed terminators or rounded sizes would change at least one line of the expected dump.
TEST_F(HostileRegistryTest, CopyMovesNamesAndBytesExactly) {
    SetUnterminatedText(User(), L"Exact", L"Raw");
    // Five bytes cannot be a whole number of two-byte units, so this text ends in half a
    // character.
    const unsigned char odd[] = {'a', 0, 'b', 0, 'c'};
    WriteExactValue(User(), L"Exact", L"Odd", REG_SZ, odd, sizeof odd);
    // The 6 bytes hold 'a', a zero and 'b', without the two terminators that a list of strings
    // normally ends with.
    WriteExactValue(User(), L"Exact", L"Multi", REG_MULTI_SZ, L"a\0b", 3 * sizeof(wchar_t));
    // Five letters and the terminator make 6 units, or 12 bytes.
    WriteExactValue(User(), L"Exact", L"Значение", REG_SZ, L"текст", 6 * sizeof(wchar_t));
    const unsigned char binary[] = {1, 2, 3};
    WriteExactValue(User(), L"Exact\\Ключ", L"值", REG_BINARY, binary, sizeof binary);
    // The null name addresses the key's default value, which the dump lists under an empty name.
    SetUnterminatedText(User(), L"Exact\\键\\Глубже", nullptr);
    SetText(User(), "Other", "Kept", "k");

    // Values come before subkeys, and each level is indented by two spaces. The bytes are in
    // stored order, low byte first, so U+0442 reads 4204.
    const std::string exact = "value \"Multi\" type 7 610000006200\n"
                              "value \"Odd\" type 1 6100620063\n"
                              "value \"Raw\" type 1 610062006300\n"
                              "value \"Значение\" type 1 420435043a04410442040000\n"
                              "key Ключ\n"
                              "  value \"值\" type 3 010203\n"
                              "key 键\n"
                              "  key Глубже\n"
                              "    value \"\" type 1 610062006300\n";
    // The source is checked first, so that a later mismatch can only come from the copying.
    ASSERT_EQ(exact, SnapshotTree(User(), "Exact"));

    const struct {
        const char* what;
        HKEY targetRoot;
        const char* targetPath;
        HKEY copyBase;
        const char* copyPath; // null: the copy is the source itself
    } cases[] = {
        {"into another key", HKEY_CURRENT_USER, "Copy", User(), "Copy"},
        {"into another root", HKEY_LOCAL_MACHINE, "Copy", Machine(), "Copy"},
        {"onto itself", HKEY_CURRENT_USER, "exact", User(), nullptr},
    };
    // The last case names the source in another letter case. It leaves no second tree to compare
    // or delete, so the source itself is read again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Whole();
        EXPECT_EQ(VLINTRFC_OK,
                  VLCopyRegistryKey(HKEY_CURRENT_USER, c.targetRoot, "Exact", c.targetPath));
        EXPECT_EQ(exact, SnapshotTree(c.copyBase, c.copyPath ? c.copyPath : "Exact"));
        if (c.copyPath) {
            EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(c.copyBase, c.copyPath));
        }
        EXPECT_EQ(before, Whole());
    }
}

// --- VLDeleteRegistryKey ---------------------------------------------------

// HKEY_CLASSES_ROOT redirected to the sandbox's "Software\Classes" below the
// machine key for the scope of the object; the test stops unless the
// redirection is shown to hold, so that the real classes root is never at
// risk.
class ClassesRootInSandbox {
public:
    // The key is opened in the initializer list because the override in the body needs its handle.
    explicit ClassesRootInSandbox(HKEY machine) : m_classes(machine, "Software\\Classes") {
        m_overridden = RegOverridePredefKey(HKEY_CLASSES_ROOT, m_classes.Get()) == ERROR_SUCCESS;
    }
    // The destructor of a copy would end the redirection while the first object still relies on
    // it.
    ClassesRootInSandbox(const ClassesRootInSandbox&) = delete;
    ClassesRootInSandbox& operator=(const ClassesRootInSandbox&) = delete;
    // Passing null gives the predefined key its normal meaning back. This happens while m_classes
    // is still open, since members are destroyed after the destructor's body.
    ~ClassesRootInSandbox() {
        if (m_overridden)
            RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    }

    // Whether a key created through HKEY_CLASSES_ROOT lands in the sandbox.
    bool Holds() const {
        // The probe is created through the predefined root but looked up through the sandbox
        // handle, so finding it proves that both lead to the same key. A successful override call
        // alone is not taken as proof.
        HKEY probe = nullptr;
        if (!m_overridden || RegCreateKeyExA(HKEY_CLASSES_ROOT, "VeloraSandboxProbe", 0, nullptr,
                                             REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &probe,
                                             nullptr) != ERROR_SUCCESS)
            return false;
        RegCloseKey(probe);
        const bool inSandbox = KeyExists(m_classes.Get(), "VeloraSandboxProbe");
        // The classes key lies below the machine root, so a probe left behind would show up in
        // later dumps.
        RegDeleteKeyA(m_classes.Get(), "VeloraSandboxProbe");
        return inSandbox;
    }
    // The handle is lent: it stays owned by this object and is valid only as long as the object
    // lives.
    HKEY Key() const { return m_classes.Get(); }

private:
    OpenedKey m_classes;
    bool m_overridden = false;
};

// The tree that each delete case may remove, and its neighbour.
void BuildKept(HKEY base) {
    // A value and a subkey with its own value make the tree deep enough that its removal has to be
    // recursive. The delete test calls this again to restore a removed tree, which works only
    // because the names and data are the same each time.
    SetText(base, "Kept", "Value", "v");
    SetText(base, "Kept\\Child", "Deep", "d");
}

TEST_F(HostileRegistryTest, DeleteRefusesPathsThatNameTheRoot) {
    // This object must outlive the whole table, as its destructor ends the redirection that the
    // HKEY_CLASSES_ROOT cases depend on.
    const ClassesRootInSandbox classes(Machine());
    ASSERT_TRUE(classes.Holds()) << "HKEY_CLASSES_ROOT is not redirected into the sandbox";
    const OpenedKey handle(User(), "Handle");
    // The handle's key lies below the user root and the classes key below the machine root, so
    // Whole covers all four bases. "Other" would vanish along with "Kept" if a call emptied its
    // root.
    for (HKEY base : {User(), handle.Get(), classes.Key(), Machine()}) {
        BuildKept(base);
        SetText(base, "Other", "Kept", "k");
    }

    // A null path, an empty one and one made only of separators leave no key name, so they must be
    // refused for each kind of root. The last four cases show that the refusal goes no further: a
    // trailing separator or another letter case still deletes the named key.
    const struct {
        const char* what;
        HKEY root;
        const char* path;
        tagVLINTRFCRESULT result;
        HKEY deletedFrom; // the base whose "Kept" goes, or null
    } cases[] = {
        {"null path", HKEY_CURRENT_USER, nullptr, VLINTRFC_ERR_REGISTRY, nullptr},
        {"empty path", HKEY_CURRENT_USER, "", VLINTRFC_ERR_REGISTRY, nullptr},
        {"one separator", HKEY_CURRENT_USER, "\\", VLINTRFC_ERR_REGISTRY, nullptr},
        {"two separators", HKEY_CURRENT_USER, "\\\\", VLINTRFC_ERR_REGISTRY, nullptr},
        {"three separators", HKEY_CURRENT_USER, "\\\\\\", VLINTRFC_ERR_REGISTRY, nullptr},
        {"machine root, one separator", HKEY_LOCAL_MACHINE, "\\", VLINTRFC_ERR_REGISTRY, nullptr},
        {"classes root, null path", HKEY_CLASSES_ROOT, nullptr, VLINTRFC_ERR_REGISTRY, nullptr},
        {"classes root, empty path", HKEY_CLASSES_ROOT, "", VLINTRFC_ERR_REGISTRY, nullptr},
        {"classes root, one separator", HKEY_CLASSES_ROOT, "\\", VLINTRFC_ERR_REGISTRY, nullptr},
        {"classes root, two separators", HKEY_CLASSES_ROOT, "\\\\", VLINTRFC_ERR_REGISTRY, nullptr},
        {"handle root, null path", handle.Get(), nullptr, VLINTRFC_ERR_REGISTRY, nullptr},
        {"handle root, empty path", handle.Get(), "", VLINTRFC_ERR_REGISTRY, nullptr},
        {"handle root, one separator", handle.Get(), "\\", VLINTRFC_ERR_REGISTRY, nullptr},
        {"handle root, two separators", handle.Get(), "\\\\", VLINTRFC_ERR_REGISTRY, nullptr},
        {"a key with a trailing separator", HKEY_CURRENT_USER, "Kept\\", VLINTRFC_OK, User()},
        {"a key in other letter case", HKEY_CURRENT_USER, "kEPT", VLINTRFC_OK, User()},
        {"a key of the handle root", handle.Get(), "Kept", VLINTRFC_OK, handle.Get()},
        {"a key of the classes root", HKEY_CLASSES_ROOT, "Kept", VLINTRFC_OK, classes.Key()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Whole();
        EXPECT_EQ(c.result, VLDeleteRegistryKey(c.root, c.path));
        // The deleted tree is confirmed gone and then rebuilt, so the dump equals the earlier one
        // only if nothing else was removed.
        if (c.deletedFrom) {
            EXPECT_FALSE(KeyExists(c.deletedFrom, "Kept"));
            BuildKept(c.deletedFrom);
        }
        EXPECT_EQ(before, Whole()) << "more than the named key changed";
    }
}

// --- VLGetRegistryStringValueData --------------------------------------------

// A key path of `length` characters, in components that a key name can hold.
std::string LongPath(std::size_t length) {
    // Each 101st character is a separator, which keeps components at about 100 characters, well
    // under the 255 that a key name may have. A length of 200 gives 100 letters, a separator and
    // 99 letters.
    std::string path;
    while (path.size() < length)
        path += (path.size() % 101 == 100) ? '\\' : 'p';
    // A length such as 101 would end in a separator, which is replaced by a letter to keep the
    // length exact. The length must be at least 1, as back() needs a character.
    if (path.back() == '\\')
        path.back() = 'p';
    return path;
}

// A missing key has to give the registry error whatever the length of its path. A "too small"
// answer would send the caller off to enlarge a buffer that was not the problem.
TEST_F(HostileRegistryTest, KeyPathFailuresOfATextReadAreNeverATooSmallBuffer) {
    const std::string existing = LongPath(200);
    SetText(HKEY_CURRENT_USER, existing.c_str(), "Name", "abc");
    // The needed size is written only by the successful size query, which is expected to answer 5
    // for "abc", one more than its 4 bytes with the terminator.
    const struct {
        const char* what;
        std::string path;
        bool withBuffer;
        tagVLINTRFCRESULT result;
        unsigned long needed;
    } cases[] = {
        {"existing 200-character path", existing, true, VLINTRFC_OK, kUntouched},
        {"existing 200-character path, size query", existing, false, VLINTRFC_OK, 5},
        {"missing 259-character path", LongPath(259), true, VLINTRFC_ERR_REGISTRY, kUntouched},
        {"missing 260-character path", LongPath(260), true, VLINTRFC_ERR_REGISTRY, kUntouched},
        {"missing 261-character path", LongPath(261), true, VLINTRFC_ERR_REGISTRY, kUntouched},
        {"missing 300-character path", LongPath(300), true, VLINTRFC_ERR_REGISTRY, kUntouched},
        {"missing 300-character path, size query", LongPath(300), false, VLINTRFC_ERR_REGISTRY,
         kUntouched},
        {"missing 1023-character path", LongPath(1023), true, VLINTRFC_ERR_REGISTRY, kUntouched},
        {"missing 5000-character path", LongPath(5000), true, VLINTRFC_ERR_REGISTRY, kUntouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Whole();
        char buffer[16] = "untouched";
        unsigned long needed = kUntouched;
        EXPECT_EQ(c.result, VLGetRegistryStringValueData(HKEY_CURRENT_USER, c.path.c_str(), "Name",
                                                         c.withBuffer ? buffer : nullptr,
                                                         sizeof buffer, &needed));
        EXPECT_EQ(c.needed, needed);
        // The condition covers both parts, so "abc" is expected only from a successful read that
        // was given the buffer. The size query must leave it alone too.
        EXPECT_STREQ(c.result == VLINTRFC_OK && c.withBuffer ? "abc" : "untouched", buffer);
        EXPECT_EQ(before, Whole());
    }
}

// A plain function put in place of a system call cannot capture anything, so the test hands it the
// code through this variable.
LONG s_openCode = ERROR_SUCCESS;

// The result handle is cleared, so the caller has nothing to use or close after the failure.
LONG WINAPI OpenKeyFails(HKEY, LPCSTR, DWORD, REGSAM, PHKEY result) {
    *result = nullptr;
    return s_openCode;
}

TEST_F(HostileRegistryTest, AKeyOpenReportingMoreDataIsARegistryFailure) {
    // The value is written before the patch goes in, so the setup does not meet the failing open.
    SetText(User(), "Key", "Name", "abc");
    ImportPatch patch(Module(), "advapi32.dll", "RegOpenKeyExA",
                      reinterpret_cast<void*>(&OpenKeyFails));
    // ERROR_MORE_DATA from a value read would mean a short buffer, but from a key open it must
    // become a plain registry error. Access denied keeps a result of its own.
    const struct {
        LONG systemCode;
        tagVLINTRFCRESULT result;
    } cases[] = {{ERROR_MORE_DATA, VLINTRFC_ERR_REGISTRY},
                 {ERROR_ACCESS_DENIED, VLINTRFC_ERR_ACCESS_DENIED},
                 {ERROR_FILE_NOT_FOUND, VLINTRFC_ERR_REGISTRY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemCode);
        s_openCode = c.systemCode;
        for (bool withBuffer : {true, false}) {
            char buffer[16];
            unsigned long needed = kUntouched;
            EXPECT_EQ(c.result, VLGetRegistryStringValueData(HKEY_CURRENT_USER, "Key", "Name",
                                                             withBuffer ? buffer : nullptr,
                                                             sizeof buffer, &needed));
            EXPECT_EQ(kUntouched, needed);
        }
    }
}

// --- Value names: VLGetRegistryStringValueData, VLSetRegistryStringValueData,
// VLDeleteRegistryValueName ---------------------------------------------------

enum class ValueCall { Get, Set, Delete };

// Only the result is handed back; the text that was read is dropped. The 16 bytes also hold
// "bystander", so a read that hit the wrong value through a shortened name would show up as a
// success.
tagVLINTRFCRESULT CallWithName(ValueCall call, const char* path, const std::string& name) {
    char buffer[16];
    switch (call) {
    case ValueCall::Get:
        return VLGetRegistryStringValueData(HKEY_CURRENT_USER, path, name.c_str(), buffer,
                                            sizeof buffer, nullptr);
    case ValueCall::Set:
        return VLSetRegistryStringValueData(HKEY_CURRENT_USER, path, name.c_str(), "new");
    case ValueCall::Delete:
        return VLDeleteRegistryValueName(HKEY_CURRENT_USER, path, name.c_str());
    }
    return VLINTRFC_OK;
}

TEST_F(HostileRegistryTest, ValueNamesOverTheRegistrysLimitAreRefusedUntouched) {
    // Wine cuts a 70,000-character name to its first 4,464 characters.
    const std::string longest(16383, 'n');
    // 70,000 less 65,536 is 4,464, so this value sits exactly where a shortened name would land. A
    // read, write or delete that let the name be cut would hit it.
    SetText(User(), "Names", std::string(4464, 'n').c_str(), "bystander");
    SetText(User(), "Names", longest.c_str(), "stored");

    // The order matters: the refusals run while "stored" is still there, then the longest
    // permitted name is overwritten, and only then deleted. For refused calls the last column is
    // not looked at.
    const struct {
        const char* what;
        ValueCall call;
        std::size_t nameLength;
        const char* path;
        tagVLINTRFCRESULT result;
        const char* afterwards; // the text under that name, null when none
    } cases[] = {
        {"read, 16,383 characters", ValueCall::Get, 16383, "Names", VLINTRFC_OK, "stored"},
        {"read, 16,384 characters", ValueCall::Get, 16384, "Names", VLINTRFC_ERR_REGISTRY, nullptr},
        {"read, 70,000 characters", ValueCall::Get, 70000, "Names", VLINTRFC_ERR_REGISTRY, nullptr},
        {"write, 16,384 characters", ValueCall::Set, 16384, "Names", VLINTRFC_ERR_REGISTRY,
         nullptr},
        {"write, 70,000 characters", ValueCall::Set, 70000, "Names", VLINTRFC_ERR_REGISTRY,
         nullptr},
        {"write, 70,000 characters, missing key", ValueCall::Set, 70000, "Missing\\Key",
         VLINTRFC_ERR_REGISTRY, nullptr},
        {"delete, 16,384 characters", ValueCall::Delete, 16384, "Names", VLINTRFC_ERR_REGISTRY,
         nullptr},
        {"delete, 70,000 characters", ValueCall::Delete, 70000, "Names", VLINTRFC_ERR_REGISTRY,
         nullptr},
        {"write, 16,383 characters", ValueCall::Set, 16383, "Names", VLINTRFC_OK, "new"},
        {"delete, 16,383 characters", ValueCall::Delete, 16383, "Names", VLINTRFC_OK, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name(c.nameLength, 'n');
        const std::string before = Whole();
        EXPECT_EQ(c.result, CallWithName(c.call, c.path, name));
        // Refused calls and reads must leave both roots alone. A successful write or delete does
        // change the tree, so it is checked value by value below instead.
        if (c.result != VLINTRFC_OK || c.call == ValueCall::Get) {
            EXPECT_EQ(before, Whole());
            continue;
        }
        const std::optional<StoredValue> value = ReadValue(User(), c.path, name.c_str());
        EXPECT_EQ(c.afterwards != nullptr, value.has_value());
        // The check above only records a mismatch, so the value is tested again before it is used.
        if (c.afterwards && value) {
            EXPECT_EQ(c.afterwards, value->Text());
        }
        EXPECT_EQ("bystander", ReadValue(User(), "Names", std::string(4464, 'n').c_str())->Text());
    }
}

} // namespace
} // namespace velora::test
