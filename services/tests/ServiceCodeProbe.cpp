// The services' internal codes and the exports' results are kept apart by
// their types. Each case but the first must fail to compile; the first, the
// same translation written as the services write it, is built with the tests
// so that a failure of the others is their own.
#include "ResultTranslation.h"

namespace velora {

#if VELORA_PROBE == 0
[[nodiscard]] tagVLINTRFCRESULT Probe() {
    return kGeneralRegistry.Translate(ServiceCode{ERROR_ACCESS_DENIED});
}
#elif VELORA_PROBE == 1 // an export's result given to a table as an internal code
[[nodiscard]] tagVLINTRFCRESULT Probe() {
    return kGeneralRegistry.Translate(VLINTRFC_ERR_ACCESS_DENIED);
}
#elif VELORA_PROBE == 2 // an internal code returned as an export's result
[[nodiscard]] tagVLINTRFCRESULT Probe() { return kAccessDenied; }
#elif VELORA_PROBE == 3 // a system code returned unwrapped
[[nodiscard]] ServiceCode Probe() { return ERROR_ACCESS_DENIED; }
#elif VELORA_PROBE == 4 // an export's result wrapped as an internal code
[[nodiscard]] ServiceCode Probe() { return ServiceCode{VLINTRFC_ERR_ACCESS_DENIED}; }
#elif VELORA_PROBE == 5 // an internal code compared with a system code
[[nodiscard]] bool Probe() { return kAccessDenied == ERROR_ACCESS_DENIED; }
#elif VELORA_PROBE == 6 // an internal code read as a system code
[[nodiscard]] LONG Probe() { return kAccessDenied; }
#elif VELORA_PROBE == 7 // a plain number for an internal code
[[nodiscard]] ServiceCode Probe() { return ServiceCode{5}; }
#endif

} // namespace velora
