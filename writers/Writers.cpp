#include "Writers.h"

#include "EncoderFilter.h"
#include "EncoderSettings.h"

namespace velora {

template <WriterKind Kind>
CEncoderWriter<Kind>::CEncoderWriter(const std::string& filterName)
    : CComponent("Unspecified"), CDirectShowFilter(filterName, nullptr) {}

template <WriterKind Kind> CEncoderWriter<Kind>::~CEncoderWriter() = default;

template <WriterKind Kind> void CEncoderWriter<Kind>::Initialize() {
    AttachEncoderFilter(*this, CatalogueEntry(Kind));
}

template <WriterKind Kind> CMessage* CEncoderWriter<Kind>::MessageReceiver(CMessage* message) {
    if constexpr (CatalogueEntry(Kind).appliesFormatMessage2 == kAppliesFormatMessage2)
        if (auto* format2 = dynamic_cast<WriterFormatMessage2*>(message))
            return ApplyWriterFormat2(format2);
    if (auto* format = dynamic_cast<WriterFormatMessage*>(message))
        return ApplyWriterFormat(format);
    return CComponent::MessageReceiver(message);
}

template <WriterKind Kind> bool CEncoderWriter<Kind>::QueryFilterFlag() { return false; }

template <WriterKind Kind>
CMessage* CEncoderWriter<Kind>::ApplyWriterFormat(WriterFormatMessage* message) {
    ApplyFormatMessage(m_pBaseFilter, CatalogueEntry(Kind).limits, *message);
    return nullptr;
}

template <WriterKind Kind>
CMessage* CEncoderWriter<Kind>::ApplyWriterFormat2(WriterFormatMessage2* message) {
    ApplyFormatMessage2(m_pBaseFilter, CatalogueEntry(Kind).limits, *message);
    return nullptr;
}

template class CEncoderWriter<WriterKind::MP3>;
template class CEncoderWriter<WriterKind::WMA>;
template class CEncoderWriter<WriterKind::WAVE>;

CMP3Writer::CMP3Writer() : CMP3Writer(CatalogueEntry(kKind).filterName) {}
// CComponent is a virtual base, so the most derived class constructs it and the initializer in
// CEncoderWriter is skipped.
CMP3Writer::CMP3Writer(const std::string& filterName)
    : CComponent("Unspecified"), CEncoderWriter(filterName) {}
CMP3Writer::~CMP3Writer() = default;

CWMAWriter::CWMAWriter() : CWMAWriter(CatalogueEntry(kKind).filterName) {}
CWMAWriter::CWMAWriter(const std::string& filterName)
    : CComponent("Unspecified"), CEncoderWriter(filterName) {}
CWMAWriter::~CWMAWriter() = default;

CWAVEWriter::CWAVEWriter() : CWAVEWriter(CatalogueEntry(kKind).filterName) {}
CWAVEWriter::CWAVEWriter(const std::string& filterName)
    : CComponent("Unspecified"), CEncoderWriter(filterName) {}
CWAVEWriter::~CWAVEWriter() = default;

} // namespace velora
