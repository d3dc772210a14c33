// The format messages a sender hands to a writer component: which values it
// sets (the control bits) and the values themselves. Plain value classes: they
// store what they are given; the receiving writer applies its limits.
#pragma once

#include "velora/EncoderInterfaces.h"
#include "velora/MoxCore.h"
#include "velora/MoxEncApi.h"

#include <cstdint>

namespace velora {

class VELORA_MODULE_API WriterFormatMessage : public CMessage {
public:
    // Bits that may be combined: which values the message carries.
    enum CONTROLTYPE : std::uint32_t {
        CONTROL_ENCODER_FORMAT = 0x1,
        CONTROL_NUM_CHANNELS = 0x2,
        CONTROL_BITS_PER_SAMPLE = 0x4,
        CONTROL_SAMPLES_PER_SEC = 0x8,
    };

    // A fresh message carries no control bits and all values zero; it draws
    // the next host message ID.
    WriterFormatMessage();
    // Copies keep the source's message ID.
    WriterFormatMessage(const WriterFormatMessage& other);
    WriterFormatMessage& operator=(const WriterFormatMessage& other);
    ~WriterFormatMessage() override;

    void SetControlType(CONTROLTYPE controlType);
    CONTROLTYPE GetControlType();
    void SetEncoderFormat(unsigned int first, unsigned int second, unsigned int third,
                          unsigned int fourth);
    void GetEncoderFormat(unsigned int& first, unsigned int& second, unsigned int& third,
                          unsigned int& fourth);
    void SetNumChannels(unsigned int numChannels);
    void GetNumChannels(unsigned int& numChannels);
    void SetBitsPerSample(unsigned int bitsPerSample);
    void GetBitsPerSample(unsigned int& bitsPerSample);
    void SetSamplesPerSec(unsigned int samplesPerSec);
    void GetSamplesPerSec(unsigned int& samplesPerSec);

protected:
    CONTROLTYPE m_ControlType;
    unsigned int m_EncoderFormat[4];
    unsigned int m_NumChannels;
    unsigned int m_BitsPerSample;
    unsigned int m_SamplesPerSec;
    // The values are 32 bits in 32-bit and 64-bit senders alike.
    static_assert(sizeof(m_ControlType) == 4 && sizeof(m_EncoderFormat) == 16 &&
                  sizeof(m_NumChannels) == 4 && sizeof(m_BitsPerSample) == 4 &&
                  sizeof(m_SamplesPerSec) == 4);
};

constexpr WriterFormatMessage::CONTROLTYPE operator|(WriterFormatMessage::CONTROLTYPE a,
                                                     WriterFormatMessage::CONTROLTYPE b) {
    return static_cast<WriterFormatMessage::CONTROLTYPE>(static_cast<std::uint32_t>(a) |
                                                         static_cast<std::uint32_t>(b));
}

// Adds a second control word and one extended encoder-format record. A
// receiver that handles this class as such takes every control bit from
// m_ControlType2; one that knows only the base class reads m_ControlType.
class VELORA_MODULE_API WriterFormatMessage2 : public WriterFormatMessage {
public:
    enum CONTROLTYPE2 : std::uint32_t {
        CONTROL_NUM_CHANNELS = 0x2,
        CONTROL_BITS_PER_SAMPLE = 0x4,
        CONTROL_SAMPLES_PER_SEC = 0x8,
        CONTROL_ENCODER_FORMAT_EX = 0x10,
    };

    // Also named "WriterFormatMessage"; the extended record starts as 36 zero
    // bytes, its dwSize included.
    WriterFormatMessage2();
    WriterFormatMessage2(const WriterFormatMessage2& other);
    WriterFormatMessage2& operator=(const WriterFormatMessage2& other);
    ~WriterFormatMessage2() override;

    void SetControlType2(CONTROLTYPE2 controlType);
    CONTROLTYPE2 GetControlType2();
    // Stores all 36 bytes of the source, whatever its dwSize; 0 for a null
    // source, 1 otherwise. The four-value form is reached through the base.
    int SetEncoderFormat(__VLSTRUCT_ENCODER_FORMAT_EX* source);
    // Copies the stored 36 bytes over a target whose dwSize is 36 and returns
    // 1; a null target or any other dwSize gives 0 and the target untouched.
    int GetEncoderFormat(__VLSTRUCT_ENCODER_FORMAT_EX* target);

protected:
    CONTROLTYPE2 m_ControlType2;
    __VLSTRUCT_ENCODER_FORMAT_EX m_EncoderFormatEx;
    static_assert(sizeof(m_ControlType2) == 4 && sizeof(m_EncoderFormatEx) == 36);
};

constexpr WriterFormatMessage2::CONTROLTYPE2 operator|(WriterFormatMessage2::CONTROLTYPE2 a,
                                                       WriterFormatMessage2::CONTROLTYPE2 b) {
    return static_cast<WriterFormatMessage2::CONTROLTYPE2>(static_cast<std::uint32_t>(a) |
                                                           static_cast<std::uint32_t>(b));
}

} // namespace velora
