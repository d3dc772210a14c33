// The module's self-registration exports, called by name as an installer
// does, against a sandbox standing in for HKEY_LOCAL_MACHINE.
#include "ImportPatch.h"
#include "ModuleUnderTest.h"
#include "RegistryContents.h"
#include "RegistryFaults.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"

#include <gtest/gtest.h>

#include <olectl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace velora::test {
namespace {

using velora::test::kComponentRoot;
const std::string kEncoders = kComponentRoot + "Category\\CATEGORY_Encoder";

using Expected = velora::test::WriterLiteral;
using velora::test::kWriters;

std::vector<unsigned char> TextBytes(const std::string& text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

class SelfRegistrationTest : public RegistrySandboxTest {
protected:
    HRESULT Register() { return Call("DllRegisterServer"); }
    HRESULT Unregister() { return Call("DllUnregisterServer"); }
    HMODULE Module() const { return m_module.Handle(); }
    std::string Registry() const { return DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"); }

private:
    HRESULT Call(const char* exportName) {
        using Export = HRESULT(STDAPICALLTYPE*)();
        // Through a function type without arguments: a FARPROC's own return
        // type differs from HRESULT on x86_64.
        const auto function = reinterpret_cast<Export>(
            reinterpret_cast<void (*)()>(GetProcAddress(Module(), exportName)));
        EXPECT_NE(nullptr, function) << exportName << " is not exported under its own name";
        return function ? function() : E_FAIL;
    }

    LoadedModule m_module;
};

TEST_F(SelfRegistrationTest, RecordsEachWriterWithItsMediaFormatAndClassName) {
    ASSERT_EQ(S_OK, Register());

    char moduleFile[MAX_PATH];
    GetModuleFileNameA(Module(), moduleFile, sizeof moduleFile);
    for (const Expected& writer : kWriters) {
        SCOPED_TRACE(writer.className);
        const std::string key = kComponentRoot + writer.guidText;
        const std::optional<StoredValue> format =
            ReadValue(HKEY_LOCAL_MACHINE, key, "Media Format");
        const std::optional<StoredValue> name = ReadValue(HKEY_LOCAL_MACHINE, key, "Class Name");
        ASSERT_TRUE(format && name);
        EXPECT_EQ(DWORD(REG_SZ), format->type);
        EXPECT_EQ(TextBytes(writer.mediaFormat), format->bytes);
        EXPECT_EQ(DWORD(REG_SZ), name->type);
        EXPECT_EQ(TextBytes(writer.className), name->bytes);
        EXPECT_EQ(writer.displayName, ReadValue(HKEY_LOCAL_MACHINE, key, nullptr)->Text());
        EXPECT_EQ(moduleFile, ReadValue(HKEY_LOCAL_MACHINE, key, "File")->Text());
        EXPECT_EQ(
            writer.displayName,
            ReadValue(HKEY_LOCAL_MACHINE, kEncoders + "\\" + writer.guidText, nullptr)->Text());
    }
    // The catalogue's mixed-case texts found the keys that registration made.
    std::vector<std::string> expected = {"Category"};
    for (const Expected& writer : kWriters)
        expected.emplace_back(writer.guidText);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> keys = SubKeyNames(HKEY_LOCAL_MACHINE, kComponentRoot);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(expected, keys);
}

TEST_F(SelfRegistrationTest, TheMp3ValuesAreStoredWithTheirTerminators) {
    ASSERT_EQ(S_OK, Register());
    const std::string key = kComponentRoot + velora::test::kMP3Writer.guidText;
    EXPECT_EQ(4u, ReadValue(HKEY_LOCAL_MACHINE, key, "Media Format")->bytes.size());
    EXPECT_EQ(11u, ReadValue(HKEY_LOCAL_MACHINE, key, "Class Name")->bytes.size());
}

TEST_F(SelfRegistrationTest, RegisteringTwiceEqualsRegisteringOnce) {
    ASSERT_EQ(S_OK, Register());
    const std::string once = Registry();
    ASSERT_EQ(S_OK, Register());
    EXPECT_EQ(once, Registry());
}

TEST_F(SelfRegistrationTest, UnregistrationRemovesTheComponentsAndKeepsTheCategoryKey) {
    ASSERT_EQ(S_OK, Register());
    EXPECT_EQ(S_OK, Unregister());
    EXPECT_EQ((std::vector<std::string>{"Category"}),
              SubKeyNames(HKEY_LOCAL_MACHINE, kComponentRoot));
    EXPECT_EQ("", DumpTree(HKEY_LOCAL_MACHINE, kEncoders));
}

TEST_F(SelfRegistrationTest, UnregisteringWhatWasNeverRegisteredSucceeds) {
    EXPECT_EQ(S_OK, Unregister());
    EXPECT_EQ("<missing>", Registry());
}

// What a regsvr32 that is not elevated meets: every write below
// HKEY_LOCAL_MACHINE is denied. Both exports say so, and nothing changes.
TEST_F(SelfRegistrationTest, ACallerWhoMayNotWriteIsToldAndChangesNothing) {
    const HRESULT denied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    {
        MachineWritesDenied refused(Module());
        EXPECT_EQ(denied, Register());
        EXPECT_EQ("<missing>", Registry());
    }
    ASSERT_EQ(S_OK, Register());
    const std::string key = kComponentRoot + kWriters[0].guidText;
    HKEY open = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &open));
    RegSetValueExA(open, "Media Format", 0, REG_SZ, reinterpret_cast<const BYTE*>("old"), 4);
    RegCloseKey(open);
    const std::string before = Registry();

    MachineWritesDenied refused(Module());
    EXPECT_EQ(denied, Register());
    EXPECT_EQ(before, Registry());
    EXPECT_EQ(denied, Unregister());
    EXPECT_EQ(before, Registry());
}

decltype(&RegSetValueExA) s_setValue = nullptr;
const char* s_refusedValue = nullptr;
int s_refusedWrite = 0; // which matching write is refused, 1 for the first; 0: every one
int s_matchingWrites = 0;

LONG WINAPI SetValueRefusingOne(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                DWORD size) {
    if ((name ? lstrcmpiA(name, s_refusedValue) == 0 : !*s_refusedValue) &&
        (++s_matchingWrites == s_refusedWrite || s_refusedWrite == 0))
        return ERROR_ACCESS_DENIED;
    return s_setValue(key, name, reserved, type, data, size);
}

class RefusedValue {
public:
    RefusedValue(HMODULE module, const char* value, int write = 0)
        : m_patch(module, "advapi32.dll", "RegSetValueExA",
                  reinterpret_cast<void*>(&SetValueRefusingOne)) {
        s_refusedValue = value;
        s_refusedWrite = write;
        s_matchingWrites = 0;
        s_setValue = m_patch.Original<decltype(&RegSetValueExA)>();
    }

private:
    ImportPatch m_patch;
};

// A component whose registration cannot be completed loses what the call
// wrote for it, keys above it included: whatever write fails, the registry
// is as it was, and the failure is reported.
TEST_F(SelfRegistrationTest, AComponentThatCannotBeCompletedIsTakenBack) {
    // "" is the friendly name (the default value of the key and the entry).
    for (const char* refused : {"", "File", "Media Format", "Class Name"}) {
        SCOPED_TRACE(refused[0] ? refused : "friendly name");
        {
            RefusedValue patch(Module(), refused);
            EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), Register());
        }
        EXPECT_EQ("<missing>", Registry());
    }
}

