// Creation of a writer's encoder filter and its hand-over to the graph base.
#pragma once

#include "Catalogue.h"

#include "velora/MoxGrph.h"

namespace velora {

// Creates the encoder filter of the catalogue entry, makes its one setup call
// and gives it to the writer's CDirectShowFilter base. When the filter cannot be
// created, throws CExcept whose message is exactly the entry's load-failure
// text, which callers compare, and whose detail names the cause and the remedy.
void AttachEncoderFilter(CDirectShowFilter& writer, const ComponentIdentity& identity);

} // namespace velora
