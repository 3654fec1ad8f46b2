/*
 * Renders timed notes into one mixed signal, paired with the notes sorted as ground truth.
 * SequenceBuilder collects notes either at absolute onsets or at a running cursor that then, chord
 * and rest move forward. render sorts a copy of the notes and sizes a zeroed buffer to the latest
 * note end plus a tail. It then renders each note with its fade-in and a short release, and adds
 * it in at its onset sample. pluckedSweep and sungNotes lay out their notes themselves so they can
 * pass a PluckShape or VoiceShape, which renderTone does not take.
 */
#include "tools/signals/synthesis.h"

#include <algorithm>

namespace qvl::signals {

namespace {

// Release time handed to detail::applyEdges for every note in all three renderers, matching the 5
// ms ramp promised for render.
constexpr double kNoteReleaseSeconds = 0.005;

} // namespace

Signal renderTone(Timbre timbre, double hz, double durationSeconds, double sampleRate, float level,
                  std::uint32_t seed) {
    // Only Plucked uses seed; Bowed always gets a fixed 5.5 Hz, 15 cent vibrato. Any value not
    // listed falls through to a sine.
    switch (timbre) {
        case Timbre::Sawtooth: return sawtooth(hz, durationSeconds, sampleRate, level);
        case Timbre::Square: return square(hz, durationSeconds, sampleRate, level);
        case Timbre::Plucked: return pluckedString(hz, durationSeconds, sampleRate, level, seed);
        case Timbre::Bowed: return bowedTone(hz, durationSeconds, sampleRate, level, {5.5, 15.0});
        case Timbre::Voice: return voiceTone(hz, durationSeconds, sampleRate, level);
        case Timbre::Piano: return pianoTone(hz, durationSeconds, sampleRate, level);
        case Timbre::Sine:
        default: return sine(hz, durationSeconds, sampleRate, level);
    }
}

// Does not move the cursor, so a later then() starts at the cursor whatever this note's end.
// render still stretches the audio to cover it.
SequenceBuilder& SequenceBuilder::note(const Note& added) {
    notes.push_back(added);
    return *this;
}

SequenceBuilder& SequenceBuilder::then(int pitch, double durationSeconds, float level, Timbre timbre) {
    notes.push_back({pitch, cursor, durationSeconds, level, timbre});
    cursor += durationSeconds;
    return *this;
}

// An empty pitch list adds no notes but still moves the cursor, acting as a rest.
SequenceBuilder& SequenceBuilder::chord(std::span<const int> pitches, double durationSeconds, float level,
                                        Timbre timbre) {
    for (const int pitch : pitches) {
        notes.push_back({pitch, cursor, durationSeconds, level, timbre});
    }
    cursor += durationSeconds;
    return *this;
}

SequenceBuilder& SequenceBuilder::rest(double seconds) {
    cursor += seconds;
    return *this;
}

Rendering SequenceBuilder::render(double sampleRate, std::uint32_t seed, double tailSeconds) const {
    Rendering result;
    result.notes = notes;
    // stable_sort keeps notes with equal onset and pitch in insertion order. The sorted index, not
    // the insertion index, feeds each note's seed below.
    std::stable_sort(result.notes.begin(), result.notes.end(), [](const Note& a, const Note& b) {
        return a.onsetSeconds != b.onsetSeconds ? a.onsetSeconds < b.onsetSeconds : a.pitch < b.pitch;
    });
    // Starting from the cursor counts trailing rests. For example, then(60, 0.5) then rest(1.0)
    // leaves cursor 1.5 while the note ends at 0.5, so with the default 0.2 s tail the audio is
    // 1.7 s long.
    double endSeconds = cursor;
    for (const Note& n : notes) {
        endSeconds = std::max(endSeconds, n.onsetSeconds + n.durationSeconds);
    }
    result.audio.assign(sampleCount(endSeconds + tailSeconds, sampleRate), 0.0f);
    for (std::size_t i = 0; i < result.notes.size(); ++i) {
        const Note& n = result.notes[i];
        // Unsigned arithmetic, so the product wraps modulo 2^32 instead of overflowing; seed 1
        // with index 2 gives 7921.
        Signal tone = renderTone(n.timbre, midiToHz(n.pitch), n.durationSeconds, sampleRate, n.level,
                                 seed * 7919u + static_cast<std::uint32_t>(i));
        detail::applyEdges(tone, sampleRate, n.attackSeconds, kNoteReleaseSeconds);
        // A negative onset is clamped to sample 0, so the whole tone plays from the start while
        // the ground truth keeps the negative onset.
        mixInto(result.audio, tone, sampleCount(std::max(0.0, n.onsetSeconds), sampleRate));
    }
    return result;
}

// Each pitch gets a rest, a note at the cursor, then a rest of its own length. With the defaults,
// the first note starts at 1.0 s and the next at 2.5 s. The tail equals the silence, so the audio
// ends as it began. If lowestPitch exceeds highestPitch, the audio is only that tail.
Rendering singleNoteSweep(Timbre timbre, int lowestPitch, int highestPitch, double sampleRate, SweepShape shape,
                          std::uint32_t seed) {
    SequenceBuilder builder;
    for (int pitch = lowestPitch; pitch <= highestPitch; ++pitch) {
        builder.rest(shape.silenceSeconds);
        builder.note({pitch, builder.cursorSeconds(), shape.noteSeconds, shape.level, timbre, shape.attackSeconds});
        builder.rest(shape.noteSeconds);
    }
    return builder.render(sampleRate, seed, shape.silenceSeconds);
}

Rendering pluckedSweep(const PluckShape& pluck, int lowestPitch, int highestPitch, double sampleRate,
                       std::uint32_t seed, SweepShape shape) {
    Rendering result;
    double cursor = 0.0;
    // Pitches rise with time, so the notes are already in onset order without the builder's sort,
    // and onsets are never negative.
    for (int pitch = lowestPitch; pitch <= highestPitch; ++pitch) {
        cursor += shape.silenceSeconds;
        result.notes.push_back({pitch, cursor, shape.noteSeconds, shape.level, Timbre::Plucked, shape.attackSeconds});
        cursor += shape.noteSeconds;
    }
    // Same length as the builder would give: the last note's end plus one more stretch of silence.
    result.audio.assign(sampleCount(cursor + shape.silenceSeconds, sampleRate), 0.0f);
    for (std::size_t i = 0; i < result.notes.size(); ++i) {
        const Note& n = result.notes[i];
        Signal tone = pluckedString(midiToHz(n.pitch), n.durationSeconds, sampleRate, n.level,
                                    seed * 7919u + static_cast<std::uint32_t>(i), pluck);
        detail::applyEdges(tone, sampleRate, n.attackSeconds, kNoteReleaseSeconds);
        mixInto(result.audio, tone, sampleCount(n.onsetSeconds, sampleRate));
    }
    return result;
}

Rendering sungNotes(const VoiceShape& voice, std::span<const int> pitches, double sampleRate, std::uint32_t seed,
                    SweepShape shape) {
    Rendering result;
    double cursor = 0.0;
    // Pitches keep their given order and duplicates stay, so onsets strictly increase whenever
    // silence plus note length is positive.
    for (const int pitch : pitches) {
        cursor += shape.silenceSeconds;
        result.notes.push_back({pitch, cursor, shape.noteSeconds, shape.level, Timbre::Voice, shape.attackSeconds});
        cursor += shape.noteSeconds;
    }
    result.audio.assign(sampleCount(cursor + shape.silenceSeconds, sampleRate), 0.0f);
    for (std::size_t i = 0; i < result.notes.size(); ++i) {
        const Note& n = result.notes[i];
        Signal tone = voiceTone(midiToHz(n.pitch), n.durationSeconds, sampleRate, n.level, voice,
                                seed * 7919u + static_cast<std::uint32_t>(i));
        detail::applyEdges(tone, sampleRate, n.attackSeconds, kNoteReleaseSeconds);
        mixInto(result.audio, tone, sampleCount(n.onsetSeconds, sampleRate));
    }
    return result;
}

// The array is a function-local static, built once, so the returned span stays valid for the rest
// of the program.
std::span<const PluckSet> pluckSets() noexcept {
    constexpr PluckShape bright{.loopTaps = {0.8, 0.2, 0.0}, .fillSmoothing = 1.0};
    constexpr PluckShape dark{.loopTaps = {0.25, 0.5, 0.25}, .fillSmoothing = 0.3};
    // Copies the shape and only turns on evenDecay, so each ringing entry differs from its plain
    // one only there and in the harder level.
    constexpr auto ringing = [](PluckShape shape) {
        shape.evenDecay = true;
        return shape;
    };
    constexpr float hard = 0.9f;
    // Tuned by an allpass, with the fill's offset: high notes ring with an offset as large as their swing.
    constexpr PluckShape tunedWithOffset{.decaySeconds = 2.0, .allpassTuning = true, .fillOffset = true};
    constexpr PluckShape brightTunedWithOffset{
        .decaySeconds = 2.0, .fillSmoothing = 1.0, .allpassTuning = true, .fillOffset = true};
    // The ringing entries reuse seeds 1 to 7 of their plain counterparts; the two allpass entries
    // take 8 and 9.
    static const PluckSet sets[] = {
        {"average, seed 1", {}, 1},
        {"average, seed 2", {}, 2},
        {"average, seed 3", {}, 3},
        {"bright", bright, 4},
        {"dark", dark, 5},
        {"fast decay", {.decaySeconds = 0.3}, 6},
        {"slow decay", {.decaySeconds = 5.0}, 7},
        {"average, seed 1, ringing", ringing({}), 1, hard},
        {"average, seed 2, ringing", ringing({}), 2, hard},
        {"average, seed 3, ringing", ringing({}), 3, hard},
        {"bright, ringing", ringing(bright), 4, hard},
        {"dark, ringing", ringing(dark), 5, hard},
        {"fast decay, ringing", ringing({.decaySeconds = 0.3}), 6, hard},
        {"slow decay, ringing", ringing({.decaySeconds = 5.0}), 7, hard},
        {"allpass-tuned, offset", tunedWithOffset, 8},
        {"bright, allpass, offset", brightTunedWithOffset, 9},
    };
    return sets;
}

} // namespace qvl::signals
