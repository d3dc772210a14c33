#include "Writers.h"

#include "EncoderFilter.h"
#include "EncoderSettings.h"

namespace velora {

CMP3Writer::CMP3Writer() : CMP3Writer(CatalogueEntry(kKind).filterName) {}
CMP3Writer::CMP3Writer(const std::string& filterName)
    : CComponent("Unspecified"), CDirectShowFilter(filterName, nullptr) {}
CMP3Writer::~CMP3Writer() = default;
void CMP3Writer::Initialize() { AttachEncoderFilter(*this, CatalogueEntry(kKind)); }
CMessage* CMP3Writer::MessageReceiver(CMessage* message) {
    if (auto* format = dynamic_cast<WriterFormatMessage*>(message))
        return ApplyWriterFormat(format);
    return CComponent::MessageReceiver(message);
}
CMessage* CMP3Writer::ApplyWriterFormat(WriterFormatMessage* message) {
    ApplyFormatMessage(m_pBaseFilter, FormatLimitsOf(kKind), *message);
    return nullptr;
}
bool CMP3Writer::QueryFilterFlag() { return false; }

CWAVEWriter::CWAVEWriter() : CWAVEWriter(CatalogueEntry(kKind).filterName) {}
CWAVEWriter::CWAVEWriter(const std::string& filterName)
    : CComponent("Unspecified"), CDirectShowFilter(filterName, nullptr) {}
CWAVEWriter::~CWAVEWriter() = default;
void CWAVEWriter::Initialize() { AttachEncoderFilter(*this, CatalogueEntry(kKind)); }
CMessage* CWAVEWriter::MessageReceiver(CMessage* message) {
    if (auto* format2 = dynamic_cast<WriterFormatMessage2*>(message))
        return ApplyWriterFormat2(format2);
    if (auto* format = dynamic_cast<WriterFormatMessage*>(message))
        return ApplyWriterFormat(format);
    return CComponent::MessageReceiver(message);
}
CMessage* CWAVEWriter::ApplyWriterFormat(WriterFormatMessage* message) {
    ApplyFormatMessage(m_pBaseFilter, FormatLimitsOf(kKind), *message);
    return nullptr;
}
CMessage* CWAVEWriter::ApplyWriterFormat2(WriterFormatMessage2* message) {
    ApplyFormatMessage2(m_pBaseFilter, FormatLimitsOf(kKind), *message);
    return nullptr;
}
bool CWAVEWriter::QueryFilterFlag() { return false; }

CWMAWriter::CWMAWriter() : CWMAWriter(CatalogueEntry(kKind).filterName) {}
CWMAWriter::CWMAWriter(const std::string& filterName)
    : CComponent("Unspecified"), CDirectShowFilter(filterName, nullptr) {}
CWMAWriter::~CWMAWriter() = default;
void CWMAWriter::Initialize() { AttachEncoderFilter(*this, CatalogueEntry(kKind)); }
CMessage* CWMAWriter::MessageReceiver(CMessage* message) {
    if (auto* format2 = dynamic_cast<WriterFormatMessage2*>(message))
        return ApplyWriterFormat2(format2);
    if (auto* format = dynamic_cast<WriterFormatMessage*>(message))
        return ApplyWriterFormat(format);
    return CComponent::MessageReceiver(message);
}
CMessage* CWMAWriter::ApplyWriterFormat(WriterFormatMessage* message) {
    ApplyFormatMessage(m_pBaseFilter, FormatLimitsOf(kKind), *message);
    return nullptr;
}
CMessage* CWMAWriter::ApplyWriterFormat2(WriterFormatMessage2* message) {
    ApplyFormatMessage2(m_pBaseFilter, FormatLimitsOf(kKind), *message);
    return nullptr;
}
bool CWMAWriter::QueryFilterFlag() { return false; }

} // namespace velora
