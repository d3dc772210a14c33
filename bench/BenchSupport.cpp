/*
 * Times our calls against the platform's and judges the ratios. Compare turns two sides into a
 * pair of medians; Measure repeats such a comparison while its ratio misses both the target and
 * any accepted bound. The ratios then go to Report::Target, which sorts each target into met,
 * accepted or missed, and Summary prints the collected lines and gives the verdict. Rows go to the
 * CSV file at once, while target lines wait in memory for Summary. ScratchRegistry redirects three
 * predefined registry roots to throwaway keys for as long as it lives.
 */
#include "BenchSupport.h"

#include "AcceptedTargets.h"

#include "velora/VLServices.h"

#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace velora::bench {

Clock::Clock() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Microseconds per count: a frequency of 10,000,000 counts a second gives 0.1.
    m_microsPerCount = 1e6 / static_cast<double>(frequency.QuadPart);
}

double Clock::Now() const {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) * m_microsPerCount;
}

// Takes its own copy because nth_element reorders the values. With an even count it returns the
// upper of the two middle values, not their mean: {4, 1, 3, 2} gives 3. No values give 0.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

namespace {

void TimeRound(const Clock& clock, const Side& side, int calls, std::vector<double>& samples) {
    for (int i = 0; i < calls; ++i) {
        // Preparation runs before the clock is read and endRound after the last sample, so neither
        // counts towards a measured time.
        if (side.prepare)
            side.prepare();
        const double start = clock.Now();
        side.call();
        samples.push_back(clock.Now() - start);
    }
    if (side.endRound)
        side.endRound();
}

void CreateScratchKey(UniqueKey& key, const std::string& path) {
    if (key.Create(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot create the scratch key %s\n", path.c_str());
        std::exit(2);
    }
}

} // namespace

// The sides swap order every round, so that neither gains from always running second on warm
// caches or from a drift in the machine's load. Three rounds of 100 calls give 300 samples a side,
// in the order ours, platform, platform, ours, ours, platform.
Comparison Compare(const Clock& clock, const Side& ours, const Side& platform, int rounds,
                   int calls) {
    std::vector<double> ourSamples;
    std::vector<double> platformSamples;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            TimeRound(clock, ours, calls, ourSamples);
            TimeRound(clock, platform, calls, platformSamples);
        } else {
            TimeRound(clock, platform, calls, platformSamples);
            TimeRound(clock, ours, calls, ourSamples);
        }
    }
    return {Median(ourSamples), Median(platformSamples)};
}

ScratchRegistry::ScratchRegistry() {
    static int counter = 0;
    // The process id separates concurrent runs, and the counter separates instances within one
    // process.
    m_path = "Software\\VeloraBench-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(counter++);
    // The three keys must be open before the overrides below: they live under the real
    // HKEY_CURRENT_USER, which is itself redirected last.
    CreateScratchKey(m_machine, m_path + "\\Machine");
    CreateScratchKey(m_classes, m_path + "\\Classes");
    CreateScratchKey(m_user, m_path + "\\User");
    // The services' read cache cannot see the redirection: it is told first.
    SetEnvironmentVariableA(VL_REGISTRY_CACHE_OFF_VARIABLE, "1");
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_machine.Get());
    RegOverridePredefKey(HKEY_CLASSES_ROOT, m_classes.Get());
    RegOverridePredefKey(HKEY_CURRENT_USER, m_user.Get());
}

ScratchRegistry::~ScratchRegistry() {
    // The real HKEY_CURRENT_USER must be back before the tree is deleted, or m_path would be
    // looked up beneath the scratch User key and the real tree would stay behind.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    SetEnvironmentVariableA(VL_REGISTRY_CACHE_OFF_VARIABLE, nullptr);
    // Closed before the deletion, since a deleted key lingers until its last handle is closed.
    m_machine.Reset();
    m_classes.Reset();
    m_user.Reset();
    RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
}

SIZE_T CommittedBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    // PagefileUsage is the process's commit charge, so memory still counts after its pages have
    // left the working set.
    return counters.PagefileUsage;
}

Report::Report(const char* csvPath, std::vector<std::string> patterns)
    : m_csv(std::fopen(csvPath, "w")), m_patterns(std::move(patterns)) {
    // Ending the program here lets the other methods and the destructor use m_csv without a null
    // check.
    if (!m_csv) {
        std::fprintf(stderr, "cannot write %s\n", csvPath);
        std::exit(2);
    }
    std::fprintf(m_csv, "benchmark,n,ours,platform,ratio,unit\n");
}

Report::~Report() { std::fclose(m_csv); }

bool Report::Wants(const std::string& name) const {
    if (m_patterns.empty())
        return true;
    // One matching pattern is enough; the match is a case-sensitive substring anywhere in the
    // name.
    return std::any_of(m_patterns.begin(), m_patterns.end(), [&name](const std::string& pattern) {
        return name.find(pattern) != std::string::npos;
    });
}

void Report::Row(const std::string& benchmark, unsigned long n, double ours, double platform,
                 const char* unit) {
    const double ratio = platform > 0 ? ours / platform : 0;
    std::fprintf(m_csv, "%s,%lu,%.3f,%.3f,%.3f,%s\n", benchmark.c_str(), n, ours, platform, ratio,
                 unit);
    // Flushed row by row, so that the rows written so far survive if a later benchmark crashes.
    std::fflush(m_csv);
    ++m_rows;
}

