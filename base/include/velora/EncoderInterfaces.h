// The COM interfaces of an encoder filter that the writers use, and the
// records that cross them. Records are little-endian, packed, all fields
// unsigned 32-bit; an encoder filter copies what it wants to keep.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <cstddef>
#include <cstdint>

struct __VLSTRUCT_ENCODER_FORMAT {
    std::uint32_t dwSize; // 24
    std::uint32_t dwFormat1;
    std::uint32_t dwFormat2;
    std::uint32_t dwFormat3;
    std::uint32_t dwFormat4;
    std::uint32_t dwReserved;
};

struct __VLSTRUCT_ENCODER_FORMAT_EX {
    std::uint32_t dwSize; // 36
    std::uint8_t formatData[32];
};

// Bits of __VLSTRUCT_AUDIO_FORMAT::dwValidMask.
enum : std::uint32_t {
    VALID_NUM_CHANNELS = 0x1,
    VALID_BITS_PER_SAMPLE = 0x2,
    VALID_SAMPLES_PER_SEC = 0x4,
};

struct __VLSTRUCT_AUDIO_FORMAT {
    std::uint32_t dwSize; // 20
    std::uint32_t dwNumChannels;
    std::uint32_t dwBitsPerSample;
    std::uint32_t dwSamplesPerSec;
    std::uint32_t dwValidMask;
};

static_assert(sizeof(__VLSTRUCT_ENCODER_FORMAT) == 24);
static_assert(offsetof(__VLSTRUCT_ENCODER_FORMAT, dwSize) == 0);
static_assert(offsetof(__VLSTRUCT_ENCODER_FORMAT, dwFormat1) == 4);
static_assert(offsetof(__VLSTRUCT_ENCODER_FORMAT, dwFormat2) == 8);
static_assert(offsetof(__VLSTRUCT_ENCODER_FORMAT, dwFormat3) == 12);
static_assert(offsetof(__VLSTRUCT_ENCODER_FORMAT, dwFormat4) == 16);
static_assert(offsetof(__VLSTRUCT_ENCODER_FORMAT, dwReserved) == 20);
static_assert(sizeof(__VLSTRUCT_ENCODER_FORMAT_EX) == 36);
static_assert(offsetof(__VLSTRUCT_ENCODER_FORMAT_EX, dwSize) == 0);
static_assert(offsetof(__VLSTRUCT_ENCODER_FORMAT_EX, formatData) == 4);
static_assert(sizeof(__VLSTRUCT_AUDIO_FORMAT) == 20);
static_assert(offsetof(__VLSTRUCT_AUDIO_FORMAT, dwSize) == 0);
static_assert(offsetof(__VLSTRUCT_AUDIO_FORMAT, dwNumChannels) == 4);
static_assert(offsetof(__VLSTRUCT_AUDIO_FORMAT, dwBitsPerSample) == 8);
static_assert(offsetof(__VLSTRUCT_AUDIO_FORMAT, dwSamplesPerSec) == 12);
static_assert(offsetof(__VLSTRUCT_AUDIO_FORMAT, dwValidMask) == 16);

// The records are C-style types of the global namespace, like the services'
// own; the module's namespace names them too.
namespace velora {
using ::__VLSTRUCT_AUDIO_FORMAT;
using ::__VLSTRUCT_ENCODER_FORMAT;
using ::__VLSTRUCT_ENCODER_FORMAT_EX;
} // namespace velora

// {F908BCA3-5A78-42D6-8062-F98E4596B9BE}
inline constexpr IID IID_IEncoderSetup = {
    0xF908BCA3, 0x5A78, 0x42D6, {0x80, 0x62, 0xF9, 0x8E, 0x45, 0x96, 0xB9, 0xBE}};

// {27FA3418-067B-496F-89B8-D11F4522346E}
inline constexpr IID IID_IEncoderSettings = {
    0x27FA3418, 0x067B, 0x496F, {0x89, 0xB8, 0xD1, 0x1F, 0x45, 0x22, 0x34, 0x6E}};

struct IEncoderSetup : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Setup(DWORD value) = 0;
};

struct IEncoderSettings : public IUnknown {
    // Takes a __VLSTRUCT_ENCODER_FORMAT or a __VLSTRUCT_ENCODER_FORMAT_EX;
    // the leading dwSize is all that tells them apart.
    virtual HRESULT STDMETHODCALLTYPE SetEncoderFormatRecord(const void* record) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioFormat(const __VLSTRUCT_AUDIO_FORMAT* record) = 0;
};
