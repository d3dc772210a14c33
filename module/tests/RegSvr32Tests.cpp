// The platform's own regsvr32 of this program's architecture registers and
// unregisters the built module in this architecture's registry view, and the
// platform's reg reads the result back. This writes the real
// HKEY_LOCAL_MACHINE of the test prefix (another process cannot be given a
// sandbox), so the test runs alone and puts back the registration it found,
// in both views, on every path; `reg export` before and after shows that
// nothing changed.
#include "ChildProcess.h"
#include "MachineRegistration.h"
#include "Owner.h"
#include "TestPrelude.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using velora::UniqueHandle;
using velora::test::ChildProcess;
using velora::test::MachineRegistrationSnapshot;
using velora::test::RegistryView;

const std::string kComponentRoot = "HKLM\\" + velora::test::kComponentRoot;

constexpr RegistryView kOwnView = sizeof(void*) == 8 ? RegistryView::Bits64 : RegistryView::Bits32;
constexpr RegistryView kOtherView =
    kOwnView == RegistryView::Bits64 ? RegistryView::Bits32 : RegistryView::Bits64;

struct Outcome {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

// Runs a command line and collects what it prints. The output goes to a
// temporary file rather than a pipe: a process that the child starts and
// that outlives it (Wine's desktop process, say) may inherit the handle, and
// a pipe would then never report its end.
Outcome RunProcess(const std::string& commandLine) {
    Outcome outcome;
    char folder[MAX_PATH] = {};
    char file[MAX_PATH] = {};
    if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "vlr", 0, file)) {
        ADD_FAILURE() << "no temporary file: " << GetLastError();
        return outcome;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const UniqueHandle output(
        CreateFileA(file, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!output) {
        ADD_FAILURE() << "cannot open " << file << ": " << GetLastError();
        DeleteFileA(file);
        return outcome;
    }
    const ChildProcess process(nullptr, commandLine, output.Get());
    if (!process) {
        ADD_FAILURE() << "cannot start " << commandLine << ": " << process.StartError();
        return outcome;
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Handle(), 120000)) << commandLine;
    GetExitCodeProcess(process.Handle(), &outcome.exitCode);
    SetFilePointer(output.Get(), 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(output.Get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        outcome.output.append(chunk, read);
    return outcome;
}

std::string ModulePath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of('\\') + 1) + velora::test::kModuleFile;
}

// The regsvr32 of this program's architecture: the 32-bit one lives in the
// system's WOW64 folder on a 64-bit system, the 64-bit one in system32.
std::string OwnRegSvr32() {
    char folder[MAX_PATH] = {};
    UINT length = 0;
    if (kOwnView == RegistryView::Bits32)
        length = GetSystemWow64DirectoryA(folder, MAX_PATH);
    if (length == 0)
        length = GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder, length) + "\\regsvr32.exe";
}

Outcome RegSvr32(const std::string& options, const std::string& file = ModulePath()) {
    return RunProcess("\"" + OwnRegSvr32() + "\" /s " + options + "\"" + file + "\"");
}

// The module's exports as a registering program that may not write below
// HKEY_LOCAL_MACHINE meets them, beside the module.
std::string DeniedRegistrationPath() {
    const std::string module = ModulePath();
    return module.substr(0, module.find_last_of('\\') + 1) + "DeniedRegistration.dll";
}

Outcome Query(const std::string& key, RegistryView view) {
    return RunProcess("reg.exe query \"" + key + "\" /reg:" + velora::test::ViewName(view));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What the platform's reg exports of each registration key in one view,
// "<absent>" for a key that does not exist.
std::map<std::string, std::string> ExportedRegistration(RegistryView view) {
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string file = std::string(folder) + "VeloraRegSvr32Test-" +
                             std::to_string(GetCurrentProcessId()) + ".reg";
    std::map<std::string, std::string> exported;
    for (const std::wstring& wide : velora::test::MachineRegistrationKeys()) {
        const std::string key = "HKLM\\" + std::string(wide.begin(), wide.end());
        const Outcome done = RunProcess("reg.exe export \"" + key + "\" \"" + file +
                                        "\" /y /reg:" + velora::test::ViewName(view));
        exported[key] = done.exitCode == 0 ? ReadFileBytes(file) : "<absent>";
        DeleteFileA(file.c_str());
    }
    return exported;
}

std::map<RegistryView, std::map<std::string, std::string>> ExportedRegistrationBothViews() {
    return {{RegistryView::Bits32, ExportedRegistration(RegistryView::Bits32)},
            {RegistryView::Bits64, ExportedRegistration(RegistryView::Bits64)}};
}

// Takes the registration of both views as found before the test and puts it
// back after it, whatever the test did; then `reg export` must show what it
// showed before.
class RegSvr32Test : public ::testing::Test {
protected:
    void SetUp() override {
        m_exportedBefore = ExportedRegistrationBothViews();
        m_found = MachineRegistrationSnapshot::Take();
        ASSERT_TRUE(m_found) << "cannot read the machine-wide registration";
    }
    void TearDown() override {
        if (!m_found)
            return;
        EXPECT_EQ(ERROR_SUCCESS, m_found->Restore());
        EXPECT_TRUE(MachineRegistrationSnapshot::Take() == m_found);
        EXPECT_EQ(m_exportedBefore, ExportedRegistrationBothViews());
    }

private:
    std::optional<MachineRegistrationSnapshot> m_found;
    std::map<RegistryView, std::map<std::string, std::string>> m_exportedBefore;
};

void Plant(RegistryView view, const std::string& path, const char* name, DWORD type,
           const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | static_cast<REGSAM>(view), nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())));
    RegCloseKey(key);
}

