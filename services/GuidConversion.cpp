// Conversions between a GUID and its braced text form.
#include "GuidConversion.h"

#include "RegistryLayout.h"

#include <objbase.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velora {

tagVLINTRFCRESULT ConvertCLSIDToString(const GUID& guid, char* buffer, unsigned long size) {
    LPOLESTR wide = nullptr;
    if (FAILED(StringFromCLSID(guid, &wide)))
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    if (buffer)
        std::wcstombs(buffer, wide, size);
    CoTaskMemFree(wide);
    return VLINTRFC_OK;
}

namespace {

// Whether the text has the braced GUID form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal digits in either case.
bool IsGuidText(const char* text) {
    constexpr std::string_view kForm = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    static_assert(kForm.size() == layout::kGuidTextLength);
    if (std::strlen(text) != kForm.size())
        return false;
    for (std::size_t index = 0; index < kForm.size(); ++index) {
        const bool digit = std::isxdigit(static_cast<unsigned char>(text[index])) != 0;
        if (kForm[index] == 'X' ? !digit : text[index] != kForm[index])
            return false;
    }
    return true;
}

} // namespace

// Only GUID texts reach the system's class-identifier conversion, which would
// also look up any other text as a program name.
tagVLINTRFCRESULT ConvertStringToCLSID(const char* text, GUID* guid) {
    if (!text || !IsGuidText(text))
        return VLINTRFC_ERR_BAD_ID_STRING;
    wchar_t wide[layout::kGuidParseBuffer];
    if (std::mbstowcs(wide, text, layout::kGuidTextLength + 1) == static_cast<std::size_t>(-1))
        return VLINTRFC_ERR_BAD_ID_STRING;
    if (FAILED(CLSIDFromString(wide, guid)))
        return VLINTRFC_ERR_BAD_ID_STRING;
    return VLINTRFC_OK;
}

} // namespace velora
