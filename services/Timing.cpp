// The timer: microseconds between a start and a stop call over the
// performance counter, reported to the caller, in a message box and in the
// timing log.
#include "ProfileFiles.h"

#include "velora/VLServices.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velora {
namespace {

constexpr const char* kLogFile = "C:\\VLMeasureTiming.ini";
constexpr const char* kLogSection = "VLMeasureTiming";
constexpr std::size_t kKeySize = 1024;
constexpr std::size_t kTextSize = 128;

int StartTiming(LARGE_INTEGER* frequency, LARGE_INTEGER* start) {
    if (!QueryPerformanceFrequency(frequency))
        return 0;
    return QueryPerformanceCounter(start);
}

// ((now - start) * 1,000,000) / frequency in signed 64-bit arithmetic,
// truncated toward zero; difference and product wrap as two's complement
// instead of overflowing.
std::int64_t ElapsedMicroseconds(const LARGE_INTEGER& now, const LARGE_INTEGER& start,
                                 std::int64_t frequency) {
    const std::uint64_t counts =
        static_cast<std::uint64_t>(now.QuadPart) - static_cast<std::uint64_t>(start.QuadPart);
    return static_cast<std::int64_t>(counts * 1000000u) / frequency;
}

void ShowElapsed(const char* caption, unsigned long microseconds) {
    char text[kTextSize];
    std::snprintf(text, sizeof text, "Time taken = %lu micro-second", microseconds);
    MessageBoxA(nullptr, text, caption, MB_OK);
}

// What the profile format reads as structure inside a key: a line break or
// any other control character would end the entry (and could start a section
// of the caller's making), an equals sign would end the key. Each is written
// as a space, so an entry always reads back as one key of the log's section.
void BlankStructure(char* text) {
    for (; *text; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        if (c < 0x20 || c == 0x7F || c == '=')
            *text = ' ';
    }
}

// The key carries the UTC time of this call, so it must come after any box.
void LogElapsed(const char* logText, unsigned long microseconds) {
    SYSTEMTIME now;
    GetSystemTime(&now);
    char key[kKeySize];
    std::snprintf(key, sizeof key, "<%04lu%02lu%02lu %lu:%lu:%lu:%lu> %s",
                  static_cast<unsigned long>(now.wYear), static_cast<unsigned long>(now.wMonth),
                  static_cast<unsigned long>(now.wDay), static_cast<unsigned long>(now.wHour),
                  static_cast<unsigned long>(now.wMinute), static_cast<unsigned long>(now.wSecond),
                  static_cast<unsigned long>(now.wMilliseconds), logText);
    BlankStructure(key);
    char value[kTextSize];
    std::snprintf(value, sizeof value, "%lu micro-second", microseconds);
    // A failed write goes unnoticed, as a failed message box does.
    static_cast<void>(WriteProfileEntry(kLogFile, kLogSection, key, value));
}

int StopTiming(const LARGE_INTEGER& frequency, const LARGE_INTEGER& start, unsigned long* elapsed,
               const char* caption, const char* logText) {
    LARGE_INTEGER now;
    const BOOL read = QueryPerformanceCounter(&now);
    if (!read || frequency.QuadPart <= 0)
        return 0;
    const auto microseconds =
        static_cast<unsigned long>(ElapsedMicroseconds(now, start, frequency.QuadPart));
    if (elapsed)
        *elapsed = microseconds;
    if (caption)
        ShowElapsed(caption, microseconds);
    if (logText)
        LogElapsed(logText, microseconds);
    return read;
}

} // namespace
} // namespace velora

using namespace velora;

int VLMeasureTiming(int mode, LARGE_INTEGER* frequency, LARGE_INTEGER* start,
                    unsigned long* elapsed, const char* caption, const char* logText) {
    if (!frequency || !start)
        return 0;
    if (mode)
        return StartTiming(frequency, start);
    return StopTiming(*frequency, *start, elapsed, caption, logText);
}
