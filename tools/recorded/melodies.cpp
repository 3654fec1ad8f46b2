/*
 * Builds the MIDI melodies that the recorded tests render. These are random but reproducible
 * melodies made from an instrument and a seed, plus a fixed list of named note changes. truthOf
 * turns a melody into its reference notes, sorted by onset. Both kinds place notes one after
 * another from a 0.3-second lead-in, moving the next onset by how each note joins the next. All
 * random choices go through Draw, so a melody depends only on the seed, the instrument's program
 * and range, and the exact order of the draws.
 */
#include "tools/recorded/melodies.h"

#include <algorithm>
#include <random>

namespace qvl::recorded {

namespace {

constexpr double kLeadInSeconds = 0.3;

// How a note is followed.
enum class Join { Legato, Detached, Rest };

// Draws from the generator with integer arithmetic only, so that every standard library gives
// the same melody for a seed (the distributions of <random> are not portable).
class Draw {
public:
    explicit Draw(std::uint32_t seed) : engine(seed) {}
    // Takes the engine's next value modulo the range width: between(45, 120) is 45 plus that value
    // mod 76.
    int between(int lowest, int highest) { // inclusive
        return lowest + static_cast<int>(engine() % static_cast<std::uint32_t>(highest - lowest + 1));
    }
    // Gives 1001 evenly spaced values; seconds(0.18, 0.75) with a draw of 500 gives 0.18 + 0.57 ×
    // 0.5 = 0.465.
    double seconds(double lowest, double highest) { return lowest + (highest - lowest) * between(0, 1000) / 1000.0; }
    // True for that many of the 100 values 0 to 99; chance(15) is true for 0 to 14.
    bool chance(int percent) { return between(0, 99) < percent; }

private:
    std::mt19937 engine;
};

render::MidiFileNote note(double onset, double duration, int pitch, int velocity) {
    // Every note goes on channel 0.
    return {.onsetSeconds = onset, .durationSeconds = duration, .pitch = pitch, .velocity = velocity, .channel = 0};
}

// Notes played one after another, each joined to the next as given.
struct Phrase {
    int pitch;
    double seconds;
    Join join = Join::Legato;
};

// The instrument is looked up by name and is nullptr if no entry matches, and render refuses such
// a melody. Legato moves the next onset to kLegatoOverlapSeconds before this note ends; Detached
// leaves 0.1 s of silence and Rest 0.6 s.
Melody fixture(const char* name, const char* instrument, std::initializer_list<Phrase> phrase, int velocity) {
    Melody melody{name, findInstrument(instrument), {}};
    double onset = kLeadInSeconds;
    for (const Phrase& p : phrase) {
        melody.notes.push_back(note(onset, p.seconds, p.pitch, velocity));
        switch (p.join) {
            case Join::Legato: onset += p.seconds - kLegatoOverlapSeconds; break;
            case Join::Detached: onset += p.seconds + 0.1; break;
            case Join::Rest: onset += p.seconds + 0.6; break;
        }
    }
    return melody;
}

} // namespace

Melody seededMelody(const Instrument& instrument, std::uint32_t seed, int noteCount) {
    // Mixing the instrument's program into the seed gives each instrument a different melody for
    // the same seed number.
    Draw draw(seed * 7919u + static_cast<std::uint32_t>(instrument.program) * 104729u + 17u);
    // Named after the instrument and the seed, for example "flute-3".
    Melody melody{std::string(instrument.name) + "-" + std::to_string(seed), &instrument, {}};
    const int lowest = std::max(instrument.lowestPitch, 40);
    const int highest = std::min(instrument.highestPitch, 88);
    // The first pitch is drawn from the middle half of the range: the flute's 60 to 88 gives 67 to
    // 81.
    int pitch = draw.between(lowest + (highest - lowest) / 4, highest - (highest - lowest) / 4);
    double onset = kLeadInSeconds;
    for (int i = 0; i < noteCount; ++i) {
        const double duration = draw.seconds(0.18, 0.75);
        const int velocity = draw.between(45, 120);
        melody.notes.push_back(note(onset, duration, pitch, velocity));

        // The next pitch: the same one (a repeated note), a step, or now and then a leap.
        int next = pitch;
        // About 15 percent of notes repeat their pitch. The others move by 1 to 5 semitones three
        // times in four and otherwise leap 6 to 12, up or down with equal odds.
        if (!draw.chance(15)) {
            const int step = draw.chance(75) ? draw.between(1, 5) : draw.between(6, 12);
            next = pitch + (draw.chance(50) ? step : -step);
            // A move out of range is turned the other way. The clamp then catches the case where
            // that also leaves the range, as when the range is narrower than twice the step.
            if (next < lowest || next > highest) {
                next = pitch + (next < lowest ? step : -step);
            }
            next = std::clamp(next, lowest, highest);
        }
        // A repeated pitch is never legato: on one channel its note-on would end the sounding note.
        Join join = static_cast<Join>(draw.between(0, 2));
        if (next == pitch && join == Join::Legato) {
            join = Join::Detached;
        }
        switch (join) {
            case Join::Legato: onset += duration - kLegatoOverlapSeconds; break;
            // Gap lengths are drawn only for detached and rest joins, so the join chosen shifts
            // which values all later draws return.
            case Join::Detached: onset += duration + draw.seconds(0.03, 0.12); break;
            case Join::Rest: onset += duration + draw.seconds(0.25, 0.6); break;
        }
        pitch = next;
    }
    return melody;
}

std::vector<Melody> namedChanges() {
    return {
        fixture("cello F4-A4", "cello", {{65, 0.9}, {69, 1.2}}, 90),
        fixture("cello F#4-B4", "cello", {{66, 0.9}, {71, 1.2}}, 90),
        fixture("cello G3-D4", "cello", {{55, 0.9}, {62, 1.2}}, 90),
        fixture("ocarina G#4-C5-G#4", "ocarina", {{68, 0.8}, {72, 0.8}, {68, 1.0}}, 90),
        fixture("flute D5-A5", "flute", {{74, 0.8}, {81, 1.1}}, 90),
        fixture("flute G5-D5", "flute", {{79, 0.8}, {74, 1.1}}, 90),
        fixture("flute C6-G6", "flute", {{84, 0.8}, {91, 1.1}}, 90),
        fixture("steel guitar F#3 F3 A3", "steel guitar",
                {{54, 1.0, Join::Rest}, {53, 1.0, Join::Rest}, {57, 1.0, Join::Rest}}, 100),
    };
}

// Notes with equal onsets are ordered by pitch, and the stable sort keeps fully equal notes in
// melody order.
std::vector<signals::Note> truthOf(const Melody& melody) {
    std::vector<signals::Note> truth;
    for (const render::MidiFileNote& n : melody.notes) {
        truth.push_back({.pitch = n.pitch, .onsetSeconds = n.onsetSeconds, .durationSeconds = n.durationSeconds});
    }
    std::stable_sort(truth.begin(), truth.end(), [](const signals::Note& a, const signals::Note& b) {
        return a.onsetSeconds != b.onsetSeconds ? a.onsetSeconds < b.onsetSeconds : a.pitch < b.pitch;
    });
    return truth;
}

} // namespace qvl::recorded
