// The three encoder writer components. Each wraps one encoder filter, created
// from its catalogue GUID, in the host's CDirectShowFilter.
#pragma once

#include "Catalogue.h"

#include "velora/MoxGrph.h"

namespace velora {

// Declares one writer class per WriterKind, each a CDirectShowFilter whose kKind picks its row of
// the component catalogue. Initialize has to succeed before format messages can reach an encoder
// filter; until then MessageReceiver still answers them, without effect. The classes declare no
// data members, so the filter pointer is state of the base.
class CMP3Writer : public CDirectShowFilter {
public:
    static constexpr WriterKind kKind = WriterKind::MP3;
    // Takes the filter name from the catalogue row of kKind.
    CMP3Writer();
    explicit CMP3Writer(const std::string& filterName);
    ~CMP3Writer() override;
    void Initialize() override;
    CMessage* MessageReceiver(CMessage* message) override;
    bool QueryFilterFlag() override;
};

class CWAVEWriter : public CDirectShowFilter {
public:
    static constexpr WriterKind kKind = WriterKind::WAVE;
    CWAVEWriter();
    explicit CWAVEWriter(const std::string& filterName);
    ~CWAVEWriter() override;
    void Initialize() override;
    CMessage* MessageReceiver(CMessage* message) override;
    bool QueryFilterFlag() override;
};

class CWMAWriter : public CDirectShowFilter {
public:
    static constexpr WriterKind kKind = WriterKind::WMA;
    CWMAWriter();
    explicit CWMAWriter(const std::string& filterName);
    ~CWMAWriter() override;
    void Initialize() override;
    CMessage* MessageReceiver(CMessage* message) override;
    bool QueryFilterFlag() override;
};

} // namespace velora
