// The component catalogue: the fixed identity of each writer component, read
// by the writers, their factories and self-registration.
#pragma once

#include <windows.h>

namespace velora {

struct ComponentIdentity {
    const char* className;
    GUID componentId;        // also the CLSID of the encoder filter the writer creates
    const char* keyGuidText; // the module's own text naming the component key
    const char* displayName;
    const char* category;
    const char* mediaFormat;
    const char* filterName; // given to CDirectShowFilter
    // Begins the text of the exception thrown when the encoder filter cannot
    // be created; the writer adds the cause and what to do.
    const char* loadFailureMessage;
};

// The server file of the reference encoder filter, which registers a class
// under each writer's GUID; named in a load failure's advice.
inline constexpr const char* kReferenceEncoderServer = "EncoderFixture.dll";

enum class WriterKind { MP3, WMA, WAVE };

// In registration order.
inline constexpr ComponentIdentity kComponentCatalogue[] = {
    {"CMP3Writer",
     {0x8269AA62, 0x4083, 0x4039, {0xA9, 0x87, 0xAA, 0xFC, 0x46, 0xF5, 0x11, 0x32}},
     "{8269AA62-4083-4039-A987-AAFC46F51132}",
     "Velora MP3 Writer",
     "CATEGORY_Encoder",
     "mp3",
     "Velora MP3 File Encoder Filter",
     "Could not load MP3 Writer filter"},
    {"CWMAWriter",
     {0xC3CA19EC, 0x09CD, 0x4E72, {0xA5, 0xE3, 0x46, 0xED, 0x72, 0xAB, 0x43, 0x4C}},
     "{C3CA19EC-09CD-4e72-A5E3-46ED72AB434C}",
     "Velora WMA Writer",
     "CATEGORY_Encoder",
     "wma",
     "VL WMA File Encoder Filter",
     "Could not load WMA Writer filter"},
    {"CWAVEWriter",
     {0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}},
     "{10F42382-9799-449b-8D98-492087050256}",
     "Velora Wave Writer",
     "CATEGORY_Encoder",
     "wav",
     "VL Wave File Writer",
     "Could not load WAVEWriter filter"},
};

constexpr const ComponentIdentity& CatalogueEntry(WriterKind kind) {
    return kComponentCatalogue[static_cast<int>(kind)];
}

} // namespace velora
