/*
 * Checks the fixed-capacity note records. NoteEventBatch holds 24 events and refuses the rest, and
 * reset returns every entry to a default note-off. NoteList holds twelve slots. The tests also
 * check the field values of kDefaultNoteSlot, and how velocityFromLevel maps a level against a
 * threshold.
 */
#include "engine/note_records.h"

#include <gtest/gtest.h>

#include <limits>

namespace qvl {
namespace {

// The id equals the pitch, so each appended event can be told apart by its pitch as well as by its
// offset.
NoteEvent noteOnAt(std::int32_t sampleOffset, std::int16_t pitch) {
    NoteEvent event;
    event.isOff = 0;
    event.sampleOffset = sampleOffset;
    event.note.noteId = pitch;
    event.note.pitch = pitch;
    return event;
}

TEST(NoteEventBatch, DropsTheTwentyFifthEventAndKeepsTheFirst24) {
    NoteEventBatch batch;
    for (int i = 0; i < 24; ++i) {
        EXPECT_TRUE(batch.append(noteOnAt(i, static_cast<std::int16_t>(40 + i))));
    }
    // The 25th append returns false and leaves the first 24 events in place, rather than
    // overwriting the oldest.
    EXPECT_FALSE(batch.append(noteOnAt(99, 100)));
    ASSERT_EQ(batch.count, kMaxNoteEvents);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(batch.events[i].sampleOffset, i);
        EXPECT_EQ(batch.events[i].note.pitch, 40 + i);
    }
}

TEST(NoteEventBatch, ResetRestoresEveryEventToADefaultNoteOff) {
    NoteEventBatch batch;
    for (int i = 0; i < 24; ++i) {
        batch.append(noteOnAt(i, 70));
    }
    // Reset must clear the stored events as well as the count, so no stale note-on survives in the
    // array.
    batch.reset();
    EXPECT_EQ(batch.count, 0u);
    for (const NoteEvent& event : batch.events) {
        EXPECT_EQ(event.isOff, 1);
        EXPECT_EQ(event.sampleOffset, 0);
        EXPECT_EQ(event.note, kDefaultNoteSlot);
    }
}

TEST(NoteList, StartsWithTwelveDefaultSlotsAndHoldsAtMostTwelve) {
    NoteList list;
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.level, 0.0f);
    for (const NoteSlot& slot : list.slots) {
        EXPECT_EQ(slot, kDefaultNoteSlot);
        EXPECT_TRUE(slot.isFree());
    }
    NoteSlot used;
    used.noteId = 0;
    EXPECT_FALSE(used.isFree());
    // Twelve appends of the same slot all succeed: NoteList does not merge duplicates, it only
    // counts them.
    for (std::size_t i = 0; i < kMaxNotes; ++i) {
        EXPECT_TRUE(list.append(used));
    }
    EXPECT_FALSE(list.append(used));
    EXPECT_EQ(list.count, kMaxNotes);
}

TEST(NoteRecords, DefaultNoteAndConstants) {
    EXPECT_EQ(kDefaultNoteSlot.noteId, -1);
    EXPECT_EQ(kDefaultNoteSlot.pitch, 60);
    EXPECT_EQ(kDefaultNoteSlot.exactPitch, 60.0f);
    EXPECT_EQ(kDefaultNoteSlot.confidence, 0.0f);
    EXPECT_EQ(kDefaultNoteSlot.velocity, 0.0f);
    EXPECT_EQ(kDefaultNoteSlot.retrigger, 0);
    EXPECT_EQ(kDefaultNoteSlot.reattack, 0);
    EXPECT_EQ(kDefaultNoteSlot.channel, 0);
    EXPECT_FLOAT_EQ(kFixedVelocity, 0.78740157f);
    EXPECT_EQ(kNoteCount, 49);
}

TEST(VelocityFromLevel, RisesFromATenthAtTheThresholdToFullTwelveDecibelsAbove) {
    struct Case {
        float level, threshold, expected;
    };
    // The expected values trace a square-root curve between the threshold and a reference of
    // max(0.25, threshold × 3.98). For level 0.12625 at threshold 0.0025, the linear fraction is
    // 0.12375 / 0.2475 = 0.5, and √0.5 = 0.7071, giving 0.1 + 0.9 × 0.7071. For level 0.3 at
    // threshold 0.1, the fraction is 0.2 / 0.2981 = 0.6709, and its root is 0.8191.
    const Case cases[] = {
        {0.0025f, 0.0025f, 0.1f},
        {0.0f, 0.0025f, 0.1f},  // below the threshold
        {0.25f, 0.0025f, 1.0f}, // the floor 0.25 is the reference for low thresholds
        {0.9f, 0.0025f, 1.0f},
        {0.12625f, 0.0025f, 0.1f + 0.9f * 0.70710678f}, // half way to the reference
        {0.1f, 0.1f, 0.1f},
        {0.39810717f, 0.1f, 1.0f}, // threshold x 3.98 once that exceeds 0.25
        {0.3f, 0.1f, 0.1f + 0.9f * 0.81908465f},
        {std::numeric_limits<float>::infinity(), 0.0025f, 1.0f},
        {-std::numeric_limits<float>::infinity(), 0.0025f, 0.1f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0025f, 0.1f}, // never a NaN velocity
        {0.25f, std::numeric_limits<float>::quiet_NaN(), 1.0f},   // threshold counts as 0.0025
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " threshold " << c.threshold);
        EXPECT_NEAR(velocityFromLevel(c.level, c.threshold), c.expected, 1e-4f);
    }
}

} // namespace
} // namespace qvl
