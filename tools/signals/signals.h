#pragma once

// Deterministic test signals, a note-sequence renderer with its ground truth, and a note scorer,
// shared by the tests and the benchmarks. Every generator works at any sample rate; the random
// ones take a seed and give the same samples for the same seed on every machine.

#include "tools/signals/note_collector.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qvl::signals {

using Signal = std::vector<float>;

double midiToHz(double midiPitch) noexcept;
std::size_t sampleCount(double seconds, double sampleRate) noexcept;

//==============================================================================
// Basic waveforms. level is the peak amplitude.

Signal silence(double seconds, double sampleRate);
Signal sine(double hz, double seconds, double sampleRate, float level = 0.5f, double phase = 0.0);
// Sawtooth and square are summed from their harmonics below 0.45 x sampleRate, so they do not alias.
Signal sawtooth(double hz, double seconds, double sampleRate, float level = 0.5f);
Signal square(double hz, double seconds, double sampleRate, float level = 0.5f);
// Uniform white noise with the given peak level.
Signal whiteNoise(double seconds, double sampleRate, float level, std::uint32_t seed);

//==============================================================================
// Instrument-like tones.

// How a Karplus-Strong string is excited and damped.
struct PluckShape {
    double decaySeconds = 1.5; // the note falls by 60 dB in about this time
    // Taps of the loop filter on the delayed sample and the one or two before it (summing to 1):
    // the more weight on the older samples, the faster the high partials die away.
    double loopTaps[3] = {0.5, 0.5, 0.0};
    // One-pole smoothing of the random fill of the delay line: 1 is raw white noise.
    double fillSmoothing = 0.5;
    // The loop gain makes up the loop filter's loss at the fundamental, so that the note falls
    // by 60 dB in decaySeconds at every pitch; without it high notes die away much sooner, as the
    // filter takes a little off their fundamental on each of their many periods.
    bool evenDecay = false;
    // The fractional part of the loop delay by a first-order allpass, as many string models tune,
    // rather than by linear interpolation, which also damps the high partials.
    bool allpassTuning = false;
    // The fill keeps its mean: the loop filter passes DC, so the string rings with an offset that
    // falls no faster than its fundamental, as large as its swing once the partials have died
    // away. (Without evenDecay only: made up for at the fundamental, the loop gains at DC.)
    bool fillOffset = false;
};

// Karplus-Strong plucked string: a delay line of one period filled with random noise, fed back
// through a short averaging filter.
Signal pluckedString(double hz, double seconds, double sampleRate, float level, std::uint32_t seed,
                     const PluckShape& shape);
Signal pluckedString(double hz, double seconds, double sampleRate, float level, std::uint32_t seed,
                     double decaySeconds = 1.5);

struct Vibrato {
    double rateHz = 5.5;
    double depthCents = 0.0; // peak deviation
};

// Sustained bowed tone: a soft attack, harmonics with a falling spectrum, optional vibrato.
Signal bowedTone(double hz, double seconds, double sampleRate, float level, Vibrato vibrato = {});

enum class Vowel { A, E, I, O, U }; // "ah", "eh", "ee", "oh", "oo"

// What a sung voice does beside its vowel and vibrato; the defaults are a steady voice. Jitter
// and shimmer are local measures, as voice analysis gives them: the mean change from one glottal
// cycle to the next of its period and of its amplitude, in percent of their means.
struct VoiceShape {
    Vowel vowel = Vowel::A;
    Vibrato vibrato = {5.5, 30.0};
    double jitterPercent = 0.0;
    double shimmerPercent = 0.0;
    // Aspiration noise, RMS relative to the voiced sound: turbulence at the glottis, strongest
    // while it is open, shaped by the same formants.
    double breath = 0.0;
    // A slow random wandering of the pitch, up to this far either way, turning about wobbleHz
    // times a second, as an untrained voice holds a note.
    double wobbleCents = 0.0;
    double wobbleHz = 2.0;
    // Every formant moves by this factor: about 1.17 for a woman's or a child's shorter vocal
    // tract than the adult male one the vowels are tabled for.
    double formantScale = 1.0;
    // The first formant follows the fundamental up where that rises above it, as sopranos tune
    // it on high notes.
    bool firstFormantOnFundamental = false;
};

// Voice-like tone: a glottal pulse train through three formant resonators, with vibrato.
Signal voiceTone(double hz, double seconds, double sampleRate, float level, Vowel vowel = Vowel::A,
                 Vibrato vibrato = {5.5, 30.0});
