// Conversions between a GUID and its braced text form.
#include "RegistryLayout.h"
#include "RegistryOps.h"

#include <objbase.h>

#include <cstdlib>
#include <cstring>

namespace velora {

tagVLINTRFCRESULT ConvertCLSIDToString(const GUID& guid, char* buffer, unsigned long size) {
    LPOLESTR wide = nullptr;
    if (FAILED(StringFromCLSID(guid, &wide)))
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    // A null buffer only tests whether the GUID converts.
    if (buffer)
        std::wcstombs(buffer, wide, size);
    // StringFromCLSID hands over memory that the caller must free, with or without a buffer to
    // fill.
    CoTaskMemFree(wide);
    return VLINTRFC_OK;
}

tagVLINTRFCRESULT ConvertStringToCLSID(const char* text, GUID* guid) {
    if (!text)
        return VLINTRFC_ERR_BAD_ID_STRING;
    const std::size_t length = std::strlen(text);
    // Leaves room for the zero: a text that passes needs at most length + 1 wide characters, which
    // fit the array.
    if (length >= layout::kGuidParseBuffer)
        return VLINTRFC_ERR_BAD_ID_STRING;
    wchar_t wide[layout::kGuidParseBuffer];
    // The conversion gives -1 for a byte sequence that is invalid in the current locale.
    if (std::mbstowcs(wide, text, length + 1) == static_cast<std::size_t>(-1))
        return VLINTRFC_ERR_BAD_ID_STRING;
    if (FAILED(CLSIDFromString(wide, guid)))
        return VLINTRFC_ERR_BAD_ID_STRING;
    return VLINTRFC_OK;
}

} // namespace velora
