// The services used at once by 8 threads in each of 4 processes over one
// registry: afterwards every registration that was not undone is present and
// complete, every undone one is gone, and every worker ran without a fault.
#include "ChildProcess.h"
#include "ComponentLibrary.h"
#include "ConcurrencyWork.h"
#include "RegistryContents.h"
#include "TestPrelude.h"
#include "ThreadedTest.h"
#include "WorkerScratch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velora::test {
namespace {

using namespace concurrency;

using velora::test::kComponentRoot;

// Starts all the workers over one shared pair of scratch keys, waits for each in turn, then reads
// the machine key to see what they left. The checks work out the expected GUIDs, names and
// survivors with the same Component, FriendlyName and StaysRegistered that the workers use, so
// nothing is passed back but exit codes. The component library has to be registered before the
// first worker starts, because each worker thread creates instances of it.
VELORA_THREADED_TEST(Concurrency, FourProcessesOfEightThreadsLeaveEveryRegistrationComplete) {
    const ScratchKeys scratch(
        ScratchKeyPath("Concurrency-" + std::to_string(GetCurrentProcessId())));
    const std::string libraryText = GuidText(fixture::kComponentClass);
    const std::string libraryFile = ProgramDirectory() + fixture::kWellBehaved;
    // The stored size counts the terminating null, as REG_SZ data requires.
    WriteValue(scratch.Machine(), kComponentRoot + libraryText, "File", REG_SZ, libraryFile.c_str(),
               static_cast<DWORD>(libraryFile.size() + 1));

    const std::string workerFile = ProgramDirectory() + kWorkerFile;
    std::vector<ChildProcess> workers;
    for (int p = 0; p < kProcesses; ++p) {
        std::string command = "\"" + workerFile + "\" " + std::to_string(p) + " \"" +
                              scratch.MachinePath() + "\" \"" + scratch.UserPath() + "\" " +
                              libraryText;
        workers.emplace_back(workerFile.c_str(), command);
        EXPECT_TRUE(workers[p]) << "worker " << p << ": " << workers[p].StartError();
    }
    // Waiting has a loop of its own: inside the first loop it would run the workers one after
    // another.
    for (int p = 0; p < kProcesses; ++p) {
        if (!workers[p])
            continue;
        // After a timeout the exit code is STILL_ACTIVE, 259, so the second check fails as well.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(workers[p].Handle(), 120000));
        DWORD code = 0;
        GetExitCodeProcess(workers[p].Handle(), &code);
        EXPECT_EQ(0u, code) << "worker " << p << " reported failures (see its output)";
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
                // An ASSERT, since the lines below dereference all three values.
                ASSERT_TRUE(name && file && entry);
                EXPECT_EQ(FriendlyName(p, t, i), name->Text());
                // The workers register their own executable as the module, hence its path here.
                EXPECT_EQ(workerFile, file->Text());
                EXPECT_EQ(FriendlyName(p, t, i), entry->Text());
            }
    // Catches surplus entries: 4 * 8 * 6 / 2 = 96. Halving is right only while
    // kComponentsPerThread is even; with 5, indexes 0, 2 and 4 would stay and the sum would give
    // 80 instead of 96.
    EXPECT_EQ(static_cast<std::size_t>(kProcesses * kThreads * kComponentsPerThread / 2),
              SubKeyNames(scratch.Machine(), category.substr(0, category.size() - 1)).size());
}

} // namespace
} // namespace velora::test
