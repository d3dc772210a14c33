/*
 * Formats a GUID as wide text and narrows it; the 38 characters and terminator fit both 40-element
 * buffers.
 */
#include "GuidText.h"

#include <objbase.h>

namespace velora {

std::string GuidText(const GUID& guid) {
    constexpr int kGuidTextBuffer = 40;
    wchar_t wide[kGuidTextBuffer] = {};
    char text[kGuidTextBuffer] = {};
    if (StringFromGUID2(guid, wide, kGuidTextBuffer) > 0)
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

} // namespace velora
