// Conversions between a GUID and its braced text form, on which every key
// path of the component registry relies; they give result codes themselves.
#pragma once

#include "velora/VLServices.h"

namespace velora {

// Writes the GUID's braced upper-case text, at most `size` bytes (the zero
// only if it falls within them). VLINTRFC_OK or VLINTRFC_ERR_BAD_COMPONENT_ID.
[[nodiscard]] tagVLINTRFCRESULT ConvertCLSIDToString(const GUID& guid, char* buffer,
                                                     unsigned long size);
// Parses a GUID text, the 38-character braced form in either letter case.
// VLINTRFC_ERR_BAD_ID_STRING for a null text or any other text: nothing is
// looked up as a program name.
[[nodiscard]] tagVLINTRFCRESULT ConvertStringToCLSID(const char* text, GUID* guid);

} // namespace velora
