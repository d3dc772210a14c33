// The braced, upper-case text of a GUID, as the system writes it:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <windows.h>

#include <string>

namespace velora {

[[nodiscard]] std::string GuidText(const GUID& guid);

} // namespace velora