// The others are still registered, completely; the failing one is not there
// at all, and unregistering then removes the others and reports success.
TEST_F(SelfRegistrationTest, OneFailingComponentLeavesTheOthersRegistered) {
    const Expected& failing = kWriters[1];
    {
        RefusedValue patch(Module(), "Class Name", 2); // the second component's
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), Register());
    }
    for (const Expected& writer : kWriters) {
        SCOPED_TRACE(writer.className);
        const bool registered = &writer != &failing;
        const std::string key = kComponentRoot + writer.guidText;
        EXPECT_EQ(registered, KeyExists(HKEY_LOCAL_MACHINE, key));
        EXPECT_EQ(registered, KeyExists(HKEY_LOCAL_MACHINE, kEncoders + "\\" + writer.guidText));
        if (registered) {
            EXPECT_EQ(writer.className, ReadValue(HKEY_LOCAL_MACHINE, key, "Class Name")->Text());
        }
    }
    EXPECT_EQ(S_OK, Unregister());
    EXPECT_EQ("", DumpTree(HKEY_LOCAL_MACHINE, kEncoders));
}

// Registering over an existing registration keeps that registration when the
// call fails: the values it had stay (brought up to date as far as the call
// got), only what the call added goes.
TEST_F(SelfRegistrationTest, AFailedRegistrationOverAnOldOneKeepsTheOldOne) {
    ASSERT_EQ(S_OK, Register());
    const std::string key = kComponentRoot + kWriters[0].guidText;
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), "Class Name"));
    WriteValue(HKEY_LOCAL_MACHINE, key, "Property", REG_DWORD, "\1\0\0\0", 4);
    const std::string before = Registry();
    {
        RefusedValue patch(Module(), "Class Name");
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), Register());
    }
    EXPECT_EQ(before, Registry());
}

TEST_F(SelfRegistrationTest, ComponentsWithoutGuidTextAreNotRegistered) {
    GuidTextFails fails(Module());
    EXPECT_EQ(SELFREG_E_CLASS, Register());
    EXPECT_EQ("<missing>", Registry());
}

// An unregistration that ended after deleting a component key (a process
// killed, say) left its category entry; the next one removes it and
// succeeds.
TEST_F(SelfRegistrationTest, UnregisteringAgainRemovesAnEntryLeftWithoutItsComponent) {
    ASSERT_EQ(S_OK, Register());
    ASSERT_EQ(ERROR_SUCCESS,
              RegDeleteTreeA(HKEY_LOCAL_MACHINE, (kComponentRoot + kWriters[0].guidText).c_str()));
    EXPECT_EQ(S_OK, Unregister());
    EXPECT_EQ("", DumpTree(HKEY_LOCAL_MACHINE, kEncoders));
}

LONG WINAPI DeleteKeyDenied(HKEY, LPCSTR) { return ERROR_ACCESS_DENIED; }

// A failed deletion is reported; a repeat without the fault finishes it.
TEST_F(SelfRegistrationTest, AFailedUnregistrationIsReportedAndARepeatFinishesIt) {
    ASSERT_EQ(S_OK, Register());
    {
        ImportPatch patch(Module(), "advapi32.dll", "RegDeleteKeyA",
                          reinterpret_cast<void*>(&DeleteKeyDenied));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), Unregister());
    }
    EXPECT_NE("", DumpTree(HKEY_LOCAL_MACHINE, kEncoders));
    EXPECT_EQ(S_OK, Unregister());
    EXPECT_EQ((std::vector<std::string>{"Category"}),
              SubKeyNames(HKEY_LOCAL_MACHINE, kComponentRoot));
    EXPECT_EQ("", DumpTree(HKEY_LOCAL_MACHINE, kEncoders));
}

} // namespace
} // namespace velora::test
