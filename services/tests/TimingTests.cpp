// The timer against the real counter, and through the module's imports with a
// message box that never waits, a fixed clock and, where the arithmetic is
// checked, a counter of the test's own. The timing log is put back as found.
#include "velora/VLServices.h"

#include "ImportPatch.h"
#include "TestPrelude.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velora::test {
namespace {

// Checks VLMeasureTiming through start and stop calls, judging it by its return value, its
// receivers, the log file and the imported calls it makes. The fixture redirects the module's
// imports to small replacement functions, and these take their answers from s_observed and append
// their names to its call list. As plain functions without a context argument they must share that
// one global, so SetUp clears it before the first patch goes in. Tests that leave the counter
// unpatched see no counter entries in the list.
constexpr const char* kLogFile = "C:\\VLMeasureTiming.ini";
// Preset for receivers: one that still holds this value after a call was not written to.
constexpr unsigned long kUntouched = 0xDEADBEEF;

HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// A missing log gives nullopt and an empty one gives an empty string. TearDown depends on the
// difference, since it deletes the file in the first case and rewrites it in the second.
std::optional<std::string> ReadLog() {
    std::ifstream in(kLogFile, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the module did through its patched imports, in order.
struct Observed {
    std::vector<std::string> calls;
    std::string boxText;
    std::string boxCaption;
    HWND boxOwner = nullptr;
    UINT boxType = 0;
    SYSTEMTIME clock = {};
    // The test's counter: whether it works and the values it gives.
    bool frequencyWorks = true;
    bool counterWorks = true;
    LONGLONG frequency = 0;
    LONGLONG count = 0;
};
Observed s_observed;

// Copies both texts, so a test can compare them after the call has returned. Neither pointer may
// be null, because a std::string cannot be assigned from one.
int WINAPI RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    s_observed.calls.push_back("box");
    s_observed.boxOwner = owner;
    s_observed.boxText = text;
    s_observed.boxCaption = caption;
    s_observed.boxType = type;
    return IDOK;
}

void WINAPI FixedClock(LPSYSTEMTIME now) {
    s_observed.calls.push_back("clock");
    *now = s_observed.clock;
}

// Stores the frequency even when it is set to report failure, so the return value alone tells the
// module that the query failed.
BOOL WINAPI TestFrequency(LARGE_INTEGER* frequency) {
    s_observed.calls.push_back("frequency");
    frequency->QuadPart = s_observed.frequency;
    return s_observed.frequencyWorks;
}

BOOL WINAPI TestCounter(LARGE_INTEGER* count) {
    s_observed.calls.push_back("counter");
    count->QuadPart = s_observed.count;
    return s_observed.counterWorks;
}

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_observed = Observed();
        // SYSTEMTIME holds the weekday between month and day, so the 0 is the weekday and 12 the
        // day. The log stamp becomes 20260412 9:5:7:42, with month and day padded to two digits
        // and the time fields left unpadded.
        s_observed.clock = {2026, 4, 0, 12, 9, 5, 7, 42};
        m_logBefore = ReadLog();
        m_box.emplace(Module(), "user32.dll", "MessageBoxA", reinterpret_cast<void*>(&RecordBox));
        m_clock.emplace(Module(), "kernel32.dll", "GetSystemTime",
                        reinterpret_cast<void*>(&FixedClock));
    }

    // Takes the patches out before the log is put back, in the reverse of the order in which they
    // went in. The counter patches may be empty here, and resetting an empty optional does
    // nothing.
    void TearDown() override {
        m_counter.reset();
        m_frequency.reset();
        m_clock.reset();
        m_box.reset();
        if (m_logBefore)
            std::ofstream(kLogFile, std::ios::binary | std::ios::trunc) << *m_logBefore;
        else
            DeleteFileA(kLogFile);
    }

    // From here on the module reads the test's counter.
    void UseTestCounter(LONGLONG frequency) {
        // May be called repeatedly within a test, as the truncation cases do: emplace destroys the
        // patch already held before it builds the next one.
        s_observed.frequency = frequency;
        m_frequency.emplace(Module(), "kernel32.dll", "QueryPerformanceFrequency",
                            reinterpret_cast<void*>(&TestFrequency));
        m_counter.emplace(Module(), "kernel32.dll", "QueryPerformanceCounter",
                          reinterpret_cast<void*>(&TestCounter));
    }

    std::optional<std::string> m_logBefore;

private:
    std::optional<ImportPatch> m_box;
    std::optional<ImportPatch> m_clock;
    std::optional<ImportPatch> m_frequency;
    std::optional<ImportPatch> m_counter;
};

TEST_F(TimingTest, TenMillisecondsAreAboutTenThousandMicroseconds) {
    LARGE_INTEGER frequency, start, before, after;
    // Read before the start call, as the other reading is taken after the stop call, so the two
    // enclose the interval that the module measures.
    QueryPerformanceCounter(&before);
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    Sleep(10);
    unsigned long elapsed = kUntouched;
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, &elapsed, nullptr, nullptr));
    QueryPerformanceCounter(&after);

    // The enclosing interval in microseconds, an upper bound for the module's own: at 10,000,000
    // counts a second, 100,500 counts give 10,050. The lower bound is 9000 because Sleep follows
    // the system tick and may end slightly early by this counter.
    const auto around = (after.QuadPart - before.QuadPart) * 1000000 / frequency.QuadPart;
    EXPECT_GE(elapsed, 9000u);
    EXPECT_LE(elapsed, static_cast<unsigned long>(around));
}

