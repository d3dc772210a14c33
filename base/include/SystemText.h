// The system's text for an error code, as a message line ends: without its
// line break, trailing blanks and final full stop; empty when the system has
// none. Some texts hold inserts ("%1"): each is filled with `insert` (the file
// or name the failed call was given), or, without one, with "the file" (the
// texts that have inserts name a file or program), never left bare.
#pragma once

#include <windows.h>

#include <string>

namespace velora {

[[nodiscard]] std::string SystemMessage(DWORD error, const std::string& insert = {});

} // namespace velora
