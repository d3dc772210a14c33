// The limits within which each writer passes format values on to its encoder
// filter, and whether it passes the four-value encoder format of a
// WriterFormatMessage. Values are accepted from 1 up to and including the
// maxima; 0 is never accepted.
#pragma once

#include "Catalogue.h"

namespace velora {

struct FormatLimits {
    WriterKind kind;
    unsigned int maxNumChannels;
    unsigned int maxBitsPerSample;
    unsigned int maxSamplesPerSec;
    bool passesEncoderFormat; // on CONTROL_ENCODER_FORMAT of a WriterFormatMessage
};

// Indexed by WriterKind.
inline constexpr FormatLimits kFormatLimits[] = {
    {WriterKind::MP3, 2, 63, 391999, true},
    {WriterKind::WMA, 16, 63, 391999, true},
    {WriterKind::WAVE, 16, 63, 391999, false},
};

constexpr const FormatLimits& FormatLimitsOf(WriterKind kind) {
    return kFormatLimits[static_cast<int>(kind)];
}

static_assert(FormatLimitsOf(WriterKind::MP3).kind == WriterKind::MP3);
static_assert(FormatLimitsOf(WriterKind::WMA).kind == WriterKind::WMA);
static_assert(FormatLimitsOf(WriterKind::WAVE).kind == WriterKind::WAVE);

} // namespace velora
