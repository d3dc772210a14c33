// The services used at once by 8 threads in each of 4 processes over one
// registry: afterwards every registration that was not undone is present and
// complete, every undone one is gone, and every worker ran without a fault.
#include "ComponentLibrary.h"
#include "ConcurrencyWork.h"
#include "RegistryContents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velora::test {
namespace {

using namespace concurrency;

const std::string kComponentRoot = "SOFTWARE\\Velora\\Component Installed\\";

std::string ProgramDirectory() {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string path(program, length);
    return path.substr(0, path.rfind('\\') + 1);
}

std::string GuidText(const GUID& guid) {
    wchar_t wide[40];
    StringFromGUID2(guid, wide, 40);
    char text[40];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// Scratch keys shared by the workers, below the real HKEY_CURRENT_USER.
class SharedScratch {
public:
    SharedScratch()
        : m_path("Software\\VeloraConcurrency-" + std::to_string(GetCurrentProcessId())) {
        m_machine = Create(m_path + "\\Machine");
        m_user = Create(m_path + "\\User");
    }
    SharedScratch(const SharedScratch&) = delete;
    SharedScratch& operator=(const SharedScratch&) = delete;
    ~SharedScratch() {
        RegCloseKey(m_machine);
        RegCloseKey(m_user);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }
    HKEY Machine() const { return m_machine; }
    std::string MachinePath() const { return m_path + "\\Machine"; }
    std::string UserPath() const { return m_path + "\\User"; }

private:
    static HKEY Create(const std::string& path) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        return key;
    }

    std::string m_path;
    HKEY m_machine = nullptr;
    HKEY m_user = nullptr;
};

struct Worker {
    PROCESS_INFORMATION process{};
    bool started = false;
};

TEST(Concurrency, FourProcessesOfEightThreadsLeaveEveryRegistrationComplete) {
    SharedScratch scratch;
    const std::string libraryText = GuidText(fixture::kComponentClass);
    const std::string libraryFile = ProgramDirectory() + fixture::kWellBehaved;
    WriteValue(scratch.Machine(), kComponentRoot + libraryText, "File", REG_SZ, libraryFile.c_str(),
               static_cast<DWORD>(libraryFile.size() + 1));

    const std::string workerFile = ProgramDirectory() + kWorkerFile;
    std::vector<Worker> workers(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
        std::string command = "\"" + workerFile + "\" " + std::to_string(p) + " \"" +
                              scratch.MachinePath() + "\" \"" + scratch.UserPath() + "\" " +
                              libraryText;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        workers[p].started =
            CreateProcessA(workerFile.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &workers[p].process) != FALSE;
        EXPECT_TRUE(workers[p].started) << "worker " << p << ": " << GetLastError();
    }
    for (int p = 0; p < kProcesses; ++p) {
        if (!workers[p].started)
            continue;
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(workers[p].process.hProcess, 120000));
        DWORD code = 0;
        GetExitCodeProcess(workers[p].process.hProcess, &code);
        EXPECT_EQ(0u, code) << "worker " << p << " reported failures (see its output)";
        CloseHandle(workers[p].process.hThread);
        CloseHandle(workers[p].process.hProcess);
    }

    const std::string category = kComponentRoot + "Category\\" + kCategory + "\\";
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kComponentsPerThread; ++i) {
                const std::string text = GuidText(Component(p, t, i));
                const std::string key = kComponentRoot + text;
                SCOPED_TRACE(FriendlyName(p, t, i));
                if (!StaysRegistered(i)) {
                    EXPECT_FALSE(KeyExists(scratch.Machine(), key));
                    EXPECT_FALSE(KeyExists(scratch.Machine(), category + text));
                    continue;
                }
                const auto name = ReadValue(scratch.Machine(), key, nullptr);
                const auto file = ReadValue(scratch.Machine(), key, "File");
                const auto entry = ReadValue(scratch.Machine(), category + text, nullptr);
                ASSERT_TRUE(name && file && entry);
                EXPECT_EQ(FriendlyName(p, t, i), name->Text());
                EXPECT_EQ(workerFile, file->Text());
                EXPECT_EQ(FriendlyName(p, t, i), entry->Text());
            }
    EXPECT_EQ(static_cast<std::size_t>(kProcesses * kThreads * kComponentsPerThread / 2),
              SubKeyNames(scratch.Machine(), category.substr(0, category.size() - 1)).size());
}

} // namespace
} // namespace velora::test