TEST_F(TimingTest, ElapsedTimeIsTruncatedTowardZeroAndReportedInItsLow32Bits) {
    // One count at 3 per second is 333333.3 microseconds and gives 333333; 99999 counts at ten
    // million per second are 9999.9 and give 9999. At a million per second, 2^32 + 7 counts keep
    // the low 32 bits, 7. A counter that ran backwards gives -333333, not -333334, reported as
    // 4294633963.
    const struct {
        LONGLONG frequency;
        LONGLONG counts;
        unsigned long elapsed;
    } cases[] = {
        {3, 1, 333333},
        {10000000, 99999, 9999},
        {1000000, (1LL << 32) + 7, 7},
        {3, -1, static_cast<unsigned long>(-333333L)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts);
        UseTestCounter(c.frequency);
        LARGE_INTEGER frequency, start;
        // A start other than zero makes the result depend on the difference of the two readings,
        // not on the second one alone.
        s_observed.count = 1000;
        ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
        EXPECT_EQ(c.frequency, frequency.QuadPart);
        EXPECT_EQ(1000, start.QuadPart);
        s_observed.count = 1000 + c.counts;
        unsigned long elapsed = kUntouched;
        ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, &elapsed, nullptr, nullptr));
        EXPECT_EQ(c.elapsed, elapsed);
    }
}

TEST_F(TimingTest, AStopWithoutReceiversShowsAndWritesNothing) {
    LARGE_INTEGER frequency, start;
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    EXPECT_NE(0, VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, nullptr));
    // The counter is the real one here, so an empty list means that neither the box nor the clock
    // was called.
    EXPECT_TRUE(s_observed.calls.empty());
    EXPECT_EQ(m_logBefore, ReadLog());
}

TEST_F(TimingTest, TheBoxIsClosedBeforeTheTimeStampIsTaken) {
    LARGE_INTEGER frequency, start;
    ASSERT_NE(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    unsigned long elapsed = kUntouched;
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, &elapsed, "Caption", "Order"));

    // A box can stay open for any length of time, so the order decides whether the log entry
    // carries the time of the stop or of the box's closing. It must be the latter.
    EXPECT_EQ((std::vector<std::string>{"box", "clock"}), s_observed.calls);
    EXPECT_EQ("Time taken = " + std::to_string(elapsed) + " micro-second", s_observed.boxText);
    EXPECT_EQ("Caption", s_observed.boxCaption);
    EXPECT_EQ(nullptr, s_observed.boxOwner);
    EXPECT_EQ(UINT(MB_OK), s_observed.boxType);
}

int WINAPI FailingBox(HWND, LPCSTR, LPCSTR, UINT) {
    s_observed.calls.push_back("box");
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

// A box that cannot be shown (no desktop, no memory) still lets the entry be
// written: the two go unnoticed separately.
TEST_F(TimingTest, ABoxThatFailsStillGetsItsLogEntryWritten) {
    // Patches over the fixture's recording box. As a local it is destroyed when the test body
    // ends, before TearDown removes the patch beneath it.
    const ImportPatch failing(Module(), "user32.dll", "MessageBoxA",
                              reinterpret_cast<void*>(&FailingBox));
    UseTestCounter(1000000);
    LARGE_INTEGER frequency = {}, start = {};
    // With a start of zero and a million counts a second, the count is itself the elapsed time, so
    // no start call is needed and 4321 appears unchanged in the entry.
    frequency.QuadPart = 1000000;
    s_observed.count = 4321;
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, nullptr, "Caption", "Boxless"));
    EXPECT_EQ((std::vector<std::string>{"counter", "box", "clock"}), s_observed.calls);
    const std::optional<std::string> log = ReadLog();
    ASSERT_TRUE(log);
    EXPECT_NE(std::string::npos, log->find("<20260412 9:5:7:42> Boxless=4321 micro-second"));
}

TEST_F(TimingTest, LogEntriesCarryTheUtcTimeAndTheTextWithKeysCutAt1023Characters) {
    UseTestCounter(1000000);
    LARGE_INTEGER frequency = {}, start = {};
    frequency.QuadPart = 1000000;
    start.QuadPart = 0;
    s_observed.count = 1234;
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, "Decode"));
    const std::string longText(2000, 'L');
    s_observed.clock.wYear = 987;
    s_observed.clock.wHour = 23;
    ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, longText.c_str()));

    const std::optional<std::string> log = ReadLog();
    ASSERT_TRUE(log);
    EXPECT_NE(std::string::npos, log->find("[VLMeasureTiming]"));
    EXPECT_NE(std::string::npos, log->find("<20260412 9:5:7:42> Decode=1234 micro-second"));
    // The stamp with its brackets and following blank takes 21 characters, which leaves 1002 of
    // the 2000 letters. The equals sign directly after them in the search shows that the key ends
    // there. The year 987 is padded to 0987.
    const std::string cutKey = ("<09870412 23:5:7:42> " + longText).substr(0, 1023);
    const std::size_t entry = log->find(cutKey + "=1234 micro-second");
    EXPECT_NE(std::string::npos, entry) << "no entry with the key cut to 1023 characters";
}

