// The component catalogue: the fixed identity of each writer component, read
// by the writers, their factories and self-registration.
#pragma once

#include <windows.h>

#include <cstddef>
#include <iterator>

namespace velora {

enum class WriterKind { MP3, WMA, WAVE };

// The limits within which a writer passes format values on to its encoder
// filter, and whether it passes the four-value encoder format of a
// WriterFormatMessage. Values are accepted from 1 up to and including the
// maxima; 0 is never accepted.
struct FormatLimits {
    unsigned int maxNumChannels;
    unsigned int maxBitsPerSample;
    unsigned int maxSamplesPerSec;
    bool passesEncoderFormat; // on CONTROL_ENCODER_FORMAT of a WriterFormatMessage
};

struct ComponentIdentity {
    WriterKind kind;
    const char* className;
    GUID componentId;        // also the CLSID of the encoder filter the writer creates
    const char* keyGuidText; // the module's own text naming the component key
    const char* displayName;
    const char* category;
    const char* mediaFormat;
    const char* filterName; // given to CDirectShowFilter
    // The message of the exception thrown when the encoder filter cannot be
    // created, as it stands; the cause and what to do go into its detail.
    const char* loadFailureMessage;
    FormatLimits limits;
    // Whether a WriterFormatMessage2 is applied as such; a writer without it
    // applies one as the WriterFormatMessage it also is.
    bool appliesFormatMessage2;
};

// The server file of the reference encoder filter, which registers a class
// under each writer's GUID; named in a load failure's advice.
inline constexpr const char* kReferenceEncoderServer = "EncoderFixture.dll";

// In registration order, which is the order of WriterKind. A writer is added
// by a WriterKind and a row here, its class in Writers.h and Writers.cpp, and
// its factory among the module's static objects.
inline constexpr ComponentIdentity kComponentCatalogue[] = {
    {WriterKind::MP3,
     "CMP3Writer",
     {0x8269AA62, 0x4083, 0x4039, {0xA9, 0x87, 0xAA, 0xFC, 0x46, 0xF5, 0x11, 0x32}},
     "{8269AA62-4083-4039-A987-AAFC46F51132}",
     "Velora MP3 Writer",
     "CATEGORY_Encoder",
     "mp3",
     "Velora MP3 File Encoder Filter",
     "Could not load MP3 Writer filter",
     {2, 63, 391999, true},
     false},
    {WriterKind::WMA,
     "CWMAWriter",
     {0xC3CA19EC, 0x09CD, 0x4E72, {0xA5, 0xE3, 0x46, 0xED, 0x72, 0xAB, 0x43, 0x4C}},
     "{C3CA19EC-09CD-4e72-A5E3-46ED72AB434C}",
     "Velora WMA Writer",
     "CATEGORY_Encoder",
     "wma",
     "VL WMA File Encoder Filter",
     "Could not load WMA Writer filter",
     {16, 63, 391999, true},
     true},
    {WriterKind::WAVE,
     "CWAVEWriter",
     {0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}},
     "{10F42382-9799-449b-8D98-492087050256}",
     "Velora Wave Writer",
     "CATEGORY_Encoder",
     "wav",
     "VL Wave File Writer",
     "Could not load WAVEWriter filter",
     {16, 63, 391999, false},
     true},
};

constexpr const ComponentIdentity& CatalogueEntry(WriterKind kind) {
    return kComponentCatalogue[static_cast<int>(kind)];
}

constexpr bool RowsFollowWriterKinds() {
    for (std::size_t index = 0; index < std::size(kComponentCatalogue); ++index)
        if (kComponentCatalogue[index].kind != static_cast<WriterKind>(index))
            return false;
    return true;
}
static_assert(RowsFollowWriterKinds(), "catalogue rows in the order of WriterKind");
static_assert(std::size(kComponentCatalogue) == static_cast<std::size_t>(WriterKind::WAVE) + 1,
              "one catalogue row per WriterKind");

} // namespace velora