// The same voice with cycle-to-cycle variation, breath and wobble drawn from seed; without them
// it gives the samples of the tone above.
Signal voiceTone(double hz, double seconds, double sampleRate, float level, const VoiceShape& voice,
                 std::uint32_t seed);

// Additive piano-like tone: slightly inharmonic partials with a hammer attack and a decay.
Signal pianoTone(double hz, double seconds, double sampleRate, float level);
// Several piano-like tones struck together (MIDI pitches, 2 to 6 notes); level is per note.
Signal pianoChord(std::span<const int> midiPitches, double seconds, double sampleRate, float level);

//==============================================================================
// Percussive hits.

enum class HitKind {
    NoiseBurst, // white noise with a fast exponential decay, like a snare or a clap
    Thump,      // a sine that falls in pitch while it decays, like a kick or a tom
    Click,      // high-passed noise with a very short decay, like a hi-hat or a stick
};

struct HitSound {
    HitKind kind = HitKind::Thump;
    double pitchHz = 80.0;      // Thump: the tone it settles on
    double decaySeconds = 0.05; // time for the level to fall by 1/e
};

// One hit of the sound, lasting seconds (silent after the decay has run), with a 0.5 ms
// attack and peak level. variation > 0 makes each seed a different take of the same sound:
// pitch and decay vary by up to that share, the level by up to twice that share.
Signal percussionHit(const HitSound& sound, double seconds, double sampleRate, float level, std::uint32_t seed,
                     double variation = 0.0);

//==============================================================================
// Sequences with ground truth.

enum class Timbre { Sine, Sawtooth, Square, Plucked, Bowed, Voice, Piano };

struct Note {
    int pitch = 60; // MIDI note
    double onsetSeconds = 0.0;
    double durationSeconds = 0.5;
    float level = 0.5f; // peak amplitude
    Timbre timbre = Timbre::Sine;
    double attackSeconds = 0.0; // linear fade-in at the onset
};

struct Rendering {
    Signal audio;
    std::vector<Note> notes; // ground truth, sorted by onset then pitch
};

// Collects notes (overlapping ones give polyphony) and renders them.
class SequenceBuilder {
public:
    // Adds a note at an absolute onset.
    SequenceBuilder& note(const Note& note);
    // Appends a note at the cursor and moves the cursor past it.
    SequenceBuilder& then(int pitch, double durationSeconds, float level = 0.5f, Timbre timbre = Timbre::Sine);
    // Appends several notes struck together at the cursor and moves the cursor past them.
    SequenceBuilder& chord(std::span<const int> pitches, double durationSeconds, float level = 0.3f,
                           Timbre timbre = Timbre::Piano);
    // Moves the cursor on without sound.
    SequenceBuilder& rest(double seconds);

    double cursorSeconds() const noexcept { return cursor; }

    // Renders all notes; each note lasts exactly its duration (with a 5 ms release ramp) and the
    // audio ends tailSeconds after the last note ends. Noise-based timbres derive their seeds
    // from seed and the note's index.
    Rendering render(double sampleRate, std::uint32_t seed = 1, double tailSeconds = 0.2) const;

private:
    std::vector<Note> notes;
    double cursor = 0.0;
};

// Renders one note of the given timbre, exactly durationSeconds long.
Signal renderTone(Timbre timbre, double hz, double durationSeconds, double sampleRate, float level, std::uint32_t seed);

// Every pitch from lowestPitch to highestPitch alone, rising, each after a stretch of silence and
// with a short fade-in, as a musician tries single notes: shows how each note begins when the
// one before it has died away.
struct SweepShape {
    double silenceSeconds = 1.0;
    double noteSeconds = 0.5;
    double attackSeconds = 0.005;
    float level = 0.5f;
};

Rendering singleNoteSweep(Timbre timbre, int lowestPitch, int highestPitch, double sampleRate, SweepShape shape = {},
                          std::uint32_t seed = 1);
// The same sweep of plucked strings of one shape, each pluck starting abruptly; the fill of
// every note is drawn from seed and the note's index.
Rendering pluckedSweep(const PluckShape& pluck, int lowestPitch, int highestPitch, double sampleRate,
                       std::uint32_t seed, SweepShape shape = {.attackSeconds = 0.0});

