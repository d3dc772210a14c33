// The module's self-registration exports, called by name as an installer
// does, against a sandbox standing in for HKEY_LOCAL_MACHINE.
#include "ImportPatch.h"
#include "ModuleUnderTest.h"
#include "RegistryContents.h"
#include "RegistryFaults.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"

#include <gtest/gtest.h>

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
    std::vector<std::string> keys = SubKeyNames(HKEY_LOCAL_MACHINE, kComponentRoot);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ((std::vector<std::string>{"Category", kWriters[2].guidText, kWriters[0].guidText,
                                        kWriters[1].guidText}),
              keys);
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

TEST_F(SelfRegistrationTest, ACallerWhoMayNotWriteChangesNothing) {
    {
        MachineWritesDenied denied(Module());
        EXPECT_EQ(S_OK, Register());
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

    MachineWritesDenied denied(Module());
    EXPECT_EQ(S_OK, Register());
    EXPECT_EQ(before, Registry());
    EXPECT_EQ(S_OK, Unregister());
    EXPECT_EQ(before, Registry());
}

decltype(&RegSetValueExA) s_setValue = nullptr;
const char* s_refusedValue = nullptr;

LONG WINAPI SetValueRefusingOne(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                DWORD size) {
    if (name && lstrcmpiA(name, s_refusedValue) == 0)
        return ERROR_ACCESS_DENIED;
    return s_setValue(key, name, reserved, type, data, size);
}

// A failed write of "Media Format" ends the work on that component: its
// "Class Name" is not written; every component is still registered.
TEST_F(SelfRegistrationTest, AFailedMediaFormatWriteSkipsTheClassNameOnly) {
    for (const char* refused : {"Media Format", "Class Name"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(S_OK, Unregister());
        {
            s_refusedValue = refused;
            ImportPatch patch(Module(), "advapi32.dll", "RegSetValueExA",
                              reinterpret_cast<void*>(&SetValueRefusingOne));
            ASSERT_TRUE(patch.Applied());
            s_setValue = patch.Original<decltype(&RegSetValueExA)>();
            EXPECT_EQ(S_OK, Register());
        }
        const bool formatRefused = std::string(refused) == "Media Format";
        for (const Expected& writer : kWriters) {
            SCOPED_TRACE(writer.className);
            const std::string key = kComponentRoot + writer.guidText;
            EXPECT_EQ(writer.displayName, ReadValue(HKEY_LOCAL_MACHINE, key, nullptr)->Text());
            EXPECT_EQ(formatRefused, !ReadValue(HKEY_LOCAL_MACHINE, key, "Media Format"));
            EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, key, "Class Name"));
        }
    }
}

TEST_F(SelfRegistrationTest, ComponentsWithoutGuidTextAreNotRegistered) {
    GuidTextFails fails(Module());
    EXPECT_EQ(S_OK, Register());
    EXPECT_EQ("<missing>", Registry());
}

} // namespace
} // namespace velora::test
