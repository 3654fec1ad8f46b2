#include "tools/render/midi_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvl::render {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Header of a format 0 file with one track of trackLength bytes at 480 ticks per quarter.
Bytes header(std::uint8_t trackLength) {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, trackLength};
}

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kTempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

TEST(MidiFile, EmptyListGivesAValidFileWithTempoOnly) {
    EXPECT_EQ(encodeMidiFile({}), join(join(header(11), kTempo), kEnd));
}

TEST(MidiFile, WritesKnownNotesWithDeltaTimesAtFourHundredEightyTicksPerQuarter) {
    // 120 bpm: one second is 960 ticks. A repeated pitch ends before it starts again.
    const MidiFileNote notes[] = {
        {0.5, 0.5, 64, 100, 0},  // ticks 480 .. 960
        {1.0, 1.0, 64, 127, 0},  // 960 .. 1920, retriggered at the same tick
        {0.25, 0.0, 200, 0, 20}, // zero length and out-of-range values: 240 .. 241, clamped
    };
    const Bytes track = {
        0x81, 0x70, 0x9F, 0x7F, 0x01, // +240: note-on ch 15, pitch 127, velocity 1
        0x01, 0x8F, 0x7F, 0x00,       // +1: its note-off
        0x81, 0x6F, 0x90, 0x40, 0x64, // +239 (tick 480): E4 on, velocity 100
        0x83, 0x60, 0x80, 0x40, 0x00, // +480 (tick 960): E4 off first
        0x00, 0x90, 0x40, 0x7F,       // then on again
        0x87, 0x40, 0x80, 0x40, 0x00, // +960 (tick 1920): off
    };
    const Bytes expected = join(
        join(join(header(static_cast<std::uint8_t>(kTempo.size() + track.size() + kEnd.size())), kTempo), track), kEnd);
    EXPECT_EQ(encodeMidiFile(notes), expected);
}

// The program is selected on each channel the notes use, before the first note; none otherwise.
TEST(MidiFile, SelectsTheProgramOnEveryChannelUsed) {
    const MidiFileNote notes[] = {{0.5, 0.5, 64, 100, 2}, {0.5, 0.5, 67, 100, 0}};
    const Bytes track = {
        0x00, 0xC0, 0x2A,             // program 42 on channel 0
        0x00, 0xC2, 0x2A,             // and on channel 2
        0x83, 0x60, 0x92, 0x40, 0x64, // +480: E4 on, channel 2
        0x00, 0x90, 0x43, 0x64,       // G4 on, channel 0
        0x83, 0x60, 0x82, 0x40, 0x00, // +480: offs
        0x00, 0x80, 0x43, 0x00,
    };
    const Bytes expected = join(
        join(join(header(static_cast<std::uint8_t>(kTempo.size() + track.size() + kEnd.size())), kTempo), track), kEnd);
    EXPECT_EQ(encodeMidiFile(notes, 42), expected);
    EXPECT_EQ(encodeMidiFile(notes, -1), encodeMidiFile(notes));
    EXPECT_EQ(encodeMidiFile(notes, 128), encodeMidiFile(notes));
}

TEST(MidiFile, UnwritablePathIsReported) {
    EXPECT_THROW(writeMidiFile("/nonexistent/dir/out.mid", {}), std::runtime_error);
}

} // namespace
} // namespace qvl::render
