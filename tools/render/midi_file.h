#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvl::render {

// One note as it goes into the file.
struct MidiFileNote {
    double onsetSeconds = 0.0;
    double durationSeconds = 0.0;
    int pitch = 60;     // clamped to 0..127
    int velocity = 100; // clamped to 1..127
    int channel = 0;    // clamped to 0..15
};

inline constexpr int kTicksPerQuarter = 480;
inline constexpr int kTempoMicrosecondsPerQuarter = 500000; // 120 bpm

// A Standard MIDI File, format 0: one track with the tempo, then the notes' note-on and
// note-off messages in time order (at equal times note-offs first, so a repeated pitch
// ends before it starts again). Every note lasts at least one tick. A program of 0..127 is
// selected on every channel the notes use before the first note; -1 selects none.
std::vector<std::uint8_t> encodeMidiFile(std::span<const MidiFileNote> notes, int program = -1);

// Writes encodeMidiFile(notes, program) to path; throws std::runtime_error naming the path on failure.
void writeMidiFile(const std::string& path, std::span<const MidiFileNote> notes, int program = -1);

} // namespace qvl::render
