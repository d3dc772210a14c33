/*
 * Stores format values for a writer in two message classes, the second extending the first with a
 * control word and a record of its own. The value setters leave the control words alone, so a
 * sender must set the matching bits itself. The base's four format values and the derived record
 * are separate storage; writing one leaves the other as it was.
 */
#include "velora/WriterFormatMessage.h"

#include <cstring>

namespace velora {

// The empty braces zero the control word and all four format values, which would otherwise be
// indeterminate.
WriterFormatMessage::WriterFormatMessage()
    : CMessage("WriterFormatMessage"), m_ControlType{}, m_EncoderFormat{}, m_NumChannels(0),
      m_BitsPerSample(0), m_SamplesPerSec(0) {}

WriterFormatMessage::WriterFormatMessage(const WriterFormatMessage& other) = default;
WriterFormatMessage& WriterFormatMessage::operator=(const WriterFormatMessage& other) = default;
WriterFormatMessage::~WriterFormatMessage() = default;

void WriterFormatMessage::SetControlType(CONTROLTYPE controlType) { m_ControlType = controlType; }
WriterFormatMessage::CONTROLTYPE WriterFormatMessage::GetControlType() { return m_ControlType; }

void WriterFormatMessage::SetEncoderFormat(unsigned int first, unsigned int second,
                                           unsigned int third, unsigned int fourth) {
    m_EncoderFormat[0] = first;
    m_EncoderFormat[1] = second;
    m_EncoderFormat[2] = third;
    m_EncoderFormat[3] = fourth;
}

void WriterFormatMessage::GetEncoderFormat(unsigned int& first, unsigned int& second,
                                           unsigned int& third, unsigned int& fourth) {
    first = m_EncoderFormat[0];
    second = m_EncoderFormat[1];
    third = m_EncoderFormat[2];
    fourth = m_EncoderFormat[3];
}

void WriterFormatMessage::SetNumChannels(unsigned int numChannels) { m_NumChannels = numChannels; }
void WriterFormatMessage::GetNumChannels(unsigned int& numChannels) { numChannels = m_NumChannels; }

void WriterFormatMessage::SetBitsPerSample(unsigned int bitsPerSample) {
    m_BitsPerSample = bitsPerSample;
}
void WriterFormatMessage::GetBitsPerSample(unsigned int& bitsPerSample) {
    bitsPerSample = m_BitsPerSample;
}

void WriterFormatMessage::SetSamplesPerSec(unsigned int samplesPerSec) {
    m_SamplesPerSec = samplesPerSec;
}
void WriterFormatMessage::GetSamplesPerSec(unsigned int& samplesPerSec) {
    samplesPerSec = m_SamplesPerSec;
}

// The base constructor runs first and supplies name, ID and zero values; only the added fields are
// set here.
WriterFormatMessage2::WriterFormatMessage2() : m_ControlType2{}, m_EncoderFormatEx{} {}

WriterFormatMessage2::WriterFormatMessage2(const WriterFormatMessage2& other) = default;
WriterFormatMessage2& WriterFormatMessage2::operator=(const WriterFormatMessage2& other) = default;
WriterFormatMessage2::~WriterFormatMessage2() = default;

void WriterFormatMessage2::SetControlType2(CONTROLTYPE2 controlType) {
    m_ControlType2 = controlType;
}
WriterFormatMessage2::CONTROLTYPE2 WriterFormatMessage2::GetControlType2() {
    return m_ControlType2;
}

int WriterFormatMessage2::SetEncoderFormat(__VLSTRUCT_ENCODER_FORMAT_EX* source) {
    if (!source)
        return 0;
    // The size is the member's, not the source's dwSize, so the source must point at a full record
    // of 36 readable bytes.
    std::memcpy(&m_EncoderFormatEx, source, sizeof(m_EncoderFormatEx));
    return 1;
}

int WriterFormatMessage2::GetEncoderFormat(__VLSTRUCT_ENCODER_FORMAT_EX* target) {
    if (!target || target->dwSize != sizeof(__VLSTRUCT_ENCODER_FORMAT_EX))
        return 0;
    // Overwrites the target's dwSize as well. If a record with dwSize 24 was stored, the target
    // comes back with 24 and is refused on the next call until it is set to 36 again.
    std::memcpy(target, &m_EncoderFormatEx, sizeof(m_EncoderFormatEx));
    return 1;
}

} // namespace velora
