#include "EncoderSettings.h"

#include "ComPtr.h"

#include "velora/EncoderInterfaces.h"

#include <cstdint>

namespace velora {
namespace {

using ControlBits = std::uint32_t;

// One value of the audio-format record: the control bit that announces it,
// where the message and the limits hold it, and where it goes in the record.
struct AudioValue {
    ControlBits controlBit;
    void (WriterFormatMessage::*get)(unsigned int&);
    unsigned int FormatLimits::*maximum;
    std::uint32_t __VLSTRUCT_AUDIO_FORMAT::*field;
    std::uint32_t validBit;
};

// The value bits mean the same in both control words.
static_assert(+WriterFormatMessage::CONTROL_NUM_CHANNELS ==
              +WriterFormatMessage2::CONTROL_NUM_CHANNELS);
static_assert(+WriterFormatMessage::CONTROL_BITS_PER_SAMPLE ==
              +WriterFormatMessage2::CONTROL_BITS_PER_SAMPLE);
static_assert(+WriterFormatMessage::CONTROL_SAMPLES_PER_SEC ==
              +WriterFormatMessage2::CONTROL_SAMPLES_PER_SEC);

const AudioValue kAudioValues[] = {
    {WriterFormatMessage::CONTROL_NUM_CHANNELS, &WriterFormatMessage::GetNumChannels,
     &FormatLimits::maxNumChannels, &__VLSTRUCT_AUDIO_FORMAT::dwNumChannels, VALID_NUM_CHANNELS},
    {WriterFormatMessage::CONTROL_BITS_PER_SAMPLE, &WriterFormatMessage::GetBitsPerSample,
     &FormatLimits::maxBitsPerSample, &__VLSTRUCT_AUDIO_FORMAT::dwBitsPerSample,
     VALID_BITS_PER_SAMPLE},
    {WriterFormatMessage::CONTROL_SAMPLES_PER_SEC, &WriterFormatMessage::GetSamplesPerSec,
     &FormatLimits::maxSamplesPerSec, &__VLSTRUCT_AUDIO_FORMAT::dwSamplesPerSec,
     VALID_SAMPLES_PER_SEC},
};

bool QuerySettings(IBaseFilter* encoder, ComPtr<IEncoderSettings>& settings) {
    return encoder &&
           settings.Obtained(encoder->QueryInterface(IID_IEncoderSettings, settings.PutVoid()));
}

// The values that the control bits announce and the limits accept, with
// their valid bits; every other field zero. The message's getters are not
// const members of the exported class.
// cppcheck-suppress constParameter
__VLSTRUCT_AUDIO_FORMAT AcceptedAudioFormat(ControlBits control, WriterFormatMessage& message,
                                            const FormatLimits& limits) {
    __VLSTRUCT_AUDIO_FORMAT record{};
    record.dwSize = sizeof(record);
    for (const AudioValue& value : kAudioValues) {
        if (!(control & value.controlBit))
            continue;
        unsigned int announced = 0;
        (message.*value.get)(announced);
        // cppcheck-suppress knownConditionTrueFalse ; the getter above writes it
        if (announced == 0 || announced > limits.*value.maximum)
            continue;
        record.*value.field = announced;
        record.dwValidMask |= value.validBit;
    }
    return record;
}

void PassAudioFormat(IEncoderSettings& settings, ControlBits control, WriterFormatMessage& message,
                     const FormatLimits& limits) {
    const __VLSTRUCT_AUDIO_FORMAT record = AcceptedAudioFormat(control, message, limits);
    if (record.dwValidMask != 0)
        settings.SetAudioFormat(&record);
}

} // namespace

void ApplyFormatMessage(IBaseFilter* encoder, const FormatLimits& limits,
                        WriterFormatMessage& message) {
    ComPtr<IEncoderSettings> settings;
    if (!QuerySettings(encoder, settings))
        return;
    const ControlBits control = message.GetControlType();
    if (limits.passesEncoderFormat && (control & WriterFormatMessage::CONTROL_ENCODER_FORMAT)) {
        __VLSTRUCT_ENCODER_FORMAT record{};
        record.dwSize = sizeof(record);
        message.GetEncoderFormat(record.dwFormat1, record.dwFormat2, record.dwFormat3,
                                 record.dwFormat4);
        settings->SetEncoderFormatRecord(&record);
    }
    PassAudioFormat(*settings.Get(), control, message, limits);
}

void ApplyFormatMessage2(IBaseFilter* encoder, const FormatLimits& limits,
                         WriterFormatMessage2& message) {
    ComPtr<IEncoderSettings> settings;
    if (!QuerySettings(encoder, settings))
        return;
    const ControlBits control = message.GetControlType2();
    if (control & WriterFormatMessage2::CONTROL_ENCODER_FORMAT_EX) {
        // With dwSize preset to 36 the message copies its whole stored record
        // over this one, its dwSize included.
        __VLSTRUCT_ENCODER_FORMAT_EX record{};
        record.dwSize = sizeof(record);
        message.GetEncoderFormat(&record);
        settings->SetEncoderFormatRecord(&record);
    }
    PassAudioFormat(*settings.Get(), control, message, limits);
}

} // namespace velora