TEST_F(TimingTest, NoCounterOrNoFrequencyGivesZeroAndNothingElse) {
    UseTestCounter(10000000);
    LARGE_INTEGER frequency = {}, start = {};

    s_observed.frequencyWorks = false;
    EXPECT_EQ(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    EXPECT_EQ((std::vector<std::string>{"frequency"}), s_observed.calls);
    s_observed.frequencyWorks = true;

    s_observed.counterWorks = false;
    EXPECT_EQ(0, VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr));
    unsigned long elapsed = kUntouched;
    s_observed.calls.clear();
    EXPECT_EQ(0, VLMeasureTiming(0, &frequency, &start, &elapsed, "Caption", "Text"));
    EXPECT_EQ((std::vector<std::string>{"counter"}), s_observed.calls);
    s_observed.counterWorks = true;

    // Zero would be a division by zero and a negative frequency has no meaning. Both are refused
    // after the counter has been read but before the box, the clock or the receiver is touched.
    for (const LONGLONG noFrequency : {0LL, -5LL}) {
        SCOPED_TRACE(noFrequency);
        frequency.QuadPart = noFrequency;
        s_observed.calls.clear();
        EXPECT_EQ(0, VLMeasureTiming(0, &frequency, &start, &elapsed, "Caption", "Text"));
        EXPECT_EQ((std::vector<std::string>{"counter"}), s_observed.calls);
    }

    // Null pointers are refused earlier still, before the frequency or the counter is queried.
    s_observed.calls.clear();
    EXPECT_EQ(0, VLMeasureTiming(1, nullptr, &start, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, VLMeasureTiming(1, &frequency, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, VLMeasureTiming(0, nullptr, &start, &elapsed, "Caption", "Text"));
    EXPECT_EQ(0, VLMeasureTiming(0, &frequency, nullptr, &elapsed, "Caption", "Text"));
    EXPECT_TRUE(s_observed.calls.empty());

    EXPECT_EQ(kUntouched, elapsed);
    EXPECT_EQ(m_logBefore, ReadLog());
}

// The log's keys that carry the test clock's time stamp, as the profile
// functions read them back, each with its value.
std::vector<std::pair<std::string, std::string>> StampedEntries() {
    std::vector<char> keys(1 << 16);
    // A null key name asks for the section's key names, each ended by a zero, with one more zero
    // after the last. The returned length leaves out that final zero, so the walk below ends after
    // the last name.
    const DWORD length = GetPrivateProfileStringA("VLMeasureTiming", nullptr, "", keys.data(),
                                                  static_cast<DWORD>(keys.size()), kLogFile);
    std::vector<std::pair<std::string, std::string>> entries;
    for (DWORD at = 0; at < length; at += static_cast<DWORD>(std::strlen(keys.data() + at)) + 1) {
        const std::string key = keys.data() + at;
        // A search limited to position 0 tests for a prefix, and passes over entries that were in
        // the log before the test.
        if (key.rfind("<20260412 9:5:7:42>", 0) != 0)
            continue;
        char value[128] = "";
        GetPrivateProfileStringA("VLMeasureTiming", key.c_str(), "", value, sizeof value, kLogFile);
        entries.emplace_back(key, value);
    }
    return entries;
}

TEST_F(TimingTest, LogTextsThatTheProfileFormatReadsAsStructureAreWrittenAsBlanks) {
    // An equals sign or a control character becomes one blank each, so the two line breaks around
    // the bracketed word give two blanks each and the brackets stay inside the key. Blanks at the
    // end of a key are gone when it is read back, which leaves just the stamp for the last text.
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"decode a=b", "<20260412 9:5:7:42> decode a b"},
        {"x\r\n[Injected]\r\nk", "<20260412 9:5:7:42> x  [Injected]  k"},
        {"tab\there, bell\a, delete\x7f", "<20260412 9:5:7:42> tab here, bell , delete"},
        {"==", "<20260412 9:5:7:42>"},
    };
    UseTestCounter(1000000);
    LARGE_INTEGER frequency = {}, start = {};
    frequency.QuadPart = 1000000;
    s_observed.count = 1234;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts each case from no log, so the entries read back are those of this one call.
        DeleteFileA(kLogFile);
        ASSERT_NE(0, VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, c.text));
        EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{c.key, "1234 micro-second"}}),
                  StampedEntries());
        char sections[256] = "";
        const DWORD length = GetPrivateProfileSectionNamesA(sections, sizeof sections, kLogFile);
        EXPECT_EQ(std::string("VLMeasureTiming"), std::string(sections, length).c_str())
            << "the log holds another section";
    }
}

} // namespace
} // namespace velora::test
