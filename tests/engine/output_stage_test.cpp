/*
 * Exercises emitNoteChanges. It turns a detected NoteList into note-off and note-on events
 * appended to a NoteEventBatch, while the OutputStage keeps the sounding slots, the detected ids
 * it has seen, and the next output id. The fixture holds one stage, batch and settings across
 * calls, so consecutive emits see the notes left by earlier ones. fillBatch and the foreign offset
 * let the tests crowd the batch and check how events that did not fit are sent on a later call.
 * The cases cover folding into the note range, scale snapping, chords, octave shift, merging,
 * restart requests, id wrapping, reset and allocation.
 */
#include "engine/output_stage.h"

#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qvl {
namespace {

// Bit n of a scale mask allows pitch class n, counted from C at bit 0.
constexpr std::uint16_t kAllClasses = 0xFFF;
constexpr std::uint16_t kCMajor = 0xAB5;
// No emit in these tests uses this offset, so pitchesOf can skip the events that fillBatch added.
constexpr std::int32_t kForeignOffset = -1;

// Returns nullptr when no shape carries the name, so callers assert on the result before using it.
const ChordShape* chordNamed(const char* name) {
    for (const ChordShape& shape : kChordShapes) {
        if (std::strcmp(shape.name, name) == 0) {
            return &shape;
        }
    }
    return nullptr;
}

// Velocity is fixed at 0.5, so VelocityOffUsesTheFixedVelocity can tell a detected velocity apart
// from kFixedVelocity.
NoteSlot detectedNote(std::int32_t id, int pitch, float exactPitch, float confidence = 0.5f) {
    NoteSlot note;
    note.noteId = id;
    note.pitch = static_cast<std::int16_t>(pitch);
    note.exactPitch = exactPitch;
    note.confidence = confidence;
    note.velocity = 0.5f;
    return note;
}

NoteSlot detectedNote(std::int32_t id, int pitch) { return detectedNote(id, pitch, static_cast<float>(pitch)); }

// Appends past twelve are refused by NoteList::append, and the result is ignored here.
NoteList listOf(std::initializer_list<NoteSlot> notes) {
    NoteList list;
    for (const NoteSlot& note : notes) {
        list.append(note);
    }
    return list;
}

// Defaults: every pitch class allowed, range 40 to 88, retrigger and velocity on, no shift and no
// chord.
struct Settings {
    std::uint16_t scaleMask = kAllClasses;
    std::int32_t lowestNote = 40;
    std::int32_t highestNote = 88;
    bool retrigger = true;
    bool velocityEnabled = true;
    std::int32_t shiftOctave = 0;
    const ChordShape* chord = nullptr;
};

// Drives one stage; each emit() starts from an empty batch unless the test fills it first.
struct OutputStageFixture : testing::Test {
    OutputStage stage;
    NoteEventBatch batch;
    Settings settings;

    void emit(const NoteList& detected, std::int32_t sampleOffset = 0) {
        emitNoteChanges(stage, detected, settings.scaleMask, sampleOffset, batch, settings.lowestNote,
                        settings.highestNote, settings.retrigger, settings.velocityEnabled, settings.shiftOctave,
                        settings.chord);
    }

    // Only the count is cleared. emit appends after whatever the batch already holds, which
    // fillBatch relies on.
    void emitFresh(const NoteList& detected, std::int32_t sampleOffset = 0) {
        batch.count = 0;
        emit(detected, sampleOffset);
    }

    // Keeps the order of the batch, so tests can compare whole sequences of pitches.
    std::vector<int> pitchesOf(bool offs) const {
        std::vector<int> pitches;
        for (std::uint64_t i = 0; i < batch.count; ++i) {
            if (batch.events[i].sampleOffset != kForeignOffset && (batch.events[i].isOff != 0) == offs) {
                pitches.push_back(batch.events[i].note.pitch);
            }
        }
        return pitches;
    }
    std::vector<int> onPitches() const { return pitchesOf(false); }
    std::vector<int> offPitches() const { return pitchesOf(true); }

    // Reads the stage itself rather than the events, showing what is still sounding after an emit.
    std::vector<int> heldPitches() const {
        std::vector<int> pitches;
        for (const NoteSlot& slot : stage.slots) {
            if (!slot.isFree()) {
                pitches.push_back(slot.pitch);
            }
        }
        return pitches;
    }

