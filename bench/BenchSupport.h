// Timing, scratch registry and result recording of the benchmark.
#pragma once

#include "Owner.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace velora::bench {

// Microseconds of the performance counter.
class Clock {
public:
    Clock();
    double Now() const;

private:
    double m_microsPerCount;
};

double Median(std::vector<double> values);

// One side of a comparison: an untimed preparation, the timed call, and an
// untimed clean-up after each round (undoing what the round's calls left,
// such as libraries they kept loaded).
struct Side {
    std::function<void()> prepare;
    std::function<void()> call;
    std::function<void()> endRound = nullptr;
};

struct Comparison {
    double ours;     // median microseconds per call
    double platform; // the same for the platform's sequence
    double Ratio() const { return ours / platform; }
};

// Medians per call of both sides over `rounds` interleaved rounds of `calls`
// timed calls each; the side that goes first alternates from round to round.
Comparison Compare(const Clock& clock, const Side& ours, const Side& platform, int rounds,
                   int calls);

// A target's comparison, measured again while it misses what the target and
// the accepted-target table allow, at most kMostMeasurements times in all: a
// burst of load on a shared machine passes, a real cost stays. `best` is the
// measurement of the lowest ratio; `ratios` lists every measurement's.
inline constexpr int kMostMeasurements = 3;
struct Measured {
    Comparison best;
    std::vector<double> ratios;
};
Measured Measure(const std::string& target, double limit,
                 const std::function<Comparison()>& measure);

// Scratch keys in place of HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT and
// HKEY_CURRENT_USER for every registry call of the process, below
// HKEY_CURRENT_USER\Software\VeloraBench-<process>-<n>; deleted when it goes.
class ScratchRegistry {
public:
    ScratchRegistry();
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;
    ~ScratchRegistry();

private:
    std::string m_path;
    UniqueKey m_machine;
    UniqueKey m_classes;
    UniqueKey m_user;
};

// The process's committed bytes (PagefileUsage: Wine reports PrivateUsage as 0).
SIZE_T CommittedBytes();

// Rows of the CSV file, and the targets with whether each was met, missed
// within what the accepted-target table allows, or missed. With patterns
// given, only the rows and targets whose names contain one of them are
// wanted; the benchmark skips the others.
class Report {
public:
    Report(const char* csvPath, std::vector<std::string> patterns);
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report();

    [[nodiscard]] bool Wants(const std::string& name) const;

    void Row(const std::string& benchmark, unsigned long n, double ours, double platform,
             const char* unit);
    // A target of the ratio of our median to the platform's: met up to
    // `limit`; `against` names the platform's sequence when `what` does not.
    // Judged by the lowest of the measurements' ratios, all of them shown.
    void Target(const std::string& what, const char* against, const std::vector<double>& ratios,
                double limit);
    // A floor row among the targets: the ratio of two platform sequences and
    // what it means for the target it bounds from below. Not judged.
    void Floor(const std::string& what, double ratio, const std::string& meaning);
    // Prints the targets, the accepted ones with their reasons; true when
    // every one was met or accepted.
    [[nodiscard]] bool Summary() const;
    // True when at least one row was recorded.
    [[nodiscard]] bool Recorded() const { return m_rows > 0; }

private:
    std::FILE* m_csv;
    std::vector<std::string> m_patterns;
    int m_rows = 0;
    std::vector<std::string> m_targets; // the verdicts, each with what it compared
    std::vector<std::string> m_reasons; // of the targets missed that have a bound, in order
    int m_met = 0;
    int m_accepted = 0;
    int m_missed = 0;
};

} // namespace velora::bench
