// Timing, scratch registry and result recording of the benchmark.
#pragma once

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

// One side of a comparison: an untimed preparation and the timed call.
struct Side {
    std::function<void()> prepare;
    std::function<void()> call;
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
    HKEY m_machine = nullptr;
    HKEY m_classes = nullptr;
    HKEY m_user = nullptr;
};

// The process's committed bytes (PagefileUsage: Wine reports PrivateUsage as 0).
SIZE_T CommittedBytes();

// Rows of the CSV file, and the targets with whether each was met, missed
// within what the accepted-target table allows, or missed.
class Report {
public:
    explicit Report(const char* csvPath);
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report();

    void Row(const std::string& benchmark, unsigned long n, double ours, double platform,
             const char* unit);
    void Target(const std::string& what, double ratio, double limit);
    // Prints the targets, the accepted ones with their reasons; true when
    // every one was met or accepted.
    bool Summary() const;

private:
    std::FILE* m_csv;
    std::vector<std::string> m_targets;
    std::vector<std::string> m_reasons; // of the accepted targets, in order
    int m_met = 0;
    int m_accepted = 0;
    int m_missed = 0;
};

} // namespace velora::bench
