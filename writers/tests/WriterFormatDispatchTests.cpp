// Format messages sent to writers created through the module's factories:
// which messages each writer applies, the limits it applies them with, the
// records and the order of the calls its encoder filter receives, and the
// messages it leaves to the host's default receiver.
#include "ComTestSupport.h"
#include "ModuleUnderTest.h"

#include "Catalogue.h"

#include "velora/EncoderInterfaces.h"
#include "velora/WriterFormatMessage.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velora::test {
namespace {

using Bytes = std::vector<unsigned char>;

// Drives each writer through MessageReceiver and compares what its encoder filter saw, byte for
// byte, with records built by hand. A test makes a writer with InitializedWriter, sends a message
// through Send or Apply, and gets back the slice of the fixture's call log which that message
// caused. SettingsCalls strips the query and release that frame the slice, so the expectations
// list just the records passed. The default receiver is given a non-null reply, which tells a
// message it answered from one the writer applied.
template <typename Record> Bytes BytesOf(const Record& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    return Bytes(bytes, bytes + sizeof(record));
}

// The size is the literal 20, five 32-bit fields, while the writer fills in sizeof; a change in
// the record's layout therefore shows up as a mismatch.
Bytes AudioRecord(std::uint32_t channels, std::uint32_t bits, std::uint32_t rate,
                  std::uint32_t mask) {
    return BytesOf(__VLSTRUCT_AUDIO_FORMAT{20, channels, bits, rate, mask});
}

// The last field is 0 because the writer zero-fills the record and then sets just the size and the
// four format values.
Bytes FormatRecord(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return BytesOf(__VLSTRUCT_ENCODER_FORMAT{24, a, b, c, d, 0});
}

__VLSTRUCT_ENCODER_FORMAT_EX PatternRecord(std::uint32_t dwSize) {
    __VLSTRUCT_ENCODER_FORMAT_EX record;
    record.dwSize = dwSize;
    // The bytes run 0x31, 0x32, 0x33 and so on, so a copy that is shifted, cut short or zeroed
    // cannot compare equal.
    for (size_t i = 0; i < sizeof(record.formatData); ++i)
        record.formatData[i] = static_cast<unsigned char>(0x31 + i);
    return record;
}

// One call on the settings interface between its query and its release.
struct SettingsCall {
    std::string method;
    Bytes bytes;
    bool operator==(const SettingsCall& other) const {
        return method == other.method && bytes == other.bytes;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SettingsCall. A failed comparison then shows the method and the record's bytes.
void PrintTo(const SettingsCall& call, std::ostream* os) {
    *os << call.method << ::testing::PrintToString(call.bytes);
}

SettingsCall EncoderFormatCall(Bytes record) { return {"SetEncoderFormatRecord", record}; }
SettingsCall AudioFormatCall(Bytes record) { return {"SetAudioFormat", record}; }

// The calls a message caused, checked to be one query for the settings
// interface first and its release last, with the reference count restored;
// returns what came between.
std::vector<SettingsCall> SettingsCalls(const std::vector<fixture::Call>& calls) {
    // Two calls are the least that can hold a query and a release. With none, front() and back()
    // would be undefined; with one, both would name the same call.
    if (calls.size() < 2) {
        ADD_FAILURE() << "expected a settings query and its release, got " << calls.size()
                      << " calls";
        return {};
    }
    const fixture::Call& query = calls.front();
    EXPECT_EQ("QueryInterface", query.method);
    EXPECT_TRUE(query.iid == IID_IEncoderSettings);
    EXPECT_TRUE(query.granted);
    const fixture::Call& release = calls.back();
    EXPECT_EQ("Release", release.method);
    EXPECT_EQ("IEncoderSettings", release.iface);
    // The release has to give back the reference that the query took: if the count is 3 after the
    // query, it must be 2 after the release.
    EXPECT_EQ(query.refsAfter - 1, release.refsAfter);
    std::vector<SettingsCall> between;
    // Skips the first and the last call. Of four calls, those at index 1 and 2 are kept; of two,
    // none, which is how a message that passes no record looks.
    for (size_t i = 1; i + 1 < calls.size(); ++i)
        between.push_back({calls[i].method, calls[i].bytes});
    return between;
}

struct WriterCase {
    WriterKind kind;
    const char* className;
    bool handlesFormat2; // has ApplyWriterFormat2
};

// What each writer of the catalogue is expected to do, in catalogue order.
constexpr WriterCase kWriters[] = {
    {WriterKind::MP3, "CMP3Writer", false},
    {WriterKind::WMA, "CWMAWriter", true},
    {WriterKind::WAVE, "CWAVEWriter", true},
};

constexpr bool CasesFollowTheCatalogue() {
    if (std::size(kWriters) != kWriterCount)
        return false;
    for (std::size_t row = 0; row < kWriterCount; ++row)
        if (kWriters[row].kind != kComponentCatalogue[row].kind ||
            std::string_view(kWriters[row].className) != kComponentCatalogue[row].className)
            return false;
    return true;
}
static_assert(CasesFollowTheCatalogue(), "one case per catalogue row, in its order");

class WriterFormatDispatch : public EncoderFixtureTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and the host's observations are cleared after it, so
        // that nothing recorded during set-up counts towards a test.
        EncoderFixtureTest::SetUp();
        host::ClearObservations();
        // With a non-null default reply, the null that Apply demands can't have come from the
        // default receiver.
        host::SetDefaultReceiverReply(&m_defaultReply);
    }
    void TearDown() override {
        host::ClearObservations();
        EncoderFixtureTest::TearDown();
    }

