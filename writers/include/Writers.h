// The three encoder writer components. Each wraps one encoder filter, created
// from its catalogue GUID, in the host's CDirectShowFilter, and applies the
// format messages meant for it to that filter; every other message goes to
// the host's default receiver.
#pragma once

#include "Catalogue.h"

#include "velora/MoxGrph.h"

namespace velora {

class WriterFormatMessage;
class WriterFormatMessage2;

class CMP3Writer : public CDirectShowFilter {
public:
    static constexpr WriterKind kKind = WriterKind::MP3;
    CMP3Writer();
    explicit CMP3Writer(const std::string& filterName);
    ~CMP3Writer() override;
    void Initialize() override;
    // Format messages are applied and answered with null; every other
    // message, and a null one, gets the default receiver's answer.
    CMessage* MessageReceiver(CMessage* message) override;
    bool QueryFilterFlag() override;
    // Passes the message's accepted values to the encoder filter; returns null.
    // A writer without an encoder filter does nothing.
    CMessage* ApplyWriterFormat(WriterFormatMessage* message);
};

class CWAVEWriter : public CDirectShowFilter {
public:
    static constexpr WriterKind kKind = WriterKind::WAVE;
    CWAVEWriter();
    explicit CWAVEWriter(const std::string& filterName);
    ~CWAVEWriter() override;
    void Initialize() override;
    // A WriterFormatMessage2 is applied through ApplyWriterFormat2 alone, any
    // other WriterFormatMessage through ApplyWriterFormat.
    CMessage* MessageReceiver(CMessage* message) override;
    bool QueryFilterFlag() override;
    CMessage* ApplyWriterFormat(WriterFormatMessage* message);
    CMessage* ApplyWriterFormat2(WriterFormatMessage2* message);
};

class CWMAWriter : public CDirectShowFilter {
public:
    static constexpr WriterKind kKind = WriterKind::WMA;
    CWMAWriter();
    explicit CWMAWriter(const std::string& filterName);
    ~CWMAWriter() override;
    void Initialize() override;
    // Dispatches as CWAVEWriter does.
    CMessage* MessageReceiver(CMessage* message) override;
    bool QueryFilterFlag() override;
    CMessage* ApplyWriterFormat(WriterFormatMessage* message);
    CMessage* ApplyWriterFormat2(WriterFormatMessage2* message);
};

} // namespace velora
