// The persisted processor state: its byte layout, the reader's checks and refusals, and
// streams that hand their bytes over in pieces.

#include "plugin/processor_state.h"

#include "tests/plugin/state_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace qvl::test;
using qvl::plugin::ProcessorState;

// Pairs of byte offset and the int32 expected there from nonDefaultState(). No int sits at 20
// because the double threshold fills bytes 16 to 23. Offset 80 holds the enable mask 1 << 5 = 32
// for pad 5.
TEST(ProcessorStateFormat, LaysOutEveryFieldLittleEndianAtItsOffset) {
    const auto state = qvl::test::nonDefaultState();
    const Bytes bytes = written(*state);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kProcessorStateBytes));

    const std::pair<std::size_t, std::int32_t> ints[] = {
        {0, 20},   {4, 1},    {8, 12},  {12, 0x0A5}, {24, 3}, {28, 1}, {32, 1}, {36, 2}, {40, 1},      {44, 0},
        {48, 150}, {52, 250}, {56, -2}, {60, 65},    {64, 1}, {68, 0}, {72, 1}, {76, 1}, {80, 1 << 5},
    };
    for (const auto& [offset, value] : ints)
        EXPECT_EQ(at<std::int32_t>(bytes, offset), value) << "offset " << offset;
    EXPECT_EQ(at<double>(bytes, 16), 0.375);
    // The learned mask is a uint16 at 84 with bits 2 and 5 set for the two learned pads, 4 | 32 =
    // 36. The features begin right after it, at 86.
    EXPECT_EQ(at<std::uint16_t>(bytes, 84), (1u << 2) | (1u << 5));
    EXPECT_EQ(at<float>(bytes, featureOffset(2, 0, 0)), state->kit.features[2][0][0]);
    EXPECT_EQ(at<float>(bytes, featureOffset(5, 11, 23)), state->kit.features[5][11][23]);
    EXPECT_EQ(at<float>(bytes, previewOffset(2, 0)), state->kit.previews[2][0]);
    EXPECT_EQ(at<float>(bytes, previewOffset(5, 2047)), state->kit.previews[5][2047]);
    // Pad 3 was never learned, so its preview samples are written as zeros.
    EXPECT_EQ(at<float>(bytes, previewOffset(3, 100)), 0.0f);

    // Polyphony is stored between Chord enabled and Percussion.
    ProcessorState polyphonic;
    // A default state with only Polyphony on pins the field order: the 1 lands at 68, while
    // Percussion at 72 keeps its default 0.
    polyphonic.polyphony = 1;
    const Bytes polyphonicBytes = written(polyphonic);
    EXPECT_EQ(at<std::int32_t>(polyphonicBytes, 68), 1);
    EXPECT_EQ(at<std::int32_t>(polyphonicBytes, 72), 0);
}

TEST(ProcessorStateFormat, ReadsBackWhatItWroteAlsoInPieces) {
    const auto defaults = std::make_unique<ProcessorState>();
    const auto nonDefault = qvl::test::nonDefaultState();
    for (const ProcessorState* original : {defaults.get(), nonDefault.get()}) {
        // Piece sizes 1 and 7 make the stream hand the bytes over a few at a time, so most fields
        // arrive across several reads. 7 shares no factor with the 4- and 8-byte fields.
        for (Steinberg::int32 pieceSize : {0, 1, 7}) {
            SCOPED_TRACE(pieceSize);
            const Bytes bytes = written(*original, pieceSize);
            auto read = std::make_unique<ProcessorState>();
            read->inputProfile = 1; // differs from both originals' bytes until read
            ASSERT_TRUE(readFrom(bytes, *read, pieceSize));
            // Comparing the rewritten bytes with the input checks every field, features and
            // previews included, in one assertion.
            EXPECT_EQ(written(*read), bytes);
        }
    }
}

TEST(ProcessorStateFormat, IgnoresBytesAfterThePreviews) {
    Bytes bytes = written(*qvl::test::nonDefaultState());
    const Bytes original = bytes;
    bytes.insert(bytes.end(), {0xde, 0xad, 0xbe, 0xef});
    BufferStream stream(bytes);
    auto read = std::make_unique<ProcessorState>();
    ASSERT_TRUE(readProcessorState(&stream, *read));
    // The reader stops exactly at the end of the previews and leaves the four trailing bytes
    // unread in the stream.
    EXPECT_EQ(stream.position(), kProcessorStateBytes);
    EXPECT_EQ(written(*read), original);
}

// Each corruption is refused by the rule it breaks, not by an earlier one that it passes.
TEST(ProcessorStateFormat, RefusesEveryCorruptionByItsRuleAndLeavesTheRecordAlone) {
    const Bytes valid = written(*qvl::test::nonDefaultState());
    auto record = std::make_unique<ProcessorState>();
    // The unspoiled bytes must pass first, so each later refusal comes from its spoil alone.
    ASSERT_EQ(refusalOf(valid, *record), qvl::plugin::StateRefusal::none);
    for (const Corruption& c : corruptions()) {
        SCOPED_TRACE(c.name);
        Bytes bytes = valid;
        c.spoil(bytes);
        auto untouched = std::make_unique<ProcessorState>();
        // Both the boolean reader and the explaining reader are checked, so they must agree on
        // every corruption.
        EXPECT_FALSE(readFrom(bytes, *untouched));
        EXPECT_EQ(refusalOf(bytes, *untouched), c.refusal);
        // A refused read must leave the destination equal to a default state, so no field may be
        // stored before the whole image is accepted.
        EXPECT_EQ(written(*untouched), written(ProcessorState{}));
    }
    // A null stream is refused by both entry points, and the explaining one reports noStream.
    EXPECT_FALSE(readProcessorState(nullptr, *record));
    EXPECT_EQ(qvl::plugin::readProcessorStateExplained(nullptr, *record), qvl::plugin::StateRefusal::noStream);
}

TEST(ProcessorStateFormat, WritingStopsAtTheFirstFailedWrite) {
    // The capacities end inside the version, the settings, the features, the previews (20000) and
    // one byte short of the full image, so each write fails at a different field.
    for (Steinberg::int64 capacity : {Steinberg::int64{0}, Steinberg::int64{10}, Steinberg::int64{100},
                                      Steinberg::int64{20000}, kProcessorStateBytes - 1}) {
        SCOPED_TRACE(capacity);
        BufferStream stream;
        stream.setCapacity(capacity);
        EXPECT_FALSE(writeProcessorState(&stream, ProcessorState{}));
        // The buffer never grows past its capacity, so a failed write leaves no bytes beyond it.
        EXPECT_LE(static_cast<Steinberg::int64>(stream.bytes().size()), capacity);
    }
    EXPECT_FALSE(writeProcessorState(nullptr, ProcessorState{}));
}

} // namespace
