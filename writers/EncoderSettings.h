// Application of format messages to an encoder filter's settings interface.
// For each message the settings interface is queried afresh, the records are
// built zero-filled, the encoder-format record (if due) is passed before the
// audio-format record (if any value was accepted), and the interface is
// released. A null filter, or one without the settings interface, gets no
// call. Values outside the limits are dropped silently.
#pragma once

#include "Catalogue.h"

#include "velora/WriterFormatMessage.h"

#include <strmif.h>

namespace velora {

// Control bits from m_ControlType; the four-value encoder format only when the
// limits say the writer passes it.
void ApplyFormatMessage(IBaseFilter* encoder, const FormatLimits& limits,
                        WriterFormatMessage& message);

// Control bits from m_ControlType2 alone; the stored extended record on
// CONTROL_ENCODER_FORMAT_EX.
void ApplyFormatMessage2(IBaseFilter* encoder, const FormatLimits& limits,
                         WriterFormatMessage2& message);

} // namespace velora
