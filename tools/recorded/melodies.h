#pragma once

// What the recorded material plays: seeded melodies in an instrument's range and short fixed
// fixtures of note changes that went wrong, as MIDI notes with their ground truth.

#include "tools/recorded/instruments.h"
#include "tools/render/midi_file.h"
#include "tools/signals/signals.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvl::recorded {

struct Melody {
    std::string name;                        // names the file, e.g. "cello-3" or "cello F4-A4"
    const Instrument* instrument = nullptr;  // plays it
    std::vector<render::MidiFileNote> notes; // in onset order, on channel 0
};

inline constexpr int kMelodyNotes = 24;
inline constexpr double kLegatoOverlapSeconds = 0.02; // the next note starts this long before one ends

// 24 notes within the instrument's range: steps and leaps, some repeated pitches, legato
// joins, detached notes and rests, velocities from soft to loud. The same seed gives the same
// melody on every machine; fewer notes give the start of the same melody.
Melody seededMelody(const Instrument& instrument, std::uint32_t seed, int noteCount = kMelodyNotes);

// The changes that came out wrong, each a few notes: cello F4 -> A4, F#4 -> B4 and G3 -> D4
// legato; ocarina G#4 -> C5 -> G#4 legato; flute D5 -> A5, G5 -> D5 and C6 -> G6 legato;
// steel guitar F#3, F3 and A3 plucked alone.
std::vector<Melody> namedChanges();

// The ground truth: each note from its note-on to its note-off, sorted by onset.
std::vector<signals::Note> truthOf(const Melody& melody);

} // namespace qvl::recorded