    // Fills the batch with events of another producer, told apart by their offset.
    void fillBatch(std::uint64_t events) {
        // An append past the capacity of 24 is refused, so fillBatch(24) leaves the batch exactly
        // full.
        batch.count = 0;
        NoteEvent foreign;
        foreign.sampleOffset = kForeignOffset;
        for (std::uint64_t i = 0; i < events; ++i) {
            batch.append(foreign);
        }
    }
};

// A pitch outside the range moves by whole octaves until it lands inside, and keeps its fraction.
// For 88 in 52 to 63, one octave down is 76 and still too high, two is 64, three is 52. In 60 to
// 65, G (67 or 55) has no octave inside, so nothing plays. In 120 to 135, 60 rises five octaves to
// 120, and a range wholly above 127 plays nothing.
TEST_F(OutputStageFixture, FoldsByWholeOctavesIntoTheNoteRange) {
    struct Case {
        std::int32_t lowest, highest;
        int pitch;
        float exact;
        int expectedPitch; // -1: nothing plays
        float expectedExact;
    };
    const Case cases[] = {
        {52, 63, 45, 45.2f, 57, 57.2f},     {52, 63, 70, 70.0f, 58, 58.0f},
        {52, 63, 88, 88.0f, 52, 52.0f},     {52, 63, 52, 51.7f, 52, 51.7f}, // inside: unchanged, fraction kept
        {40, 88, 20, 20.4f, 44, 44.4f},                                     // two octaves up
        {60, 65, 67, 67.0f, -1, 0.0f},                                      // a range of six notes cannot hold G
        {60, 65, 62, 62.0f, 62, 62.0f},     {120, 135, 60, 60.0f, 120, 120.0f},
        {128, 140, 60, 60.0f, -1, 0.0f}, // the range lies above MIDI
        {0, 127, 127, 127.0f, 127, 127.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " in " << c.lowest << ".." << c.highest);
        stage = OutputStage{};
        settings.lowestNote = c.lowest;
        settings.highestNote = c.highest;
        emitFresh(listOf({detectedNote(1, c.pitch, c.exact)}));
        if (c.expectedPitch < 0) {
            EXPECT_EQ(batch.count, 0u);
            continue;
        }
        ASSERT_EQ(batch.count, 1u);
        EXPECT_EQ(batch.events[0].note.pitch, c.expectedPitch);
        EXPECT_FLOAT_EQ(batch.events[0].note.exactPitch, c.expectedExact);
    }
}

TEST_F(OutputStageFixture, SnappedNoteStartsWithoutTuningButKeepsItsExactPitchInPlace) {
    settings.scaleMask = kCMajor;
    emitFresh(listOf({detectedNote(1, 61, 61.3f)}));
    ASSERT_EQ(batch.count, 1u);
    EXPECT_EQ(batch.events[0].isOff, 0);
    EXPECT_EQ(batch.events[0].note.pitch, 62);
    EXPECT_EQ(batch.events[0].note.exactPitch, 62.0f);
    EXPECT_FLOAT_EQ(stage.slots[0].exactPitch, 61.3f);
    EXPECT_EQ(stage.slots[0].retrigger, 1);

    emitFresh(listOf({detectedNote(1, 61, 61.45f, 0.9f)}));
    EXPECT_EQ(batch.count, 0u);
    EXPECT_FLOAT_EQ(stage.slots[0].exactPitch, 61.45f);
    EXPECT_FLOAT_EQ(stage.slots[0].confidence, 0.9f);
    EXPECT_EQ(stage.slots[0].retrigger, 0); // updated in place since it started
}

// E is allowed, so it stays E even at 64.49, and the detected tuning passes through unchanged.
TEST_F(OutputStageFixture, AllowedPitchClassKeepsItsNoteEvenNearerAnother) {
    settings.scaleMask = kCMajor;
    emitFresh(listOf({detectedNote(1, 64, 64.49f)})); // E, nearly F
    ASSERT_EQ(batch.count, 1u);
    EXPECT_EQ(batch.events[0].note.pitch, 64);
    EXPECT_FLOAT_EQ(batch.events[0].note.exactPitch, 64.49f); // not snapped: tuning kept
}

// With mask 0 nothing can play. With C only, the nearest Cs, 60 and 72, both lie outside 61 to 71.
TEST_F(OutputStageFixture, NoAllowedClassInReachPlaysNothing) {
    settings.scaleMask = 0;
    emitFresh(listOf({detectedNote(1, 61)}));
    EXPECT_EQ(batch.count, 0u);
    settings.scaleMask = 0x001; // C only; range 61 .. 71 holds none
    settings.lowestNote = 61;
    settings.highestNote = 71;
    emitFresh(listOf({detectedNote(1, 64)}));
    EXPECT_EQ(batch.count, 0u);
}

// Chord notes fold into the range and are not snapped. For Major on 86 the notes are 86, 90 and
// 93, and the last two fold to 78 and 81. For 13 on 80 the notes are 80, 84, 87, 90, 94, 97 and
// 101, which end as 80, 84, 87, 78, 82, 85 and 77.
TEST_F(OutputStageFixture, ExpandsChords) {
    struct Case {
        const char* chord;
        int pitch;
        std::uint16_t mask;
        std::vector<int> expected; // note-ons in order
    };
    const Case cases[] = {
        {"Major", 86, kAllClasses, {86, 78, 81}}, // 90 and 93 fold down
        {"Major", 62, kCMajor, {62, 66, 69}},     // chord notes are not snapped
        {"Major", 61, kCMajor, {62, 66, 69}},     // the snapped root carries the chord
        {"tri", 60, kAllClasses, {60, 66}},
        {"13", 60, kAllClasses, {60, 64, 67, 70, 74, 77, 81}},
        {"13", 80, kAllClasses, {80, 84, 87, 78, 82, 85, 77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chord << " on " << c.pitch);
        stage = OutputStage{};
        settings.chord = chordNamed(c.chord);
        ASSERT_NE(settings.chord, nullptr);
        settings.scaleMask = c.mask;
        emitFresh(listOf({detectedNote(1, c.pitch, c.pitch + 0.2f)}));
        EXPECT_EQ(onPitches(), c.expected);
    }
}

// Each chord note keeps the detected fraction of .25 after the shift. Each takes a fresh output id
// (1, 2, 3) rather than the detected id 7.
TEST_F(OutputStageFixture, ChordNotesFollowTheIntervalAndShiftWithTheDetectedFraction) {
    settings.chord = chordNamed("minor");
    settings.shiftOctave = -1;
    emitFresh(listOf({detectedNote(7, 60, 60.25f)}));
    ASSERT_EQ(batch.count, 3u);
    const float expectedExact[] = {48.25f, 51.25f, 55.25f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(batch.events[i].note.exactPitch, expectedExact[i]);
        EXPECT_EQ(batch.events[i].note.noteId, i + 1); // output ids, not the detected one
    }
}

// With a chord, the second detected note (70) adds nothing. Without one, all twelve detected notes
// play.
TEST_F(OutputStageFixture, WithAChordOnlyTheFirstDetectedNoteCountsElseTwelve) {
    settings.chord = chordNamed("sus2");
    emitFresh(listOf({detectedNote(1, 60), detectedNote(2, 70)}));
    EXPECT_EQ(onPitches(), (std::vector<int>{60, 62, 67}));

    stage = OutputStage{};
    settings.chord = nullptr;
    NoteList twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.append(detectedNote(i + 1, 50 + 2 * i));
    }
    emitFresh(twelve);
    EXPECT_EQ(onPitches().size(), 12u);
}

// The shift is clamped to ±2 octaves and applied after folding. The result may leave the note
// range, but it is dropped when it leaves 0 to 127: 120 + 12 = 132 and 10 − 12 = −2 are dropped,
// while 115 + 12 = 127 is kept.
TEST_F(OutputStageFixture, ShiftsByAtMostTwoOctavesWithinMidiOnly) {
    struct Case {
        int pitch;
        std::int32_t shift;
        std::int32_t lowest, highest;
        int expected; // -1: dropped
    };
    const Case cases[] = {
        {88, 2, 40, 88, 112},  // leaves the note range, is played there
        {100, 2, 40, 88, 112}, // folded to 88 first
        {60, 5, 40, 88, 84},   // 5 acts as +2
        {60, -7, 40, 88, 36},  // -7 acts as -2
        {120, 1, 0, 127, -1},  // 132 is outside MIDI
        {10, -1, 0, 127, -1},  {115, 1, 0, 127, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " shift " << c.shift);
        stage = OutputStage{};
        settings.shiftOctave = c.shift;
        settings.lowestNote = c.lowest;
        settings.highestNote = c.highest;
        emitFresh(listOf({detectedNote(1, c.pitch)}));
        if (c.expected < 0) {
            EXPECT_EQ(batch.count, 0u);
        } else {
            EXPECT_EQ(onPitches(), std::vector<int>{c.expected});
        }
    }
}

// 45.1 folds to 57.1 and collides with 57.3. The confidence of 0.8 wins, and the winner takes the
// first place in the output. On equal confidence, the earlier candidate stays.
TEST_F(OutputStageFixture, MergesNotesLandingOnOnePitchKeepingTheMoreConfident) {
    settings.lowestNote = 52;
    settings.highestNote = 63;
    emitFresh(listOf({detectedNote(1, 45, 45.1f, 0.6f), detectedNote(2, 57, 57.3f, 0.8f), detectedNote(3, 60)}));
    ASSERT_EQ(onPitches(), (std::vector<int>{57, 60})); // the winner takes the first place
    EXPECT_FLOAT_EQ(batch.events[0].note.confidence, 0.8f);
    EXPECT_FLOAT_EQ(batch.events[0].note.exactPitch, 57.3f);

    stage = OutputStage{};
    emitFresh(listOf({detectedNote(1, 45, 45.1f, 0.7f), detectedNote(2, 57, 57.3f, 0.7f)}));
    ASSERT_EQ(batch.count, 1u);
    EXPECT_FLOAT_EQ(batch.events[0].note.exactPitch, 57.1f); // equal confidence: the first stays
}

// The weak note loses the merge, but its reattack still restarts the sounding 57. The new event
// carries the winner's reattack flag, which is 0.
TEST_F(OutputStageFixture, MergedCandidateCarriesEitherRestartRequest) {
    settings.lowestNote = 52;
    settings.highestNote = 63;
    emitFresh(listOf({detectedNote(1, 57)}));
    ASSERT_EQ(batch.count, 1u);

    NoteSlot weakReattack = detectedNote(5, 45, 45.0f, 0.2f);
    weakReattack.reattack = 1;
    emitFresh(listOf({weakReattack, detectedNote(1, 57, 57.0f, 0.9f)}));
    ASSERT_EQ(offPitches(), std::vector<int>{57});
    ASSERT_EQ(onPitches(), std::vector<int>{57});
    EXPECT_EQ(batch.events[1].note.reattack, 0); // the winner's flag
    EXPECT_FLOAT_EQ(batch.events[1].note.confidence, 0.9f);
}

// A retrigger on a new detected id ends the old output id and starts the next one, both at the
// given sample offset. The remembered id stops a second restart for the same request.
TEST_F(OutputStageFixture, ServesARestartRequestOnce) {
    emitFresh(listOf({detectedNote(1, 60)}));
    const std::int32_t firstId = stage.slots[0].noteId;

    NoteSlot struck = detectedNote(2, 60);
    struck.retrigger = 1;
    emitFresh(listOf({struck}), 17);
    ASSERT_EQ(batch.count, 2u);
    EXPECT_EQ(batch.events[0].isOff, 1);
    EXPECT_EQ(batch.events[0].note.noteId, firstId);
    EXPECT_EQ(batch.events[0].sampleOffset, 17);
    EXPECT_EQ(batch.events[1].isOff, 0);
    EXPECT_EQ(batch.events[1].note.noteId, firstId + 1);
    EXPECT_EQ(batch.events[1].sampleOffset, 17);

    emitFresh(listOf({struck}));
    EXPECT_EQ(batch.count, 0u); // same detected id: already served
}

// With retrigger off, the retrigger flag is ignored, but reattack still forces an off and an on.
TEST_F(OutputStageFixture, RetriggerOffRestartsOnlyOnReattack) {
    settings.retrigger = false;
    emitFresh(listOf({detectedNote(1, 60)}));
    NoteSlot struck = detectedNote(2, 60);
    struck.retrigger = 1;
    emitFresh(listOf({struck}));
    EXPECT_EQ(batch.count, 0u);

    NoteSlot reattacked = detectedNote(3, 60);
    reattacked.reattack = 1;
    emitFresh(listOf({reattacked}));
    EXPECT_EQ(offPitches(), std::vector<int>{60});
    EXPECT_EQ(onPitches(), std::vector<int>{60});
}

// Only the changed note gets events, and the off is sent with retrigger 0 whatever the slot held.
TEST_F(OutputStageFixture, ChangedPitchIsANoteOffThenANoteOn) {
    emitFresh(listOf({detectedNote(1, 60), detectedNote(2, 64)}));
    emitFresh(listOf({detectedNote(1, 60), detectedNote(2, 65)}));
    ASSERT_EQ(batch.count, 2u);
    EXPECT_EQ(batch.events[0].isOff, 1);
    EXPECT_EQ(batch.events[0].note.pitch, 64);
    EXPECT_EQ(batch.events[0].note.retrigger, 0); // the sounding slot had 1; the event carries 0
    EXPECT_EQ(batch.events[1].isOff, 0);
    EXPECT_EQ(batch.events[1].note.pitch, 65);
    EXPECT_EQ(heldPitches(), (std::vector<int>{60, 65}));
}

TEST_F(OutputStageFixture, EmptyListEndsEveryNote) {
    emitFresh(listOf({detectedNote(1, 50), detectedNote(2, 60), detectedNote(3, 70)}));
    emitFresh(NoteList{});
    EXPECT_EQ(offPitches(), (std::vector<int>{50, 60, 70}));
    EXPECT_TRUE(heldPitches().empty());
    for (const NoteSlot& slot : stage.slots) {
        EXPECT_EQ(slot, kDefaultNoteSlot);
    }
}

// After 0x7ffffffe is handed out, the next id is 1 rather than 0x7fffffff, and nextNoteId then
// reads 2.
TEST_F(OutputStageFixture, OutputIdsWrapFromTheLastToOne) {
    stage.nextNoteId = 0x7ffffffe;
    emitFresh(listOf({detectedNote(1, 60), detectedNote(2, 62)}));
    ASSERT_EQ(batch.count, 2u);
    EXPECT_EQ(batch.events[0].note.noteId, 0x7ffffffe);
    EXPECT_EQ(batch.events[1].note.noteId, 1);
    EXPECT_EQ(stage.nextNoteId, 2);
}

// A negative counter would give the slot an id that reads as free, so allocation restarts at 1.
TEST_F(OutputStageFixture, InvalidNextIdStartsAtOneRatherThanAFreeSlotId) {
    stage.nextNoteId = -1;
    emitFresh(listOf({detectedNote(1, 60)}));
    ASSERT_EQ(batch.count, 1u);
    EXPECT_EQ(batch.events[0].note.noteId, 1);
    EXPECT_FALSE(stage.slots[0].isFree());
}

// With velocity off, the detected 1.0 is replaced by kFixedVelocity. With it on, 1.0 passes
// through.
TEST_F(OutputStageFixture, VelocityOffUsesTheFixedVelocity) {
    settings.velocityEnabled = false;
    NoteSlot loud = detectedNote(1, 60);
    loud.velocity = 1.0f;
    emitFresh(listOf({loud}));
    ASSERT_EQ(batch.count, 1u);
    EXPECT_EQ(batch.events[0].note.velocity, kFixedVelocity);

    settings.velocityEnabled = true;
    stage = OutputStage{};
    emitFresh(listOf({loud}));
    EXPECT_EQ(batch.events[0].note.velocity, 1.0f);
}

// Twelve offs and twelve ons come to exactly the capacity of 24, with every off before every on.
TEST_F(OutputStageFixture, TwelveNotesReplacedFillTheBatchExactly) {
    NoteList first, second;
    for (int i = 0; i < 12; ++i) {
        first.append(detectedNote(i + 1, 40 + i));
        second.append(detectedNote(i + 20, 60 + i));
    }
    emitFresh(first);
    emitFresh(second);
    ASSERT_EQ(batch.count, 24u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(batch.events[i].isOff, 1);
        EXPECT_EQ(batch.events[12 + i].isOff, 0);
    }
}

// One foreign event leaves room for 23: the twelve offs and eleven ons. The twelfth note-on (71)
// is dropped without taking an id. The next emit plays only 71, with the id that was left unused.
TEST_F(OutputStageFixture, NoteOnThatDidNotFitIsPlayedLaterWithTheNextId) {
    NoteList first, second;
    for (int i = 0; i < 12; ++i) {
        first.append(detectedNote(i + 1, 40 + i));
        second.append(detectedNote(i + 20, 60 + i));
    }
    emitFresh(first);
    const std::int32_t idAfterFirst = stage.nextNoteId;
    fillBatch(1); // another producer's event
    emit(second);
    EXPECT_EQ(batch.count, 24u);
    EXPECT_EQ(offPitches().size(), 12u);
    EXPECT_EQ(onPitches().size(), 11u);
    EXPECT_EQ(stage.nextNoteId, idAfterFirst + 11); // the dropped note-on used no id
    EXPECT_EQ(heldPitches().size(), 11u);

    emitFresh(second);
    ASSERT_EQ(onPitches(), std::vector<int>{71});
    EXPECT_EQ(batch.events[0].note.noteId, idAfterFirst + 11);
}

// With the batch full, the note-off cannot be appended, so the slot stays sounding. The next emit
// sends the off with the slot's contents and only retrigger cleared.
TEST_F(OutputStageFixture, NoteOffThatDidNotFitIsSentLaterAsItWasSounding) {
    emitFresh(listOf({detectedNote(1, 60, 60.2f)}));
    const NoteSlot sounding = stage.slots[0];
    ASSERT_EQ(sounding.retrigger, 1);

    fillBatch(24);
    emit(NoteList{});
    EXPECT_EQ(batch.count, 24u);
    EXPECT_EQ(heldPitches(), std::vector<int>{60}); // still sounding

    emitFresh(NoteList{}, 5);
    ASSERT_EQ(batch.count, 1u);
    NoteSlot expected = sounding;
    expected.retrigger = 0;
    EXPECT_EQ(batch.events[0].isOff, 1);
    EXPECT_EQ(batch.events[0].sampleOffset, 5);
    EXPECT_EQ(batch.events[0].note, expected);
    EXPECT_TRUE(heldPitches().empty());
}

// reset empties the slots and sets every remembered id to −1, but keeps nextNoteId. Because the
// memory of id 9 is gone, its reattack is taken as new and served again.
TEST_F(OutputStageFixture, ResetFreesTheSlotsAndForgetsIdsButKeepsCounting) {
    NoteSlot struck = detectedNote(9, 60);
    struck.reattack = 1;
    emitFresh(listOf({struck, detectedNote(10, 64)}));
    const std::int32_t next = stage.nextNoteId;
    stage.reset();
    EXPECT_EQ(stage.nextNoteId, next);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(stage.slots[i], kDefaultNoteSlot);
        EXPECT_EQ(stage.rememberedIds[i], -1);
    }

