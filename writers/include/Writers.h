// The encoder writer components, one per catalogue row. Each wraps one encoder filter, created
// from its catalogue GUID, in the host's CDirectShowFilter, and applies the
// format messages meant for it to that filter; every other message goes to
// the host's default receiver.
#pragma once

#include "Catalogue.h"

#include "velora/MoxGrph.h"

#include <cstddef>
#include <tuple>
#include <utility>

namespace velora {

class WriterFormatMessage;
class WriterFormatMessage2;

// What every writer does, from its catalogue row. It adds no data member and
// no virtual operation to CDirectShowFilter, so a writer class keeps the
// shape of the filter it is.
template <WriterKind Kind> class CEncoderWriter : public CDirectShowFilter {
public:
    static constexpr WriterKind kKind = Kind;
    // Creates the encoder filter and gives it to the CDirectShowFilter base.
    void Initialize() override;
    // Format messages are applied and answered with null; every other
    // message, and a null one, gets the default receiver's answer. A writer
    // that applies a WriterFormatMessage2 as such applies it through
    // ApplyWriterFormat2 alone.
    CMessage* MessageReceiver(CMessage* message) override;
    bool QueryFilterFlag() override;
    // Passes the message's accepted values to the encoder filter; returns null.
    // A writer without an encoder filter does nothing.
    CMessage* ApplyWriterFormat(WriterFormatMessage* message);
    CMessage* ApplyWriterFormat2(WriterFormatMessage2* message);

protected:
    explicit CEncoderWriter(const std::string& filterName);
    ~CEncoderWriter() override;
};

extern template class CEncoderWriter<WriterKind::MP3>;
extern template class CEncoderWriter<WriterKind::WMA>;
extern template class CEncoderWriter<WriterKind::WAVE>;

class CMP3Writer : public CEncoderWriter<WriterKind::MP3> {
public:
    CMP3Writer();
    explicit CMP3Writer(const std::string& filterName);
    ~CMP3Writer() override;
};

class CWMAWriter : public CEncoderWriter<WriterKind::WMA> {
public:
    CWMAWriter();
    explicit CWMAWriter(const std::string& filterName);
    ~CWMAWriter() override;
};

class CWAVEWriter : public CEncoderWriter<WriterKind::WAVE> {
public:
    CWAVEWriter();
    explicit CWAVEWriter(const std::string& filterName);
    ~CWAVEWriter() override;
};

// The writer classes in catalogue order, and the class of each kind.
using WriterClasses = std::tuple<CMP3Writer, CWMAWriter, CWAVEWriter>;
template <WriterKind Kind>
using WriterClass = std::tuple_element_t<static_cast<std::size_t>(Kind), WriterClasses>;

template <std::size_t... Index>
constexpr bool ClassesFollowWriterKinds(std::index_sequence<Index...>) {
    return std::tuple_size_v<WriterClasses> == kWriterCount &&
           ((std::tuple_element_t<Index, WriterClasses>::kKind == static_cast<WriterKind>(Index)) &&
            ...);
}
static_assert(ClassesFollowWriterKinds(std::make_index_sequence<kWriterCount>()),
              "one writer class per WriterKind, in catalogue order");

} // namespace velora
