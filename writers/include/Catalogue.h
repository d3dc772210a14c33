// The component catalogue: the fixed identity of each writer component, read
// by the writers, their factories and self-registration.
#pragma once

#include <windows.h>

#include <cstddef>
#include <iterator>

namespace velora {

// The writers in catalogue order; Count is no writer but their number.
enum class WriterKind { MP3, WMA, WAVE, Count };

inline constexpr std::size_t kWriterCount = static_cast<std::size_t>(WriterKind::Count);

// Whether a writer passes the four-value encoder format of a
// WriterFormatMessage on CONTROL_ENCODER_FORMAT.
enum EncoderFormatHandling : bool { kDropsEncoderFormat = false, kPassesEncoderFormat = true };
// Whether a writer applies a WriterFormatMessage2 as such, or as the
// WriterFormatMessage it also is.
enum FormatMessage2Handling : bool {
    kAppliesAsFormatMessage = false,
    kAppliesFormatMessage2 = true
};

// The limits within which a writer passes format values on to its encoder
// filter, and whether it passes the encoder format. Values are accepted from
// 1 up to and including the maxima; 0 is never accepted.
struct FormatLimits {
    unsigned int maxNumChannels;
    unsigned int maxBitsPerSample;
    unsigned int maxSamplesPerSec;
    EncoderFormatHandling passesEncoderFormat;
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
    FormatMessage2Handling appliesFormatMessage2;
};

// The server file of the reference encoder filter, which registers a class
// under each writer's GUID; named in a load failure's advice.
inline constexpr const char* kReferenceEncoderServer = "EncoderFixture.dll";

// In registration order, which is the order of WriterKind. A writer is added
// by a WriterKind and a row here, its class in Writers.h and Writers.cpp (and
// in WriterClasses there), and its place in the module's factory order; the
// factories, self-registration, the encoder fixture and the tests follow the
// rows.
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
     {2, 63, 391999, kPassesEncoderFormat},
     kAppliesAsFormatMessage},
    {WriterKind::WMA,
     "CWMAWriter",
     {0xC3CA19EC, 0x09CD, 0x4E72, {0xA5, 0xE3, 0x46, 0xED, 0x72, 0xAB, 0x43, 0x4C}},
     "{C3CA19EC-09CD-4e72-A5E3-46ED72AB434C}",
     "Velora WMA Writer",
     "CATEGORY_Encoder",
     "wma",
     "VL WMA File Encoder Filter",
     "Could not load WMA Writer filter",
     {16, 63, 391999, kPassesEncoderFormat},
     kAppliesFormatMessage2},
    {WriterKind::WAVE,
     "CWAVEWriter",
     {0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}},
     "{10F42382-9799-449b-8D98-492087050256}",
     "Velora Wave Writer",
     "CATEGORY_Encoder",
     "wav",
     "VL Wave File Writer",
     "Could not load WAVEWriter filter",
     {16, 63, 391999, kDropsEncoderFormat},
     kAppliesFormatMessage2},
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
static_assert(std::size(kComponentCatalogue) == kWriterCount, "one catalogue row per WriterKind");

} // namespace velora
