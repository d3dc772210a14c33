/*
 * Writes the demo's progress to stdout and builds its strings; Row lines up its text by passing
 * the label through Padded.
 */
#include "Report.h"

#include <cstdarg>
#include <cstdio>

namespace demo {

void Step(int number, const std::string& title) {
    std::printf("\n%d  %s\n", number, title.c_str());
}

void Row(const std::string& label, const std::string& text, std::size_t labelWidth) {
    std::printf("   %s %s\n", Padded(label, labelWidth).c_str(), text.c_str());
}

bool Failed(const std::string& what, const std::string& remedy) {
    std::printf("\nFAILED: %s\n  fix: %s\n", what.c_str(), remedy.c_str());
    std::fflush(stdout);
    return false;
}

std::string Format(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // Writes at most 1023 characters and the terminator; longer results are cut.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string Padded(const std::string& text, std::size_t width) {
    // The size test also keeps the unsigned subtraction from wrapping. A 5-character label at
    // width 14 gains 9 spaces.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

} // namespace demo