// The lines that `reg query KEY` prints for one value, for example
// "    Media Format    REG_SZ    mp3".
std::string ValueLine(const std::string& name, const std::string& data) {
    return "    " + name + "    REG_SZ    " + data;
}

TEST_F(RegSvr32Test, RegistersAndUnregistersTheModuleInItsOwnView) {
    const auto otherViewBefore = ExportedRegistration(kOtherView);
    const Outcome registered = RegSvr32("");
    ASSERT_EQ(0u, registered.exitCode) << registered.output;

    const auto& writers = velora::test::kWriters;
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.className);
        const Outcome query = Query(kComponentRoot + writer.guidText, kOwnView);
        EXPECT_EQ(0u, query.exitCode) << query.output;
        for (const std::string& line :
             {ValueLine("Media Format", writer.mediaFormat),
              ValueLine("Class Name", writer.className), ValueLine("(Default)", writer.displayName),
              ValueLine("File", ModulePath())})
            EXPECT_NE(std::string::npos, query.output.find(line)) << line << "\nin\n"
                                                                  << query.output;
        const Outcome entry =
            Query(kComponentRoot + "Category\\CATEGORY_Encoder\\" + writer.guidText, kOwnView);
        EXPECT_NE(std::string::npos, entry.output.find(ValueLine("(Default)", writer.displayName)))
            << entry.output;
    }
    EXPECT_EQ(otherViewBefore, ExportedRegistration(kOtherView))
        << "regsvr32 of this architecture wrote into the other registry view";

    const Outcome unregistered = RegSvr32("/u ");
    ASSERT_EQ(0u, unregistered.exitCode) << unregistered.output;
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.className);
        EXPECT_NE(0u, Query(kComponentRoot + writer.guidText, kOwnView).exitCode);
    }
    EXPECT_EQ(otherViewBefore, ExportedRegistration(kOtherView));
}

// regsvr32 tells the truth of a registration that was refused: with every
// write below HKEY_LOCAL_MACHINE denied, as a non-elevated regsvr32 meets it,
// the module's exports fail, regsvr32 exits with a failure, and nothing of
// the registration changed (the tear-down compares both views).
TEST_F(RegSvr32Test, ARefusedRegistrationIsReportedAsAFailure) {
    const auto before = ExportedRegistrationBothViews();
    const Outcome registered = RegSvr32("", DeniedRegistrationPath());
    EXPECT_NE(0u, registered.exitCode) << registered.output;
    EXPECT_EQ(before, ExportedRegistrationBothViews());

    ASSERT_EQ(0u, RegSvr32("").exitCode);
    const auto registeredState = ExportedRegistrationBothViews();
    const Outcome unregistered = RegSvr32("/u ", DeniedRegistrationPath());
    EXPECT_NE(0u, unregistered.exitCode) << unregistered.output;
    EXPECT_EQ(registeredState, ExportedRegistrationBothViews());
}

// A user's registration in both views (a module elsewhere, a saved property,
// a value that is no text, the encoder filter's class) is there again, byte
// for byte, after regsvr32 has registered over it and unregistered it.
TEST_F(RegSvr32Test, PutsBackARegistrationItFoundInBothViews) {
    const std::string wave = velora::test::kComponentRoot + velora::test::kWAVEWriter.guidText;
    const std::string entry = velora::test::kComponentRoot + "Category\\CATEGORY_Encoder\\" +
                              velora::test::kWAVEWriter.guidText;
    const std::string filter =
        "SOFTWARE\\Classes\\CLSID\\{10F42382-9799-449B-8D98-492087050256}\\InprocServer32";
    for (RegistryView view : velora::test::kRegistryViews) {
        const std::string bits = velora::test::ViewName(view);
        Plant(view, wave, nullptr, REG_SZ, std::string("Velora Wave Writer", 19));
        Plant(view, wave, "File", REG_SZ,
              "C:\\Users' copy " + bits + "\\" + velora::test::kModuleFile + '\0');
        Plant(view, wave, "Output Folder", REG_SZ, std::string("C:\\out\0", 7));
        Plant(view, wave, "Raw", REG_BINARY, std::string("\x01\x00\xff", 3));
        Plant(view, wave + "\\Object ID Map", "take", REG_BINARY, std::string(16, '\x5a'));
        Plant(view, entry, nullptr, REG_SZ, std::string("Velora Wave Writer", 19));
        Plant(view, filter, nullptr, REG_SZ, "C:\\filters\\EncoderFixture.dll" + bits);
    }
    const auto planted = ExportedRegistrationBothViews();
    const auto kept = MachineRegistrationSnapshot::Take();
    ASSERT_TRUE(kept);

    ASSERT_EQ(0u, RegSvr32("").exitCode);
    EXPECT_NE(planted, ExportedRegistrationBothViews());
    ASSERT_EQ(0u, RegSvr32("/u ").exitCode);
    EXPECT_NE(std::string::npos, Query("HKLM\\" + wave, kOtherView).output.find("Users' copy"));

    EXPECT_EQ(ERROR_SUCCESS, kept->Restore());
    EXPECT_EQ(planted, ExportedRegistrationBothViews());
}

} // namespace