    static HostedObject InitializedWriter(const char* className) {
        // A factory that yields nothing gives an empty result here, without initialising it; the
        // callers stop on that with ASSERT_NE before they use the writer.
        HostedObject writer = CreateThroughFactory(className);
        if (writer)
            host::InitializeComponent(writer.get());
        return writer;
    }

    // Sends the message and keeps the calls on the encoder filter it caused.
    CMessage* Send(const HostedObject& writer, CMessage* message) {
        // The log also holds calls made before this message, such as those of the filter's
        // creation. With 5 entries before and 9 after, m_sent gets those at index 5 to 8.
        size_t before = fixture::Calls().size();
        CMessage* answer = writer->MessageReceiver(message);
        std::vector<fixture::Call> calls = fixture::Calls();
        m_sent.assign(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
        return answer;
    }

    // The settings calls of the last message sent, which must be answered
    // with null.
    std::vector<SettingsCall> Apply(const HostedObject& writer, CMessage* message) {
        // Send has to run first, as it fills m_sent, which the next line reads.
        EXPECT_EQ(nullptr, Send(writer, message));
        return SettingsCalls(m_sent);
    }

    // As a member it is constructed before SetUp runs and outlives the writers, which the test
    // bodies hold as locals.
    LoadedModule m_module;
    CMessage m_defaultReply{"DefaultReply"};
    std::vector<fixture::Call> m_sent;
};

enum class Field { Channels, Bits, Rate };
enum class MessageClass { Format, Format2 };

struct LimitCase {
    Field field;
    unsigned int value;
    bool acceptedBy[kWriterCount]; // in catalogue order: MP3, WMA, WAVE
};

// Each limit is tested from both sides: 0 and 1 at the lower end, the maximum and the value after
// it at the upper. Channels need more rows because MP3 stops at 2 where the others go on to 16, so
// 3 separates them and 17 is refused by all three.
const LimitCase kLimitCases[] = {
    {Field::Channels, 0, {false, false, false}}, {Field::Channels, 1, {true, true, true}},
    {Field::Channels, 2, {true, true, true}},    {Field::Channels, 3, {false, true, true}},
    {Field::Channels, 16, {false, true, true}},  {Field::Channels, 17, {false, false, false}},
    {Field::Bits, 0, {false, false, false}},     {Field::Bits, 1, {true, true, true}},
    {Field::Bits, 63, {true, true, true}},       {Field::Bits, 64, {false, false, false}},
    {Field::Rate, 0, {false, false, false}},     {Field::Rate, 1, {true, true, true}},
    {Field::Rate, 391999, {true, true, true}},   {Field::Rate, 392000, {false, false, false}},
};

const char* NameOf(Field field) {
    switch (field) {
    case Field::Channels:
        return "channels";
    case Field::Bits:
        return "bits per sample";
    case Field::Rate:
        return "sample rate";
    }
    return "";
}

// The same bit in both control words.
std::uint32_t ControlBitOf(Field field) {
    switch (field) {
    case Field::Channels:
        return WriterFormatMessage::CONTROL_NUM_CHANNELS;
    case Field::Bits:
        return WriterFormatMessage::CONTROL_BITS_PER_SAMPLE;
    case Field::Rate:
        return WriterFormatMessage::CONTROL_SAMPLES_PER_SEC;
    }
    return 0;
}

// Stores the value alone. The control bit that announces it is set separately, so a test can send
// a value that is present but not announced.
void SetField(WriterFormatMessage& message, Field field, unsigned int value) {
    switch (field) {
    case Field::Channels:
        return message.SetNumChannels(value);
    case Field::Bits:
        return message.SetBitsPerSample(value);
    case Field::Rate:
        return message.SetSamplesPerSec(value);
    }
}

// The expected record has the one value and its valid bit, with the other fields zero: a rate of
// 391999 gives 20, 0, 0, 391999 and VALID_SAMPLES_PER_SEC.
Bytes AudioRecordWith(Field field, unsigned int value) {
    switch (field) {
    case Field::Channels:
        return AudioRecord(value, 0, 0, VALID_NUM_CHANNELS);
    case Field::Bits:
        return AudioRecord(0, value, 0, VALID_BITS_PER_SAMPLE);
    case Field::Rate:
        return AudioRecord(0, 0, value, VALID_SAMPLES_PER_SEC);
    }
    return {};
}

// A message of the class carrying one value. With the bit set, the bit is in
// the control word that the writer reads; with it clear, a message of the
// extended class carries it in the word that the writer must not read.
std::unique_ptr<WriterFormatMessage> LimitMessage(const WriterCase& writer, MessageClass type,
                                                  Field field, unsigned int value, bool bitSet) {
    const auto bit = ControlBitOf(field);
    if (type == MessageClass::Format) {
        auto message = std::make_unique<WriterFormatMessage>();
        SetField(*message, field, value);
        // With the bit clear the message still holds the value, so a writer that went by the value
        // instead of the control word would be caught.
        message->SetControlType(static_cast<WriterFormatMessage::CONTROLTYPE>(bitSet ? bit : 0));
        return message;
    }
    auto message = std::make_unique<WriterFormatMessage2>();
    SetField(*message, field, value);
    const bool readsSecondWord = writer.handlesFormat2;
    // True when the bit belongs in the second word. For CMP3Writer, which reads the first, a set
    // bit gives false == true, so it goes into the first word; a clear one gives false == false
    // and lands in the second, unread. For CWAVEWriter both results are reversed.
    const bool inSecondWord = readsSecondWord == bitSet;
    message->SetControlType(static_cast<WriterFormatMessage::CONTROLTYPE>(inSecondWord ? 0 : bit));
    message->SetControlType2(
        static_cast<WriterFormatMessage2::CONTROLTYPE2>(inSecondWord ? bit : 0));
    return message;
}

TEST_F(WriterFormatDispatch, EachWriterAppliesItsLimitsToBothMessageClasses) {
    for (const WriterCase& writerCase : kWriters) {
        HostedObject writer = InitializedWriter(writerCase.className);
        ASSERT_NE(nullptr, writer);
        for (MessageClass type : {MessageClass::Format, MessageClass::Format2})
            for (const LimitCase& limit : kLimitCases)
                for (bool bitSet : {true, false}) {
                    SCOPED_TRACE(std::string(writerCase.className) +
                                 (type == MessageClass::Format ? " WriterFormatMessage"
                                                               : " WriterFormatMessage2") +
                                 " " + NameOf(limit.field) + " " + std::to_string(limit.value) +
                                 (bitSet ? " bit set" : " bit clear"));
                    auto message = LimitMessage(writerCase, type, limit.field, limit.value, bitSet);
                    std::vector<SettingsCall> expected;
                    if (bitSet && limit.acceptedBy[static_cast<std::size_t>(writerCase.kind)])
                        expected.push_back(
                            AudioFormatCall(AudioRecordWith(limit.field, limit.value)));
                    EXPECT_EQ(expected, Apply(writer, message.get()));
                }
    }
    EXPECT_TRUE(host::DefaultReceiverCalls().empty());
}

TEST_F(WriterFormatDispatch, EncoderFormatOfAWriterFormatMessageGoesFirstExceptToTheWaveWriter) {
    WriterFormatMessage formatOnly;
    formatOnly.SetControlType(WriterFormatMessage::CONTROL_ENCODER_FORMAT);
    formatOnly.SetEncoderFormat(1, 2, 3, 4);
    // Stored but not announced, so no audio record may follow the encoder format.
    formatOnly.SetNumChannels(2);

    WriterFormatMessage everything;
    everything.SetControlType(WriterFormatMessage::CONTROL_ENCODER_FORMAT |
                              WriterFormatMessage::CONTROL_NUM_CHANNELS |
                              WriterFormatMessage::CONTROL_BITS_PER_SAMPLE |
                              WriterFormatMessage::CONTROL_SAMPLES_PER_SEC);
    // The encoder format has no limits: 0 and 0xFFFFFFFF are passed on as they stand, unlike the
    // audio values.
    everything.SetEncoderFormat(0xFFFFFFFF, 0, 0x80000000, 7);
    everything.SetNumChannels(2);
    everything.SetBitsPerSample(16);
    everything.SetSamplesPerSec(44100);

    const SettingsCall shortRecord = EncoderFormatCall(FormatRecord(1, 2, 3, 4));
    const SettingsCall otherRecord = EncoderFormatCall(FormatRecord(0xFFFFFFFF, 0, 0x80000000, 7));
    // The mask 0x7 joins the valid bits of channels (0x1), bits per sample (0x2) and sample rate
    // (0x4).
    const SettingsCall audio = AudioFormatCall(AudioRecord(2, 16, 44100, 0x7));
    struct Case {
        const char* className;
        std::vector<SettingsCall> formatOnly;
        std::vector<SettingsCall> everything;
    };
    const Case cases[] = {
        {"CMP3Writer", {shortRecord}, {otherRecord, audio}},
        {"CWMAWriter", {shortRecord}, {otherRecord, audio}},
        {"CWAVEWriter", {}, {audio}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        HostedObject writer = InitializedWriter(c.className);
        ASSERT_NE(nullptr, writer);
        EXPECT_EQ(c.formatOnly, Apply(writer, &formatOnly));
        EXPECT_EQ(c.everything, Apply(writer, &everything));
    }
}

TEST_F(WriterFormatDispatch, DroppedValuesLeaveTheOthersAndNothingCarriesOverBetweenMessages) {
    WriterFormatMessage mixed;
    mixed.SetControlType(WriterFormatMessage::CONTROL_NUM_CHANNELS |
                         WriterFormatMessage::CONTROL_BITS_PER_SAMPLE |
                         WriterFormatMessage::CONTROL_SAMPLES_PER_SEC);
    mixed.SetNumChannels(40);
    mixed.SetBitsPerSample(16);
    mixed.SetSamplesPerSec(392000);

    WriterFormatMessage full;
    full.SetControlType(WriterFormatMessage::CONTROL_ENCODER_FORMAT |
                        WriterFormatMessage::CONTROL_NUM_CHANNELS |
                        WriterFormatMessage::CONTROL_SAMPLES_PER_SEC);
    full.SetEncoderFormat(9, 8, 7, 6);
    full.SetNumChannels(1);
    full.SetSamplesPerSec(8000);

    WriterFormatMessage bitsOnly;
    bitsOnly.SetControlType(WriterFormatMessage::CONTROL_BITS_PER_SAMPLE);
    bitsOnly.SetBitsPerSample(24);

    for (const WriterCase& writerCase : kWriters) {
        SCOPED_TRACE(writerCase.className);
        HostedObject writer = InitializedWriter(writerCase.className);
        ASSERT_NE(nullptr, writer);
        EXPECT_EQ((std::vector<SettingsCall>{AudioFormatCall(AudioRecord(0, 16, 0, 0x2))}),
                  Apply(writer, &mixed));
        std::vector<SettingsCall> fullCalls = {AudioFormatCall(AudioRecord(1, 0, 8000, 0x5))};
        if (writerCase.kind != WriterKind::WAVE)
            fullCalls.insert(fullCalls.begin(), EncoderFormatCall(FormatRecord(9, 8, 7, 6)));
        EXPECT_EQ(fullCalls, Apply(writer, &full));
        EXPECT_EQ((std::vector<SettingsCall>{AudioFormatCall(AudioRecord(0, 24, 0, 0x2))}),
                  Apply(writer, &bitsOnly));
    }
}

// A message that announces one thing in each control word, so that the
// calls tell which word was read.
struct CrossMessage {
    CrossMessage() {
        message.SetControlType(WriterFormatMessage::CONTROL_ENCODER_FORMAT |
                               WriterFormatMessage::CONTROL_NUM_CHANNELS);
        message.SetControlType2(static_cast<WriterFormatMessage2::CONTROLTYPE2>(0x1) |
                                WriterFormatMessage2::CONTROL_ENCODER_FORMAT_EX |
                                WriterFormatMessage2::CONTROL_BITS_PER_SAMPLE |
                                WriterFormatMessage2::CONTROL_SAMPLES_PER_SEC);
        // The cast picks the base class's four-value SetEncoderFormat; the call at the end stores
        // the extended record instead. The message then holds both forms, and the record received
        // tells which one the writer took.
        static_cast<WriterFormatMessage&>(message).SetEncoderFormat(1, 2, 3, 4);
        message.SetNumChannels(2);
        message.SetBitsPerSample(8);
        message.SetSamplesPerSec(22050);
        // The member initializer of stored has run before this body, so the pattern is already in
        // place.
        message.SetEncoderFormat(&stored);
    }
    // An odd dwSize: the writer passes what is stored, whatever it says.
    __VLSTRUCT_ENCODER_FORMAT_EX stored = PatternRecord(0x11223344);
    WriterFormatMessage2 message;
};

// One message of each format class, both announcing values that every writer
// accepts.
struct FormatMessages {
    // One channel is within every writer's limits. When no call is seen for this message, a
    // dropped value therefore can't be the reason.
    FormatMessages() {
        plain.SetControlType(static_cast<WriterFormatMessage::CONTROLTYPE>(0xF));
        plain.SetNumChannels(1);
    }
    // The pointers lead into this object, which has to outlive their use.
    std::vector<CMessage*> All() { return {&cross.message, &plain}; }

    CrossMessage cross;
    WriterFormatMessage plain;
};

TEST_F(WriterFormatDispatch, ExtendedMessageToTheMp3WriterIsReadAsAWriterFormatMessage) {
    HostedObject writer = InitializedWriter("CMP3Writer");
    ASSERT_NE(nullptr, writer);
    CrossMessage cross;
    // The 8 bits and the rate of 22050 are announced in the second word alone, so they stay zero
    // here and the mask is just 0x1.
    EXPECT_EQ((std::vector<SettingsCall>{EncoderFormatCall(FormatRecord(1, 2, 3, 4)),
                                         AudioFormatCall(AudioRecord(2, 0, 0, 0x1))}),
              Apply(writer, &cross.message));

    // The second word keeps its bits, so an empty result shows that the writer does not fall back
    // on it.
    cross.message.SetControlType(static_cast<WriterFormatMessage::CONTROLTYPE>(0));
    EXPECT_EQ(std::vector<SettingsCall>{}, Apply(writer, &cross.message))
        << "the second control word is never read";
    EXPECT_TRUE(host::DefaultReceiverCalls().empty());
}

TEST_F(WriterFormatDispatch, ExtendedMessageToWaveAndWmaIsReadOnlyThroughItsSecondControlWord) {
    for (const char* className : {"CWMAWriter", "CWAVEWriter"}) {
        SCOPED_TRACE(className);
        HostedObject writer = InitializedWriter(className);
        ASSERT_NE(nullptr, writer);

        CrossMessage cross;
        EXPECT_EQ((std::vector<SettingsCall>{EncoderFormatCall(BytesOf(cross.stored)),
                                             AudioFormatCall(AudioRecord(0, 8, 22050, 0x6))}),
                  Apply(writer, &cross.message));

        cross.message.SetControlType2(static_cast<WriterFormatMessage2::CONTROLTYPE2>(0));
        cross.message.SetControlType(static_cast<WriterFormatMessage::CONTROLTYPE>(0xF));
        EXPECT_EQ(std::vector<SettingsCall>{}, Apply(writer, &cross.message))
            << "the first control word is never read";

        cross.message.SetControlType2(static_cast<WriterFormatMessage2::CONTROLTYPE2>(0x1));
        EXPECT_EQ(std::vector<SettingsCall>{}, Apply(writer, &cross.message))
            << "bit 0x1 means nothing in the second word";

        WriterFormatMessage2 nothingStored;
        nothingStored.SetControlType2(WriterFormatMessage2::CONTROL_ENCODER_FORMAT_EX);
        EXPECT_EQ((std::vector<SettingsCall>{EncoderFormatCall(Bytes(36, 0))}),
                  Apply(writer, &nothingStored));

        __VLSTRUCT_ENCODER_FORMAT_EX exact = PatternRecord(36);
        nothingStored.SetEncoderFormat(&exact);
        EXPECT_EQ((std::vector<SettingsCall>{EncoderFormatCall(BytesOf(exact))}),
                  Apply(writer, &nothingStored));
    }
    EXPECT_TRUE(host::DefaultReceiverCalls().empty());
}

// A message class of its own that is neither format class, so both casts in MessageReceiver have
// to fail for it as they do for a plain CMessage.
class OtherMessage : public CMessage {
public:
    OtherMessage() : CMessage("OtherMessage") {}
};

TEST_F(WriterFormatDispatch, OtherMessagesAndNullGetTheDefaultReceiversAnswer) {
    CMessage plain("plain");
    OtherMessage other;
    for (const WriterCase& writerCase : kWriters) {
        SCOPED_TRACE(writerCase.className);
        HostedObject writer = InitializedWriter(writerCase.className);
        ASSERT_NE(nullptr, writer);
        // The host records CComponent pointers, and that base may lie at another address within
        // the object than the pointer the writer is held by; the cast makes the two comparable.
        const CComponent* component = dynamic_cast<const CComponent*>(writer.get());
        for (CMessage* message : {static_cast<CMessage*>(&plain), static_cast<CMessage*>(&other),
                                  static_cast<CMessage*>(nullptr)}) {
            // Cleared for each message, so that the count of exactly one receiver call below
            // refers to this message alone.
            host::ClearObservations();
            host::SetDefaultReceiverReply(&m_defaultReply);
            EXPECT_EQ(&m_defaultReply, Send(writer, message));
            EXPECT_TRUE(m_sent.empty()) << "the encoder filter is not involved";
            std::vector<host::ReceiverCall> calls = host::DefaultReceiverCalls();
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(component, calls[0].component);
            EXPECT_EQ(message, calls[0].message);
        }
        // With the reply changed to null the answer must change too, which shows that the writer
        // hands back the receiver's result and no value of its own.
        host::SetDefaultReceiverReply(nullptr);
        EXPECT_EQ(nullptr, Send(writer, &plain));
    }
}

// Also when the refused query leaves a pointer behind: a failed query hands
// out no reference, so nothing is called and nothing released.
TEST_F(WriterFormatDispatch, FilterWithoutTheSettingsInterfaceGetsNoCall) {
    FormatMessages messages;
    for (bool refusalLeavesPointer : {false, true})
        for (const WriterCase& writerCase : kWriters) {
            SCOPED_TRACE(std::string(writerCase.className) +
                         (refusalLeavesPointer ? " pointer left" : " null left"));
            // Configured before the writer is initialised, because Initialize is where the encoder
            // filter is created.
            fixture::Configure({true, false, fixture::Creation::Normal, refusalLeavesPointer});
            HostedObject writer = InitializedWriter(writerCase.className);
            ASSERT_NE(nullptr, writer);
            for (CMessage* message : messages.All()) {
                EXPECT_EQ(nullptr, Send(writer, message));
                // Send is used instead of Apply, since SettingsCalls insists on a release, and a
                // refused query must not be followed by one. The assertion also guards the
                // indexing below.
                ASSERT_EQ(1u, m_sent.size());
                EXPECT_EQ("QueryInterface", m_sent[0].method);
                EXPECT_TRUE(m_sent[0].iid == IID_IEncoderSettings);
                EXPECT_FALSE(m_sent[0].granted);
            }
        }
    EXPECT_TRUE(host::DefaultReceiverCalls().empty());
}

TEST_F(WriterFormatDispatch, WriterWithoutAnEncoderFilterAnswersFormatMessagesWithNull) {
    FormatMessages messages;
    for (const WriterCase& writerCase : kWriters) {
        SCOPED_TRACE(writerCase.className);
        // Two ways to have no filter are covered: this writer is never initialised, and the other
        // one's Initialize throws before SetIBaseFilter is reached.
        HostedObject neverInitialized = CreateThroughFactory(writerCase.className);
        ASSERT_NE(nullptr, neverInitialized);

        fixture::Configure({true, true, fixture::Creation::NotRegistered});
        HostedObject failed = CreateThroughFactory(writerCase.className);
        ASSERT_NE(nullptr, failed);
        EXPECT_THROW(host::InitializeComponent(failed.get()), CExcept);
        fixture::Reset();

        for (const HostedObject* writer : {&neverInitialized, &failed})
            for (CMessage* message : messages.All()) {
                EXPECT_EQ(nullptr, Send(*writer, message));
                // Not even a query is seen, as the null filter ends the work before the settings
                // interface is asked for.
                EXPECT_TRUE(m_sent.empty());
            }
    }
    EXPECT_TRUE(host::DefaultReceiverCalls().empty());
}

} // namespace
} // namespace velora::test