    // With the memory gone, the same reattack request is served again.
    emitFresh(listOf({struck}));
    ASSERT_EQ(onPitches(), std::vector<int>{60});
    EXPECT_EQ(batch.events[0].note.noteId, next);
}

// Both detected ids are remembered in list order, even though the chord plays only the first note.
TEST_F(OutputStageFixture, RemembersEveryDetectedIdAlsoBeyondTheChordLimit) {
    settings.chord = chordNamed("Major");
    NoteSlot second = detectedNote(42, 70);
    emitFresh(listOf({detectedNote(41, 60), second}));
    EXPECT_EQ(stage.rememberedIds[0], 41);
    EXPECT_EQ(stage.rememberedIds[1], 42);
    for (int i = 2; i < 12; ++i) {
        EXPECT_EQ(stage.rememberedIds[i], -1);
    }
}

// The counter spans snapping, releasing every note, and expanding the largest chord over twelve
// detected notes with mixed reattack flags.
TEST_F(OutputStageFixture, AllocatesNothing) {
    NoteList many;
    for (int i = 0; i < 12; ++i) {
        NoteSlot note = detectedNote(i + 1, 40 + 3 * i, 40.3f + 3.0f * i);
        note.reattack = static_cast<std::uint8_t>(i % 2);
        many.append(note);
    }
    settings.scaleMask = kCMajor;
    test::AllocationCounter::start();
    emitFresh(many);
    emitFresh(NoteList{});
    settings.chord = chordNamed("m-Maj13");
    emitFresh(many);
    EXPECT_EQ(test::AllocationCounter::stop(), 0u);
}

} // namespace
} // namespace qvl
