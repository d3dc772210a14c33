// Creation of a writer's encoder filter and its hand-over to the graph base.
#pragma once

#include "Catalogue.h"

#include "velora/MoxGrph.h"

namespace velora {

// Creates the encoder filter of the catalogue entry, makes its one setup call
// and gives it to the writer's CDirectShowFilter base. Throws CExcept with the
// entry's load-failure message, followed by the cause and its remedy, when the filter cannot be
// created.
void AttachEncoderFilter(CDirectShowFilter& writer, const ComponentIdentity& identity);

} // namespace velora
