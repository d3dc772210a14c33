// The exported format messages, used from another module: fresh state,
// values, copies and message IDs, and the extended record operations.
#include "ThreadedTest.h"
#include "velora/WriterFormatMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace velora {
namespace {

using Bytes = std::array<unsigned char, sizeof(__VLSTRUCT_ENCODER_FORMAT_EX)>;

// Takes in the whole record, dwSize included, so two results are equal only if all 36 bytes are.
Bytes BytesOf(const __VLSTRUCT_ENCODER_FORMAT_EX& record) {
    Bytes bytes;
    std::memcpy(bytes.data(), &record, bytes.size());
    return bytes;
}

// A record whose every byte differs from its neighbours and from zero.
__VLSTRUCT_ENCODER_FORMAT_EX PatternRecord(std::uint32_t dwSize, unsigned char seed) {
    velora::__VLSTRUCT_ENCODER_FORMAT_EX record;
    // Seed 0x10 gives 0x10, 0x11, 0x12 and so on; the cast would wrap past 0xFF to 0.
    for (size_t i = 0; i < sizeof(record.formatData); ++i)
        record.formatData[i] = static_cast<unsigned char>(seed + i);
    record.dwSize = dwSize;
    return record;
}

Bytes StoredRecord(WriterFormatMessage2& message) {
    // dwSize must be 36 or the getter refuses. The 0xA0 pattern makes a byte the getter did not
    // write stand out, even when the stored record is all zero.
    __VLSTRUCT_ENCODER_FORMAT_EX target = PatternRecord(36, 0xA0);
    EXPECT_EQ(1, message.GetEncoderFormat(&target));
    return BytesOf(target);
}

// One comparable snapshot of the base message's control word and values; the extended record and
// m_ControlType2 are outside it.
struct Values {
    std::uint32_t control;
    unsigned int format[4];
    unsigned int channels, bits, rate;
    bool operator==(const Values& o) const {
        return control == o.control && std::equal(format, format + 4, o.format) &&
               channels == o.channels && bits == o.bits && rate == o.rate;
    }
};

Values ValuesOf(WriterFormatMessage& message) {
    Values v{};
    v.control = message.GetControlType();
    message.GetEncoderFormat(v.format[0], v.format[1], v.format[2], v.format[3]);
    message.GetNumChannels(v.channels);
    message.GetBitsPerSample(v.bits);
    message.GetSamplesPerSec(v.rate);
    return v;
}

// Gives every value something distinct and non-zero, though the control word names only two: 0x1 |
// 0x8 = 0x9. A copy that carried over only the announced values would be found out.
void Fill(WriterFormatMessage& message) {
    message.SetControlType(WriterFormatMessage::CONTROL_ENCODER_FORMAT |
                           WriterFormatMessage::CONTROL_SAMPLES_PER_SEC);
    message.SetEncoderFormat(11, 22, 33, 44);
    message.SetNumChannels(5);
    message.SetBitsPerSample(24);
    message.SetSamplesPerSec(48000);
}

void Fill(WriterFormatMessage2& message) {
    // The cast picks the base overload; without it this function would call itself without end.
    Fill(static_cast<WriterFormatMessage&>(message));
    // 0x10 | 0x2 = 0x12, unlike the base word's 0x9, so a mix-up of the two words shows.
    message.SetControlType2(WriterFormatMessage2::CONTROL_ENCODER_FORMAT_EX |
                            WriterFormatMessage2::CONTROL_NUM_CHANNELS);
    __VLSTRUCT_ENCODER_FORMAT_EX record = PatternRecord(36, 0x10);
    // ASSERT_EQ needs a function returning void, and a failure leaves only Fill, not the calling
    // test.
    ASSERT_EQ(1, message.SetEncoderFormat(&record));
}

TEST(WriterFormatMessage, FreshMessageCarriesNoBitsAndZeroValues) {
    WriterFormatMessage message;
    EXPECT_EQ("WriterFormatMessage", message.m_Name);
    EXPECT_EQ(Values{}, ValuesOf(message));
}

TEST(WriterFormatMessage2, FreshMessageCarriesNoBitsZeroValuesAndAZeroRecord) {
    WriterFormatMessage2 message;
    EXPECT_EQ("WriterFormatMessage", message.m_Name);
    EXPECT_EQ(Values{}, ValuesOf(message));
    EXPECT_EQ(0u, message.GetControlType2());
    EXPECT_EQ(Bytes{}, StoredRecord(message));
}

TEST(WriterFormatMessage, SettersStoreUncheckedValuesAndLeaveTheControlBitsAlone) {
    WriterFormatMessage message;
    message.SetControlType(WriterFormatMessage::CONTROL_BITS_PER_SAMPLE);
    // The largest 32-bit number, zero and 40 channels must all come back as given, while the
    // control word stays at the single bit set before them, 0x4.
    message.SetEncoderFormat(0xFFFFFFFF, 0, 7, 0x80000000);
    message.SetNumChannels(40);
    message.SetBitsPerSample(0);
    message.SetSamplesPerSec(0xFFFFFFFF);
    Values expected{WriterFormatMessage::CONTROL_BITS_PER_SAMPLE,
                    {0xFFFFFFFF, 0, 7, 0x80000000},
                    40,
                    0,
                    0xFFFFFFFF};
    EXPECT_EQ(expected, ValuesOf(message));
}

TEST(WriterFormatMessage, ControlBitsCombineAndKeepTheirValues) {
    // Unary plus turns the enumerator into a plain unsigned number for the comparison.
    EXPECT_EQ(0x1u, +WriterFormatMessage::CONTROL_ENCODER_FORMAT);
    EXPECT_EQ(0x2u, +WriterFormatMessage::CONTROL_NUM_CHANNELS);
    EXPECT_EQ(0x4u, +WriterFormatMessage::CONTROL_BITS_PER_SAMPLE);
    EXPECT_EQ(0x8u, +WriterFormatMessage::CONTROL_SAMPLES_PER_SEC);
    EXPECT_EQ(0x2u, +WriterFormatMessage2::CONTROL_NUM_CHANNELS);
    EXPECT_EQ(0x4u, +WriterFormatMessage2::CONTROL_BITS_PER_SAMPLE);
    EXPECT_EQ(0x8u, +WriterFormatMessage2::CONTROL_SAMPLES_PER_SEC);
    EXPECT_EQ(0x10u, +WriterFormatMessage2::CONTROL_ENCODER_FORMAT_EX);

    WriterFormatMessage2 message;
    // 0xF is 1 + 2 + 4 + 8, all the base bits; 0x1E is 2 + 4 + 8 + 16, all the extended ones. The
    // words differ, so reading both back shows that neither setter disturbs the other word.
    message.SetControlType(static_cast<WriterFormatMessage::CONTROLTYPE>(0xF));
    message.SetControlType2(static_cast<WriterFormatMessage2::CONTROLTYPE2>(0x1E));
    EXPECT_EQ(0xFu, message.GetControlType());
    EXPECT_EQ(0x1Eu, message.GetControlType2());
}

TEST(WriterFormatMessage2, FourValueFormAndRecordAreSeparate) {
    WriterFormatMessage2 message;
    // The derived SetEncoderFormat and GetEncoderFormat hide the four-value functions of the same
    // name, so those are called through the base reference.
    WriterFormatMessage& base = message;
    base.SetEncoderFormat(1, 2, 3, 4);
    EXPECT_EQ(Bytes{}, StoredRecord(message));

    __VLSTRUCT_ENCODER_FORMAT_EX record = PatternRecord(36, 0x40);
    ASSERT_EQ(1, message.SetEncoderFormat(&record));
    unsigned int v[4] = {};
    base.GetEncoderFormat(v[0], v[1], v[2], v[3]);
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 3, 4}), std::vector<unsigned int>(v, v + 4));
}

