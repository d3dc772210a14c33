/*
 * Looks up the system's text for an error code, offers one string for whichever insert the text
 * asks for, and trims the end by shortening the length before copying.
 */
#include "SystemText.h"

namespace velora {
namespace {

// The texts of error codes hold no more inserts than these.
constexpr int kMostInserts = 9;

} // namespace

std::string SystemMessage(DWORD error, const std::string& insert) {
    const std::string filled = insert.empty() ? "the file" : insert;
    DWORD_PTR inserts[kMostInserts];
    // The slots point into `filled`, which must stay alive and unchanged until FormatMessageA
    // returns.
    for (DWORD_PTR& each : inserts)
        each = reinterpret_cast<DWORD_PTR>(filled.c_str());
    char text[512] = {};
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, error,
                       0, text, sizeof text, reinterpret_cast<va_list*>(inserts));
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        --length;
    return std::string(text, length);
}

} // namespace velora