// Held sung notes of one voice, each alone after silence, one for every entry of pitches in its
// order (a pitch given twice is sung twice, as two takes); the variation of every note is drawn
// from seed and the note's index.
Rendering sungNotes(const VoiceShape& voice, std::span<const int> pitches, double sampleRate, std::uint32_t seed,
                    SweepShape shape = {.silenceSeconds = 0.5, .noteSeconds = 1.5});

// The excitations plucked sweeps are played with: the average fill with three seeds, a bright
// and a dark string, a fast and a slow decay; each once dying away sooner at the top, as the
// loop filter makes it, and once ringing as long there and played harder, so that the top
// octave is still far above the threshold when the pluck is cut. Two more strings are tuned by
// an allpass and keep their fill's offset.
struct PluckSet {
    const char* name;
    PluckShape shape;
    std::uint32_t seed;
    float level = 0.5f; // peak
};
std::span<const PluckSet> pluckSets() noexcept;

// Adds source x gain into target from offset on, growing target as needed.
void mixInto(Signal& target, std::span<const float> source, std::size_t offset, float gain = 1.0f);

//==============================================================================
// Scoring detected notes against the ground truth.

struct Score {
    std::size_t truePositives = 0;
    std::size_t falsePositives = 0;
    std::size_t falseNegatives = 0;
    double precision = 0.0;
    double recall = 0.0;
    double f1 = 0.0;
    std::vector<double> onsetLatencies; // detected minus true onset, seconds, per matched note
};

// How a true note began: its first note-on and its first note-on of the right pitch, taken from
// the detected notes whose onsets lie between its onset and the next true onset.
struct FirstNoteOn {
    int truePitch = 60;
    int pitch = -1;                  // of the first note-on, -1 when none came
    double rightDelaySeconds = -1.0; // first right note-on minus the true onset, -1 when none
    bool found() const noexcept { return pitch >= 0; }
    bool wrong() const noexcept { return found() && pitch != truePitch; }
};

// Needs both lists sorted by onset and true notes that do not overlap.
std::vector<FirstNoteOn> firstNoteOns(std::span<const Note> truth, std::span<const DetectedNote> detected);

// The audio of a sweep and the input threshold it is played with, for judging how long each
// note sounds: its level is the mean magnitude over 10 ms, as the engine's envelope follows it,
// of the swing about the mean of the 50 ms around (an offset is no sound).
struct SweepAudio {
    std::span<const float> audio;
    double sampleRate = 48000.0;
    float threshold = 0.0025f;
};

// End of the last 10 ms from beginSeconds on, and before endSeconds, whose swing (as the sweep's
// faults judge it) exceeds the threshold; beginSeconds when there is none.
double soundingEnd(const SweepAudio& audio, double beginSeconds, double endSeconds);

// How the notes of a sweep of single notes came out, from the notes whose note-ons lie between
// each true onset and the next (same needs as firstNoteOns). A note sounds from its onset to the
// last 10 ms above the threshold before the next onset.
struct SweepFaults {
    std::vector<int> missing;    // true pitches without any note-on
    std::vector<int> split;      // with two or more note-ons
    std::vector<int> farOff;     // with a note-on more than a semitone off
    std::vector<int> wrongFirst; // whose first note-on has another pitch
    // with a note of the right pitch that ended before 70 % of the time the note sounds, while
    // it was still at least 20 dB above the threshold
    std::vector<int> cutShort;
};
SweepFaults sweepFaults(std::span<const Note> truth, std::span<const DetectedNote> detected, const SweepAudio& audio);

// How each note of a set of held notes, sung or played alone, came out, from the detected notes
// whose note-ons lie between the end of the true note before (the start for the first) and the
// next true onset. Each list holds indices into truth. A note at the pitch is within a semitone
// of it, an octave-low note within a semitone of twelve below.
struct HeldNoteFaults {
    std::vector<std::size_t> octaveLow; // with an octave-low note lasting octaveLowSeconds or more
    std::vector<std::size_t> wrong;     // with any other note two or more semitones off
    std::vector<std::size_t> split;     // with two or more note-ons at its pitch
    std::vector<std::size_t> missing;   // without a note at its pitch
};
HeldNoteFaults heldNoteFaults(std::span<const Note> truth, std::span<const DetectedNote> detected,
                              double octaveLowSeconds = 0.1);

// A detected note matches an unmatched true note of the same pitch whose onset is within
// toleranceSeconds; each note matches at most once, nearest onset first.
Score scoreNotes(std::span<const Note> truth, std::span<const DetectedNote> detected, double toleranceSeconds = 0.05);

} // namespace qvl::signals
