// The demo's output: numbered steps, indented aligned rows, and failures that
// say what failed and how to put it right.
#pragma once

#include <string>

namespace demo {

void Step(int number, const std::string& title);
// One indented row: a label padded to `labelWidth`, then the text.
void Row(const std::string& label, const std::string& text, std::size_t labelWidth = 14);
// Prints the failure and the remedy; the caller then ends the demo.
bool Failed(const std::string& what, const std::string& remedy);

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Padded(const std::string& text, std::size_t width);

} // namespace demo