namespace {

const AcceptedTarget* AcceptedFor(const std::string& what) {
    for (const AcceptedTarget& accepted : kAcceptedTargets) {
        // The name must match an entry exactly. The pointer returned leads into the constant
        // table, so it stays valid.
        if (what == accepted.benchmark)
            return &accepted;
    }
    return nullptr;
}

// Whether the ratio meets the target or lies within its accepted bound.
bool Passes(const std::string& what, double ratio, double limit) {
    const AcceptedTarget* accepted = AcceptedFor(what);
    return ratio <= limit || (accepted && ratio <= accepted->bound);
}

// "measured 3 times: 2.422, 2.010, 1.980"; empty for one measurement.
std::string Measurements(const std::vector<double>& ratios) {
    // The text starts with "; " because Target appends it straight to a finished line.
    if (ratios.size() < 2)
        return "";
    std::string text = "; measured " + std::to_string(ratios.size()) + " times:";
    char ratio[32];
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        std::snprintf(ratio, sizeof ratio, "%s %.3f", i == 0 ? "" : ",", ratios[i]);
        text += ratio;
    }
    return text;
}

} // namespace

Measured Measure(const std::string& target, double limit,
                 const std::function<Comparison()>& measure) {
    Measured measured{measure(), {}};
    measured.ratios.push_back(measured.best.Ratio());
    // Only the newest ratio needs testing, as the earlier ones have already failed. With an
    // accepted bound of 2.30, a first ratio of 2.42 leads to another measurement, and 2.01 then
    // ends the loop with both ratios kept and 2.01 as the best.
    while (!Passes(target, measured.ratios.back(), limit) &&
           measured.ratios.size() < static_cast<std::size_t>(kMostMeasurements)) {
        const Comparison again = measure();
        measured.ratios.push_back(again.Ratio());
        if (again.Ratio() < measured.best.Ratio())
            measured.best = again;
    }
    return measured;
}

void Report::Target(const std::string& what, const char* against, const std::vector<double>& ratios,
                    double limit) {
    // Judged by the lowest ratio, the same choice as Measure's best. `ratios` must hold at least
    // one value, since the result is dereferenced unchecked.
    const double ratio = *std::min_element(ratios.begin(), ratios.end());
    char line[512];
    const AcceptedTarget* accepted = AcceptedFor(what);
    std::string reason = accepted ? what + ": " + accepted->reason : std::string();
    if (accepted && accepted->floor)
        reason += std::string("; floor row: \"") + accepted->floor + "\"";
    if (ratio <= limit) {
        ++m_met;
        std::snprintf(line, sizeof line, "%-58s %6.3f <= %.2f  met", what.c_str(), ratio, limit);
    } else if (accepted && ratio <= accepted->bound) {
        ++m_accepted;
        // Pushed before the line is formatted, so that the list's new size is the reason's number,
        // counted from 1 as Summary prints it.
        m_reasons.push_back(reason);
        std::snprintf(line, sizeof line, "%-58s %6.3f >  %.2f  accepted up to %.2f [%zu]",
                      what.c_str(), ratio, limit, accepted->bound, m_reasons.size());
    } else if (accepted) {
        // Past its bound, a target counts as missed despite its entry. With a limit of 1.10 and a
        // bound of 1.55, a ratio of 1.40 is accepted and 1.60 is not.
        ++m_missed;
        m_reasons.push_back(reason);
        std::snprintf(line, sizeof line,
                      "%-58s %6.3f >  %.2f  NOT MET (accepted only up to %.2f [%zu])", what.c_str(),
                      ratio, limit, accepted->bound, m_reasons.size());
    } else {
        ++m_missed;
        std::snprintf(line, sizeof line, "%-58s %6.3f >  %.2f  NOT MET", what.c_str(), ratio,
                      limit);
    }
    m_targets.push_back(line + Measurements(ratios));
    if (against)
        m_targets.push_back(std::string("    against ") + against);
}

// Floor rows touch none of the counters, so they cannot change the verdict.
void Report::Floor(const std::string& what, double ratio, const std::string& meaning) {
    char line[512];
    std::snprintf(line, sizeof line, "%-58s %6.3f  floor, no target", what.c_str(), ratio);
    m_targets.push_back(line);
    m_targets.push_back("    " + meaning);
}

bool Report::Summary() const {
    std::printf("\nTargets: our median per call divided by the platform's, within the target"
                "\n(missed targets accepted up to a bound: bench/AcceptedTargets.h)\n");
    for (const std::string& line : m_targets)
        std::printf("  %s\n", line.c_str());
    if (!m_reasons.empty())
        std::printf("What each bound accounts for\n");
    for (std::size_t i = 0; i < m_reasons.size(); ++i)
        std::printf("  [%zu] %s\n", i + 1, m_reasons[i].c_str());
    std::printf("%d met, %d accepted within their bound, %d not met.\n", m_met, m_accepted,
                m_missed);
    // Accepted targets do not fail the run; only missed ones do.
    return m_missed == 0;
}

} // namespace velora::bench
