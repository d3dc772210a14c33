#include "Writers.h"

#include "EncoderFilter.h"

namespace velora {

CMP3Writer::CMP3Writer() : CMP3Writer(CatalogueEntry(kKind).filterName) {}
CMP3Writer::CMP3Writer(const std::string& filterName)
    : CComponent("Unspecified"), CDirectShowFilter(filterName, nullptr) {}
CMP3Writer::~CMP3Writer() = default;
void CMP3Writer::Initialize() { AttachEncoderFilter(*this, CatalogueEntry(kKind)); }
CMessage* CMP3Writer::MessageReceiver(CMessage* message) {
    return CComponent::MessageReceiver(message);
}
bool CMP3Writer::QueryFilterFlag() { return false; }

CWAVEWriter::CWAVEWriter() : CWAVEWriter(CatalogueEntry(kKind).filterName) {}
CWAVEWriter::CWAVEWriter(const std::string& filterName)
    : CComponent("Unspecified"), CDirectShowFilter(filterName, nullptr) {}
CWAVEWriter::~CWAVEWriter() = default;
void CWAVEWriter::Initialize() { AttachEncoderFilter(*this, CatalogueEntry(kKind)); }
CMessage* CWAVEWriter::MessageReceiver(CMessage* message) {
    return CComponent::MessageReceiver(message);
}
bool CWAVEWriter::QueryFilterFlag() { return false; }

CWMAWriter::CWMAWriter() : CWMAWriter(CatalogueEntry(kKind).filterName) {}
CWMAWriter::CWMAWriter(const std::string& filterName)
    : CComponent("Unspecified"), CDirectShowFilter(filterName, nullptr) {}
CWMAWriter::~CWMAWriter() = default;
void CWMAWriter::Initialize() { AttachEncoderFilter(*this, CatalogueEntry(kKind)); }
CMessage* CWMAWriter::MessageReceiver(CMessage* message) {
    return CComponent::MessageReceiver(message);
}
bool CWMAWriter::QueryFilterFlag() { return false; }

} // namespace velora
