/*
 * Tests NoteCollector, which pairs note-on and note-off events into notes timed in seconds, given
 * each event and the sample at which its block starts. The tests also cover noteName.
 */
#include "tools/render/note_collector.h"

#include "tests/host/event_list.h"

#include <gtest/gtest.h>

namespace qvl::render {
namespace {

using test_host::makeNoteOff;
using test_host::makeNoteOn;

TEST(NoteCollector, PairsNotesByIdAcrossBlocks) {
    // At 1000 samples per second, one sample is a millisecond, so offsets read directly as
    // milliseconds.
    NoteCollector collector(1000.0);
    collector.add(makeNoteOn(10, 60, 0.5f, 7, 0, 12.5f), 0);
    collector.add(makeNoteOn(20, 64, 1.0f, 8, 3), 0);
    // Offset 5 in a block starting at sample 100 puts the note-off on sample 105; it ends pitch
    // 64, which began at 20, hence 0.085 s.
    collector.add(makeNoteOff(5, 64, 8, 3), 100);  // sample 105
    collector.add(makeNoteOff(0, 60, 7), 200);     // sample 200
    // An off whose id matches no sounding note ends nothing and is counted as unmatched.
    collector.add(makeNoteOff(0, 60, 99), 200);    // nobody has id 99
    collector.finish(300);

    const auto notes = collector.notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_DOUBLE_EQ(notes[0].onsetSeconds, 0.010);
    EXPECT_DOUBLE_EQ(notes[0].durationSeconds, 0.190);
    EXPECT_EQ(notes[0].pitch, 60);
    EXPECT_FLOAT_EQ(notes[0].cents, 12.5f);
    EXPECT_DOUBLE_EQ(notes[1].durationSeconds, 0.085);
    EXPECT_EQ(notes[1].channel, 3);
    EXPECT_EQ(collector.unmatchedNoteOffs(), 1);
}

TEST(NoteCollector, EndsReusedIdsAndHeldNotes) {
    NoteCollector collector(1000.0);
    collector.add(makeNoteOn(0, 50, 0.5f, 1), 0);
    // The first note ran from sample 0 to 40, hence its 0.040 s.
    collector.add(makeNoteOn(40, 52, 0.5f, 1), 0);  // same id again: the first note ends here
    collector.add(makeNoteOn(50, 55, 0.5f, -1), 0);
    // Id -1 means no id, so this off finds pitch 55 by channel and pitch: 60 - 50 gives 0.010 s.
    collector.add(makeNoteOff(60, 55, -1), 0);      // no id: matched by channel and pitch
    // The held pitch 52 is closed at sample 100: 100 - 40 gives 0.060 s, and no note stays open.
    collector.finish(100);                          // the second note is still held

    const auto notes = collector.notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].pitch, 50);
    EXPECT_DOUBLE_EQ(notes[0].durationSeconds, 0.040);
    EXPECT_EQ(notes[1].pitch, 52);
    EXPECT_DOUBLE_EQ(notes[1].durationSeconds, 0.060);
    EXPECT_EQ(notes[2].pitch, 55);
    EXPECT_DOUBLE_EQ(notes[2].durationSeconds, 0.010);
    EXPECT_EQ(collector.openNotes(), 0u);
}

TEST(NoteCollector, NamesNotesWithMiddleCAsC4) {
    EXPECT_EQ(noteName(60), "C4");
    EXPECT_EQ(noteName(40), "E2");
    EXPECT_EQ(noteName(46), "A#2");
    EXPECT_EQ(noteName(0), "C-1");
    EXPECT_EQ(noteName(127), "G9");
}

} // namespace
} // namespace qvl::render
