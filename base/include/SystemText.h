// The system's text for an error code, as a message line ends: without its
// line break, trailing blanks and final full stop; empty when the system has
// none.
#pragma once

#include <windows.h>

#include <string>

namespace velora {

[[nodiscard]] std::string SystemMessage(DWORD error);

} // namespace velora
