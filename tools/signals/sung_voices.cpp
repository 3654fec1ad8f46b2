/*
 * Builds named sets of sung test notes and renders them. A SungSet gives a voice, the vowels, the
 * pitches, the number of takes, the sample rate, the seed and the shape. renderSungSet repeats the
 * pitch list once per take and sings it once per vowel through sungNotes. It then joins the parts
 * end to end, shifting each part's ground-truth onsets by the audio already laid down.
 * sungOctaveCases and sungSweepSets list fixed sets that vary shimmer, vibrato, vowel and sample
 * rate.
 */
#include "tools/signals/sung_voices.h"

#include <algorithm>
#include <cstdio>

namespace qvl::signals {

namespace {

constexpr int kG2 = 43;
constexpr int kE5 = 76;
constexpr int kA3 = 57;
constexpr int kG4 = 67;
constexpr int kDSharp5 = 75;
constexpr int kFSharp5 = 78;
constexpr int kG5 = 79;

// Zero vibrato depth gives a straight tone.
constexpr Vibrato kStraight = {5.5, 0.0};

// A trained singer's voice: jitter and shimmer well inside healthy norms, a little breath.
VoiceShape trainedVoice(Vibrato vibrato) {
    // Fields not named keep the VoiceShape defaults: vowel A, no wobble, unscaled formants.
    return {.vibrato = vibrato, .jitterPercent = 0.5, .shimmerPercent = 2.5, .breath = 0.1};
}

std::string rateName(double sampleRate) {
    char text[16];
    // One decimal of kilohertz, so 44100 gives "44.1 kHz"; snprintf truncates rather than
    // overrunning the buffer.
    std::snprintf(text, sizeof text, "%.1f kHz", sampleRate / 1000.0);
    return text;
}

} // namespace

const char* vowelName(Vowel vowel) noexcept {
    switch (vowel) {
        case Vowel::E: return "eh";
        case Vowel::I: return "ee";
        case Vowel::O: return "oh";
        case Vowel::U: return "oo";
        case Vowel::A:
        // Any value not listed falls back to "ah".
        default: return "ah";
    }
}

std::vector<int> pitchRange(int lowest, int highest, int step) {
    std::vector<int> pitches;
    // A step below 1 is treated as 1, so the loop always ends. For example, pitchRange(43, 76, 3)
    // gives 43, 46, …, 76, and lowest above highest gives an empty list.
    for (int pitch = lowest; pitch <= highest; pitch += std::max(step, 1)) {
        pitches.push_back(pitch);
    }
    return pitches;
}

Rendering renderSungSet(const SungSet& set) {
    std::vector<int> pitches;
    // With takes at zero or below, pitches stays empty, and each vowel part is then only
    // sungNotes' trailing silence.
    for (int take = 0; take < set.takes; ++take) {
        pitches.insert(pitches.end(), set.pitches.begin(), set.pitches.end());
    }
    Rendering result;
    for (std::size_t v = 0; v < set.vowels.size(); ++v) {
        VoiceShape voice = set.voice;
        voice.vowel = set.vowels[v];
        const Rendering part =
            sungNotes(voice, pitches, set.sampleRate, set.seed * 104729u + static_cast<std::uint32_t>(v), set.shape);
        // Measured from the samples already joined, so shifted onsets land where this part's audio
        // begins. Each part opens with its own silence, so parts are parted by two stretches of
        // silence.
        const double offsetSeconds = static_cast<double>(result.audio.size()) / set.sampleRate;
        for (Note note : part.notes) {
            note.onsetSeconds += offsetSeconds;
            result.notes.push_back(note);
        }
        result.audio.insert(result.audio.end(), part.audio.begin(), part.audio.end());
    }
    return result;
}

std::vector<SungSet> sungOctaveCases() {
    std::vector<SungSet> sets;
    sets.push_back({.name = "D#5 \"ee\", 1 % shimmer",
                    .voice = {.vibrato = kStraight, .shimmerPercent = 1.0},
                    .vowels = {Vowel::I},
                    .pitches = {kDSharp5}});
    sets.push_back({.name = "D#5 \"ee\", 5 % shimmer",
                    .voice = {.vibrato = kStraight, .shimmerPercent = 5.0},
                    .vowels = {Vowel::I},
                    .pitches = {kDSharp5},
                    .takes = 6});
    sets.push_back({.name = "F#5 \"oo\", no shimmer",
                    .voice = {.vibrato = kStraight},
                    .vowels = {Vowel::U},
                    .pitches = {kFSharp5}});
    for (const double shimmer : {0.0, 1.0, 2.0, 2.8}) {
        char name[64];
        // "%%" prints a literal percent sign, so shimmer 2.8 gives "… 2.8 % shimmer".
        std::snprintf(name, sizeof name, "G4..G5 \"ee\" \"oo\", %.1f %% shimmer", shimmer);
        sets.push_back({.name = name,
                        .voice = {.vibrato = kStraight, .shimmerPercent = shimmer},
                        .vowels = {Vowel::I, Vowel::U},
                        .pitches = pitchRange(kG4, kG5),
                        .takes = 6});
    }
    // The same voice and pitches at three rates, so results can be compared across sample rates.
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        sets.push_back({.name = "G4..G5 \"ee\", 40 cents vibrato, 3.5 % shimmer, " + rateName(rate),
                        .voice = {.vibrato = {5.5, 40.0}, .shimmerPercent = 3.5},
                        .vowels = {Vowel::I},
                        .pitches = pitchRange(kG4, kG5),
                        .takes = 4,
                        .sampleRate = rate});
    }
    // The only set with jitter, breath and wobble, all well above the trained voice.
    sets.push_back(
        {.name = "A3 \"oo\", untrained voice",
         .voice =
             {.vibrato = {4.5, 20.0}, .jitterPercent = 2.5, .shimmerPercent = 8.0, .breath = 0.3, .wobbleCents = 40.0},
         .vowels = {Vowel::U},
         .pitches = {kA3},
         .takes = 6});
    return sets;
}

std::vector<SungSet> sungSweepSets(int pitchStep) {
    std::vector<SungSet> sets;
    // Three rates times two vibratos times three vowels give 18 sets, ordered by rate, then
    // vibrato, then vowel.
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const Vibrato vibrato : {kStraight, Vibrato{5.5, 40.0}}) {
            for (const Vowel vowel : {Vowel::A, Vowel::I, Vowel::U}) {
                sets.push_back({.name = std::string("G2..E5 \"") + vowelName(vowel) + "\", " +
                                        (vibrato.depthCents > 0.0 ? "40 cents vibrato" : "straight") + ", " +
                                        rateName(rate),
                                .voice = trainedVoice(vibrato),
                                .vowels = {vowel},
                                .pitches = pitchRange(kG2, kE5, pitchStep),
                                .sampleRate = rate});
            }
        }
    }
    return sets;
}

} // namespace qvl::signals
