// The fault sweep: every writing export runs once to count its calls through
// the module's imports; then, for each call k, it runs again from the same
// state with call k failing, once and from then on, and with the process
// ended at call k, after which a new process repeats it without faults.
// Whatever k: no exception leaves the export, a success means the work is
// complete (or what the header lets it leave for the next call, which then
// completes it), and a failure leaves the state as it was, complete, or in a
// partial state that the export's header documents; a repeat after the end
// of a process completes the work. The three ways of failing are cases of
// their own, each from its own count, so that a long row runs side by side.
#include "ChildProcess.h"
#include "FaultSeam.h"
#include "FaultSweepRows.h"
#include "TestPrelude.h"
#include "WorkerScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace velora::test {
namespace {

const char* ModeName(FaultMode mode) {
    switch (mode) {
    case FaultMode::Count:
        return "counted";
    case FaultMode::Once:
        return "failing once";
    case FaultMode::Persistent:
        return "failing from then on";
    case FaultMode::Kill:
        return "killed";
    }
    return "";
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// Every line of the state lies in one of the two others.
bool LiesBetween(const std::string& state, const std::string& before, const std::string& complete) {
    const std::set<std::string> allowed[] = {Lines(before), Lines(complete)};
    for (const std::string& line : Lines(state))
        if (!allowed[0].count(line) && !allowed[1].count(line))
            return false;
    return true;
}

struct SweepRun {
    bool succeeded = false;
    bool threw = false;
    int calls = 0;
    std::string problem;
    std::string before;
    std::string after;
};

class FaultSweepTest : public ::testing::TestWithParam<SweepRow> {
protected:
    void SetUp() override {
        const std::string label = std::to_string(GetCurrentProcessId()) + "-" + GetParam().name;
        m_scratch.emplace(ScratchKeyPath("Sweep-" + label));
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_place.folder = std::string(temp) + "VeloraSweep-" + label + "\\";
        ASSERT_TRUE(CreateDirectoryA(m_place.folder.c_str(), nullptr)) << GetLastError();
        m_place.module = GetModuleHandleA(kModuleFile);
        ASSERT_NE(nullptr, m_place.module);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_scratch->Machine());
        RegOverridePredefKey(HKEY_CURRENT_USER, m_scratch->User());
        m_seam.emplace(m_place.module);
#ifdef VELORA_SWEEP_TIMING
        m_timingLog = ReadFile(kTimingLogFile);
#endif
    }

    void TearDown() override {
        m_seam.reset();
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        ClearFolder();
        RemoveDirectoryA(m_place.folder.c_str());
        m_scratch.reset();
#ifdef VELORA_SWEEP_TIMING
        RestoreFile(kTimingLogFile, m_timingLog);
#endif
    }

    // The prepared state, in an emptied registry and folder.
    void Prepare(const SweepRow& row) {
        RegDeleteTreeA(m_scratch->Machine(), nullptr);
        RegDeleteTreeA(m_scratch->User(), nullptr);
        ClearFolder();
        row.prepare(m_place);
    }

    SweepRun RunInProcess(const SweepRow& row, FaultMode mode, int call) {
        Prepare(row);
        SweepRun run;
        run.before = row.state(m_place);
        m_seam->Arm(mode, call);
        try {
            run.succeeded = row.call(m_place);
        } catch (...) {
            run.threw = true;
        }
        run.calls = m_seam->Disarm();
        run.problem = row.settle(m_place, run.succeeded);
        run.after = row.state(m_place);
        return run;
    }

    // The row's call in a new process that ends at the given call; the exit
    // code of that process.
    DWORD RunKilled(const SweepRow& row, int call) {
        std::ostringstream command;
        command << '"' << ProgramDirectory() << "FaultSweepChild.exe\" " << row.name << ' ' << call
                << " \"" << m_scratch->MachinePath() << "\" \"" << m_scratch->UserPath() << "\" \""
                << m_place.folder << '"';
        std::string line = command.str();
        // The children run without the platform's debug channels, heap
        // checking included: this process checks the same calls, and a traced
        // start costs seconds.
        char channels[256] = "";
        const bool traced = GetEnvironmentVariableA("WINEDEBUG", channels, sizeof channels) > 0;
        SetEnvironmentVariableA("WINEDEBUG", "-all");
        const ChildProcess child(nullptr, line);
        SetEnvironmentVariableA("WINEDEBUG", traced ? channels : nullptr);
        if (!child) {
            ADD_FAILURE() << "cannot start " << line << ": " << child.StartError();
            return 0;
        }
        const DWORD code = child.ExitCode(60000);
        EXPECT_NE(STILL_ACTIVE, code) << line << " did not end";
        return code;
    }

    // The row's call again, the seam disarmed, from the state that the last
    // run left: it completes the work.
    void ExpectRepeatCompletes(const SweepRow& row, const std::string& complete,
                               const std::string& at) {
        const bool repeated = row.call(m_place);
        const std::string problem = row.settle(m_place, repeated);
        EXPECT_TRUE(repeated || row.repeatMayFail) << at;
        EXPECT_EQ("", problem) << at;
        EXPECT_EQ(complete, row.state(m_place)) << at << ": the repeat left the work undone";
    }

    // A success leaves what the header promises; where that may fall short of
    // the work, the next call completes it.
    void ExpectSuccessKeptItsWord(const SweepRow& row, const SweepRun& run,
                                  const std::string& complete,
                                  const std::set<std::string>& partials, const std::string& at) {
        switch (row.success) {
        case SuccessLeaves::Complete:
            EXPECT_EQ(complete, run.after) << at << ": success without the work done";
            return;
        case SuccessLeaves::CompleteOrUnchanged:
            EXPECT_TRUE(run.after == complete || run.after == run.before) << at;
            return;
        case SuccessLeaves::CompletedByRepeat:
            if (run.after == complete)
                return;
            EXPECT_TRUE(run.after == run.before || partials.count(run.after) ||
                        (row.stepwise && LiesBetween(run.after, run.before, complete)))
                << at << ": success with a state that no header documents:\n"
                << run.after;
            ExpectRepeatCompletes(row, complete, at + ", repeated");
            return;
        }
    }

    // The row's call without faults: how many calls it makes through the
    // module's imports, the state it completes and the partial states its
    // header documents; nothing when it fails without faults.
    struct Counted {
        int calls = 0;
        std::string complete;
        std::set<std::string> partials;
    };
    std::optional<Counted> Count(const SweepRow& row) {
        const SweepRun counted = RunInProcess(row, FaultMode::Count, 0);
        EXPECT_TRUE(counted.succeeded && !counted.threw) << "the call fails without faults";
        EXPECT_EQ("", counted.problem);
        EXPECT_GT(counted.calls, 0);
        if (!counted.succeeded || counted.threw || !counted.problem.empty() || counted.calls <= 0)
            return std::nullopt;
        return Counted{counted.calls, counted.after, PartialStates(row)};
    }

    // Each call k in turn fails in the given way: the export reports it, lets
    // no exception out and leaves a documented state, which the next call for
    // the same work completes.
    void ExpectEveryFailureKeptItsWord(const SweepRow& row, const Counted& counted,
                                       FaultMode mode) {
        for (int call = 1; call <= counted.calls; ++call) {
            const SweepRun run = RunInProcess(row, mode, call);
            const std::string at = std::string(ModeName(mode)) + " at call " +
                                   std::to_string(call) + " of " + std::to_string(counted.calls);
            EXPECT_FALSE(run.threw) << at << ": an exception left the export";
            EXPECT_EQ("", run.problem) << at;
            if (run.succeeded) {
                ExpectSuccessKeptItsWord(row, run, counted.complete, counted.partials, at);
                continue;
            }
            const bool documented =
                run.after == run.before || run.after == counted.complete ||
                counted.partials.count(run.after) ||
                (row.stepwise && LiesBetween(run.after, run.before, counted.complete));
            EXPECT_TRUE(documented) << at << ": a state that no header documents:\n"
                                    << run.after << "--- before:\n"
                                    << run.before << "--- complete:\n"
                                    << counted.complete;
            // What such a call leaves, the next call for the same work finds
            // and completes.
            if (row.success == SuccessLeaves::CompletedByRepeat && run.after != counted.complete)
                ExpectRepeatCompletes(row, counted.complete, at + ", repeated");
        }
    }

    std::set<std::string> PartialStates(const SweepRow& row) {
        std::set<std::string> states;
        for (const auto partial : row.partials) {
            Prepare(row);
            partial(m_place);
            states.insert(row.state(m_place));
        }
        return states;
    }

    SweepPlace m_place;

private:
    void ClearFolder() {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((m_place.folder + "*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return;
        do
            DeleteFileA((m_place.folder + found.cFileName).c_str());
        while (FindNextFileA(search, &found));
        FindClose(search);
    }

    // The timing log is put back as found by the timing row, which runs
    // under its lock; the other rows leave it alone.
    static std::optional<std::string> ReadFile(const char* file) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void RestoreFile(const char* file, const std::optional<std::string>& contents) {
        if (ReadFile(file) == contents)
            return;
        if (contents)
            std::ofstream(file, std::ios::binary | std::ios::trunc) << *contents;
        else
            DeleteFileA(file);
    }

    std::optional<std::string> m_timingLog;
    std::optional<ScratchKeys> m_scratch;
    std::optional<FaultSeam> m_seam;
};

TEST_P(FaultSweepTest, EveryCallFailingOnceIsReportedAndLosesNothing) {
    const std::optional<Counted> counted = Count(GetParam());
    ASSERT_TRUE(counted);
    ExpectEveryFailureKeptItsWord(GetParam(), *counted, FaultMode::Once);
}

TEST_P(FaultSweepTest, EveryCallFailingFromThenOnIsReportedAndLosesNothing) {
    const std::optional<Counted> counted = Count(GetParam());
    ASSERT_TRUE(counted);
    ExpectEveryFailureKeptItsWord(GetParam(), *counted, FaultMode::Persistent);
}

TEST_P(FaultSweepTest, EveryCallThatEndsTheProcessIsCompletedByTheNextCall) {
    const SweepRow& row = GetParam();
    const std::optional<Counted> counted = Count(row);
    ASSERT_TRUE(counted);
    for (int call = 1; call <= counted->calls; ++call) {
        Prepare(row);
        const DWORD exit = RunKilled(row, call);
        EXPECT_TRUE(exit == kKilledAtCall || exit == 0) << "the child ended with " << exit;
        ExpectRepeatCompletes(row, counted->complete,
                              "repeated after a kill at call " + std::to_string(call));
    }
}

std::string RowName(const ::testing::TestParamInfo<SweepRow>& info) { return info.param.name; }

} // namespace

// How GoogleTest shows a row in its messages.
void PrintTo(const SweepRow& row, std::ostream* out) { *out << row.name; }

namespace {

#ifdef VELORA_SWEEP_TIMING
INSTANTIATE_TEST_SUITE_P(Timing, FaultSweepTest, ::testing::ValuesIn(TimingRows()), RowName);
#else
INSTANTIATE_TEST_SUITE_P(Registration, FaultSweepTest, ::testing::ValuesIn(RegistrationRows()),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Instances, FaultSweepTest, ::testing::ValuesIn(InstanceRows()), RowName);
INSTANTIATE_TEST_SUITE_P(ProfileFiles, FaultSweepTest, ::testing::ValuesIn(ProfileFileRows()),
                         RowName);
INSTANTIATE_TEST_SUITE_P(SharedMemory, FaultSweepTest, ::testing::ValuesIn(SharedMemoryRows()),
                         RowName);
// The exports of the registry walks, property values and object identifiers.
INSTANTIATE_TEST_SUITE_P(RegistryPrimitives, FaultSweepTest,
                         ::testing::ValuesIn(RegistryPrimitiveRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Properties, FaultSweepTest, ::testing::ValuesIn(PropertyRows()), RowName);
INSTANTIATE_TEST_SUITE_P(ObjectIds, FaultSweepTest, ::testing::ValuesIn(ObjectIdRows()), RowName);
#endif

} // namespace
} // namespace velora::test
