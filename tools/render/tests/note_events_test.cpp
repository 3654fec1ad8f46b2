/*
 * Tests collectNoteEvent, which feeds one VST event, stamped with a time in seconds, into a
 * signals::NoteCollector. It also tests noteName's octave numbering, which puts middle C (60) in
 * octave 4.
 */
#include "tools/render/note_events.h"

#include "tests/host/event_list.h"

#include <gtest/gtest.h>

namespace qvl::render {
namespace {

using test_host::makeNoteOff;
using test_host::makeNoteOn;

TEST(NoteEvents, CarryIdChannelTuningAndVelocityIntoTheNotes) {
    signals::NoteCollector collector;
    collectNoteEvent(collector, makeNoteOn(10, 60, 0.5f, 7, 0, 12.5f), 0.010);
    collectNoteEvent(collector, makeNoteOn(20, 64, 1.0f, 8, 3), 0.020);
    // With no id, the off is matched on channel 3 and pitch 64; it ends the note begun at 0.020 s,
    // hence an offset of 0.105.
    collectNoteEvent(collector, makeNoteOff(5, 64, -1, 3), 0.105); // no id: channel 3, pitch 64
    collectNoteEvent(collector, makeNoteOff(0, 60, 7), 0.200);
    collectNoteEvent(collector, makeNoteOff(0, 60, 99), 0.200); // nobody has id 99

    // A data event is not a note event, so the collector must ignore it, and the note count stays
    // at two.
    Steinberg::Vst::Event other{};
    other.type = Steinberg::Vst::Event::kDataEvent;
    collectNoteEvent(collector, other, 0.250);

    const auto notes = collector.notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_DOUBLE_EQ(notes[0].onsetSeconds, 0.010);
    EXPECT_DOUBLE_EQ(notes[0].offsetSeconds, 0.200);
    EXPECT_EQ(notes[0].pitch, 60);
    EXPECT_EQ(notes[0].noteId, 7);
    EXPECT_FLOAT_EQ(notes[0].cents, 12.5f);
    EXPECT_FLOAT_EQ(notes[0].velocity, 0.5f);
    EXPECT_DOUBLE_EQ(notes[1].offsetSeconds, 0.105);
    EXPECT_EQ(notes[1].channel, 3);
    EXPECT_EQ(collector.unmatchedNoteOffs(), 1);
    // Both notes were ended by their offs, so none is left sounding.
    EXPECT_EQ(collector.soundingNotes(), 0u);
}

TEST(NoteEvents, NamesNotesWithMiddleCAsC4) {
    EXPECT_EQ(noteName(60), "C4");
    EXPECT_EQ(noteName(40), "E2");
    EXPECT_EQ(noteName(46), "A#2");
    EXPECT_EQ(noteName(0), "C-1");
    EXPECT_EQ(noteName(127), "G9");
}

} // namespace
} // namespace qvl::render
