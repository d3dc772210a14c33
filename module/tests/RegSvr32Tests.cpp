// The platform's own regsvr32 registers and unregisters the built module, and
// the platform's reg reads the result back. This writes the real
// HKEY_LOCAL_MACHINE of the test prefix (another process cannot be given a
// sandbox), so the test runs alone and unregisters on every path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kVeloraKey = "SOFTWARE\\Velora";
const std::string kComponentRoot = "HKLM\\SOFTWARE\\Velora\\Component Installed\\";

struct Outcome {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

// Runs a command line and collects its standard output.
Outcome RunProcess(const std::string& commandLine) {
    Outcome outcome;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        ADD_FAILURE() << "CreatePipe: " << GetLastError();
        return outcome;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    std::string mutableLine = commandLine;
    const BOOL started = CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        ADD_FAILURE() << "cannot start " << commandLine << ": " << GetLastError();
        CloseHandle(readEnd);
        return outcome;
    }
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) && read > 0)
        outcome.output.append(chunk, read);
    CloseHandle(readEnd);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 120000)) << commandLine;
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return outcome;
}

std::string ModulePath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of('\\') + 1) + "MoxEnc.mox";
}

bool VeloraKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVeloraKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Unregisters on scope exit and removes the tree the test created.
class RealRegistration {
public:
    RealRegistration() : m_existedBefore(VeloraKeyExists()) {}
    RealRegistration(const RealRegistration&) = delete;
    RealRegistration& operator=(const RealRegistration&) = delete;
    ~RealRegistration() {
        RunProcess("regsvr32.exe /s /u \"" + ModulePath() + "\"");
        if (!m_existedBefore)
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, kVeloraKey.c_str());
    }

private:
    bool m_existedBefore;
};

// The lines that `reg query KEY` prints for one value, for example
// "    Media Format    REG_SZ    mp3".
std::string ValueLine(const std::string& name, const std::string& data) {
    return "    " + name + "    REG_SZ    " + data;
}

TEST(RegSvr32Test, RegistersAndUnregistersTheModule) {
    RealRegistration cleanup;
    const Outcome registered = RunProcess("regsvr32.exe /s \"" + ModulePath() + "\"");
    ASSERT_EQ(0u, registered.exitCode) << registered.output;

    const struct {
        const char* key;
        const char* mediaFormat;
        const char* className;
        const char* displayName;
    } writers[] = {
        {"{8269AA62-4083-4039-A987-AAFC46F51132}", "mp3", "CMP3Writer", "Velora MP3 Writer"},
        {"{C3CA19EC-09CD-4E72-A5E3-46ED72AB434C}", "wma", "CWMAWriter", "Velora WMA Writer"},
        {"{10F42382-9799-449B-8D98-492087050256}", "wav", "CWAVEWriter", "Velora Wave Writer"},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.className);
        const Outcome query = RunProcess("reg.exe query \"" + kComponentRoot + writer.key + "\"");
        EXPECT_EQ(0u, query.exitCode) << query.output;
        for (const std::string& line :
             {ValueLine("Media Format", writer.mediaFormat),
              ValueLine("Class Name", writer.className), ValueLine("(Default)", writer.displayName),
              ValueLine("File", ModulePath())})
            EXPECT_NE(std::string::npos, query.output.find(line)) << line << "\nin\n"
                                                                  << query.output;
        const Outcome entry = RunProcess("reg.exe query \"" + kComponentRoot +
                                         "Category\\CATEGORY_Encoder\\" + writer.key + "\"");
        EXPECT_NE(std::string::npos, entry.output.find(ValueLine("(Default)", writer.displayName)))
            << entry.output;
    }

    const Outcome unregistered = RunProcess("regsvr32.exe /s /u \"" + ModulePath() + "\"");
    ASSERT_EQ(0u, unregistered.exitCode) << unregistered.output;
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.className);
        EXPECT_NE(0u, RunProcess("reg.exe query \"" + kComponentRoot + writer.key + "\"").exitCode);
    }
}

} // namespace