TEST(WriterFormatMessage2, RecordOperations) {
    WriterFormatMessage2 message;
    EXPECT_EQ(0, message.SetEncoderFormat(nullptr));
    EXPECT_EQ(0, message.GetEncoderFormat(nullptr));
    EXPECT_EQ(Bytes{}, StoredRecord(message)) << "a null source stores nothing";

    // Whatever the source's dwSize, all 36 bytes are stored and handed back.
    for (std::uint32_t dwSize : {36u, 0u, 24u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(dwSize);
        __VLSTRUCT_ENCODER_FORMAT_EX source = PatternRecord(dwSize, 0x21);
        const Bytes sent = BytesOf(source);
        // The pattern is the same each round and only dwSize differs, so the comparison below
        // depends on dwSize being stored too, 0xFFFFFFFF included.
        EXPECT_EQ(1, message.SetEncoderFormat(&source));
        EXPECT_EQ(sent, BytesOf(source)) << "the source is not changed";
        EXPECT_EQ(sent, StoredRecord(message));
    }

    // A target that does not announce 36 bytes is left untouched.
    for (std::uint32_t dwSize : {24u, 0u, 35u, 37u}) {
        SCOPED_TRACE(dwSize);
        __VLSTRUCT_ENCODER_FORMAT_EX target = PatternRecord(dwSize, 0x77);
        const Bytes before = BytesOf(target);
        // 35 and 37 lie on either side of the one accepted size. The message still holds the last
        // record from the loop above, which differs from the 0x77 pattern, so a copy into the
        // target would show.
        EXPECT_EQ(0, message.GetEncoderFormat(&target));
        EXPECT_EQ(before, BytesOf(target));
    }
}

TEST(WriterFormatMessage, ConsecutiveMessagesDrawConsecutiveIds) {
    WriterFormatMessage first;
    WriterFormatMessage2 second;
    WriterFormatMessage third;
    // Both classes draw from the same counter, and building the derived one takes a single ID: 7,
    // 8, 9 for instance.
    EXPECT_EQ(first.GetMessageId() + 1, second.GetMessageId());
    EXPECT_EQ(second.GetMessageId() + 1, third.GetMessageId());
}

TEST(WriterFormatMessage, CopiesKeepTheIdAndEveryValue) {
    WriterFormatMessage source;
    Fill(source);

    WriterFormatMessage constructed(source);
    EXPECT_EQ(source.GetMessageId(), constructed.GetMessageId());
    EXPECT_EQ(ValuesOf(source), ValuesOf(constructed));
    EXPECT_EQ(source.m_Name, constructed.m_Name);

    // Draws an ID of its own, which the assignment then replaces. With the source at 10, this one
    // goes from 11 back to 10 and the message built last gets 12.
    WriterFormatMessage assigned;
    WriterFormatMessage& result = (assigned = source);
    EXPECT_EQ(&assigned, &result);
    EXPECT_EQ(source.GetMessageId(), assigned.GetMessageId());
    EXPECT_EQ(ValuesOf(source), ValuesOf(assigned));

    WriterFormatMessage after;
    EXPECT_EQ(assigned.GetMessageId(), source.GetMessageId());
    EXPECT_LT(source.GetMessageId(), after.GetMessageId()) << "copies draw no ID";
}

TEST(WriterFormatMessage2, CopiesKeepTheIdEveryValueAndTheRecord) {
    WriterFormatMessage2 source;
    Fill(source);
    const Bytes record = StoredRecord(source);

    WriterFormatMessage2 constructed(source);
    WriterFormatMessage2 assigned;
    assigned = source;
    for (WriterFormatMessage2* copy : {&constructed, &assigned}) {
        EXPECT_EQ(source.GetMessageId(), copy->GetMessageId());
        EXPECT_EQ(ValuesOf(source), ValuesOf(*copy));
        EXPECT_EQ(source.GetControlType2(), copy->GetControlType2());
        EXPECT_EQ(record, StoredRecord(*copy));
    }
}

TEST(WriterFormatMessage2, SelfAssignmentLeavesTheMessageUnchanged) {
    WriterFormatMessage2 message;
    Fill(message);
    // Taken before the assignment, since alias and message are one object and could not be
    // compared afterwards.
    const int id = message.GetMessageId();
    const Values values = ValuesOf(message);
    const Bytes record = StoredRecord(message);

    WriterFormatMessage2& alias = message;
    message = alias;
    EXPECT_EQ(id, message.GetMessageId());
    EXPECT_EQ(values, ValuesOf(message));
    EXPECT_EQ(record, StoredRecord(message));
}

// The array holds CMessage pointers, so the casts rely on run-time type: the extended object
// passes as both classes, the plain one only as the base.
TEST(WriterFormatMessage2, IsAWriterFormatMessageByRunTimeType) {
    WriterFormatMessage2 extended;
    WriterFormatMessage plain;
    CMessage* messages[] = {&extended, &plain};
    EXPECT_NE(nullptr, dynamic_cast<WriterFormatMessage*>(messages[0]));
    EXPECT_NE(nullptr, dynamic_cast<WriterFormatMessage2*>(messages[0]));
    EXPECT_NE(nullptr, dynamic_cast<WriterFormatMessage*>(messages[1]));
    EXPECT_EQ(nullptr, dynamic_cast<WriterFormatMessage2*>(messages[1]));
}

VELORA_THREADED_TEST(WriterFormatMessage, MessagesBuiltOnManyThreadsAtOnceGetDistinctIds) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    // Sized before any thread starts; each thread appends only to its own ids[t], so no lock is
    // needed, and the joins come before the first read.
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Odd rounds build the derived class, so each thread makes 250 of each kind.
                if (i % 2) {
                    WriterFormatMessage2 message;
                    ids[t].push_back(message.GetMessageId());
                } else {
                    WriterFormatMessage message;
                    ids[t].push_back(message.GetMessageId());
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    std::set<int> distinct;
    for (const std::vector<int>& perThread : ids) {
        // is_sorted lets equal neighbours pass; a repeated ID is caught by the set's size instead.
        EXPECT_TRUE(std::is_sorted(perThread.begin(), perThread.end()));
        distinct.insert(perThread.begin(), perThread.end());
    }
    // 8 * 500 = 4000 IDs must all differ. With 4000 distinct numbers, a span of 3999 between
    // smallest and largest leaves no gap. A failure stops the test here, so the set is not empty
    // when rbegin is read.
    ASSERT_EQ(static_cast<size_t>(kThreads * kPerThread), distinct.size());
    EXPECT_EQ(kThreads * kPerThread - 1, *distinct.rbegin() - *distinct.begin())
        << "no ID skipped: every construction took exactly the next one";
}

} // namespace
} // namespace velora
