#include "engine/period_choice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tools/signals/signals.h"

namespace qvl {
namespace {

constexpr float kRate = 12000.0f; // the decimated rate the choice reads
constexpr int kNewest = 400;      // the stretch the level is taken over

double midiHz(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

// A tone of the given harmonic amplitudes at time t, each harmonic at its own phase.
float harmonicTone(double hz, const std::vector<double>& amplitudes, double t) {
    double sum = 0.0;
    for (std::size_t h = 0; h < amplitudes.size(); ++h) {
        const double n = static_cast<double>(h + 1);
        sum += amplitudes[h] * std::sin(2.0 * std::numbers::pi * n * hz * t + 0.7 * n);
    }
    return static_cast<float>(sum);
}

// The ring as the engine leaves it: the newest sample last before ringIndex, full.
struct Ring {
    std::array<float, kAnalysisRingSamples> samples{};
    float level = 0.0f;

    explicit Ring(const std::function<float(int n)>& sampleAt) {
        double sum = 0.0;
        for (int n = 0; n < kAnalysisRingSamples; ++n) {
            samples[static_cast<std::size_t>(n)] = sampleAt(n);
            sum += n >= kAnalysisRingSamples - kNewest ? std::abs(samples[static_cast<std::size_t>(n)]) : 0.0;
        }
        level = static_cast<float>(sum / kNewest);
    }

    PeriodChoice::Result choose(PeriodChoice& choice, double lockHz, int note = -1) const {
        const PeriodChoiceInput input{
            .ring = samples.data(),
            .ringIndex = 0,
            .ringFill = kAnalysisRingSamples,
            .rate = kRate,
            .level = level,
            .lock = static_cast<float>(lockHz),
            .windowPeriod = -1.0f,
            .windowPeriodicity = 1.0f,
            .note = note,
            .notePitch = static_cast<float>(note),
            .noteSounding = note >= 0,
        };
        return choice.choose(input);
    }
};

double secondsOf(int n) { return static_cast<double>(n) / kRate; }

// A steady tone of the given harmonics over the whole ring.
Ring steady(double hz, std::vector<double> amplitudes) {
    return Ring([=](int n) { return 0.3f * harmonicTone(hz, amplitudes, secondsOf(n)); });
}

// The old tone alone, then from `from` samples before the newest the new one rising within 10 ms
// while the old one rings on, falling by 20 dB over the ring's last 40 ms.
Ring onsetOver(double oldHz, double newHz, int from) {
    return Ring([=](int n) {
        const int since = n - (kAnalysisRingSamples - from);
        const double rise = since < 0 ? 0.0 : std::min(1.0, since / (0.01 * kRate));
        const double ring = since < 0 ? 1.0 : std::pow(0.1, since / (0.04 * kRate));
        const double t = secondsOf(n);
        return static_cast<float>(
            0.3 * (ring * harmonicTone(oldHz, {1.0, 0.5, 0.3}, t) + rise * harmonicTone(newHz, {1.0, 0.5, 0.3}, t)));
    });
}

// The old tone held on while from `from` samples before the newest a new one rises evenly to its
// full amplitude.
Ring risingBeside(double oldHz, double newHz, int from) {
    return Ring([=](int n) {
        const int since = n - (kAnalysisRingSamples - from);
        const double rise = since < 0 ? 0.0 : since / static_cast<double>(from);
        const double t = secondsOf(n);
        return static_cast<float>(
            0.3 * (harmonicTone(oldHz, {1.0, 0.5, 0.3}, t) + rise * harmonicTone(newHz, {1.0, 0.5, 0.3}, t)));
    });
}

// A tone with weak odd harmonics whose even ones swell to 1.8 times their amplitude over the
// ring's last 50 ms, as an ensemble's vowel does on a held note.
Ring evenSwell(double hz) {
    return Ring([=](int n) {
        const double swell =
            1.0 + 0.8 * std::clamp((n - (kAnalysisRingSamples - 0.05 * kRate)) / (0.05 * kRate), 0.0, 1.0);
        const double t = secondsOf(n);
        return static_cast<float>(
            0.3 * (harmonicTone(hz, {0.4, 0.0, 0.3}, t) + swell * harmonicTone(hz, {0.0, 1.0, 0.0, 0.3}, t)));
    });
}

// Three voices of a tone 15 cents apart, as a choir's unison.
Ring ensemble(double hz, std::vector<double> amplitudes) {
    return Ring([=](int n) {
        const double t = secondsOf(n);
        double sum = 0.0;
        for (const double cents : {-15.0, 0.0, 15.0}) {
            sum += harmonicTone(hz * std::exp2(cents / 1200.0), amplitudes, t + 0.0013 * cents);
        }
        return static_cast<float>(0.1 * sum);
    });
}

// A slur as a brass player's: the old tone rings on, falling by 20 dB over the ring's last 40 ms,
// while from `from` samples before the newest the new one's second harmonic rises within 10 ms
// and its fundamental and third harmonic within 80 ms.
Ring slurWithLateFundamental(double oldHz, double newHz, int from) {
    return Ring([=](int n) {
        const int since = n - (kAnalysisRingSamples - from);
        const double ring = since < 0 ? 1.0 : std::pow(0.1, since / (0.04 * kRate));
        const double fast = std::clamp(since / (0.01 * kRate), 0.0, 1.0);
        const double slow = std::clamp(since / (0.08 * kRate), 0.0, 1.0);
        const double t = secondsOf(n);
        return static_cast<float>(0.3 * (ring * harmonicTone(oldHz, {1.0, 0.5, 0.3}, t) +
                                         fast * harmonicTone(newHz, {0.0, 1.0, 0.0, 0.4}, t) +
                                         slow * harmonicTone(newHz, {0.7, 0.0, 0.45}, t)));
    });
}

Ring voice(double hz, signals::Vowel vowel, double shimmerPercent) {
    const signals::Signal sung = signals::voiceTone(
        hz, 0.5, kRate, 0.3f,
        {.vowel = vowel, .vibrato = {5.5, 0.0}, .jitterPercent = 0.5, .shimmerPercent = shimmerPercent}, 7);
    const std::size_t end = sung.size();
    return Ring([&](int n) { return sung[end - kAnalysisRingSamples + static_cast<std::size_t>(n)]; });
}

double semitones(double hz, double reference) { return 12.0 * std::log2(hz / reference); }

// Whatever relative of the sound's own period the detector holds, the choice is that period, the
// shortest that explains the sound, and the detector moves there; a period that explains no sound
// of its own is no pitch. The choice allocates nothing.
TEST(PeriodChoice, ChoosesTheShortestPeriodThatExplainsTheSound) {
    const double f4 = midiHz(65);
    const double a4 = midiHz(69);
    const double e2 = midiHz(40);
    struct Case {
        const char* name;
        Ring ring;
        double lockHz;
        int note;        // the sounding note, -1 for none
        double expected; // Hz, 0 for no pitch
    };
    const Case cases[] = {
        {"the common fundamental of two notes, the old one 40 dB down", Ring([&](int n) {
             const double t = secondsOf(n);
             return 0.3f * (harmonicTone(a4, {1.0, 0.5, 0.3}, t) + 0.01f * harmonicTone(f4, {1.0, 0.5, 0.3}, t));
         }),
         f4 / 4.0, 41, a4},
        {"the common fundamental of two notes sounding alike", Ring([&](int n) {
             const double t = secondsOf(n);
             return 0.3f * (harmonicTone(a4, {1.0, 0.5, 0.3}, t) + harmonicTone(f4, {1.0, 0.5, 0.3}, t));
         }),
         f4 / 4.0, -1, 0.0},
        {"the common fundamental of two notes a fourth apart sounding alike", Ring([&](int n) {
             const double t = secondsOf(n);
             return 0.3f *
                    (harmonicTone(midiHz(71), {1.0, 0.5, 0.3}, t) + harmonicTone(midiHz(66), {1.0, 0.5, 0.3}, t));
         }),
         midiHz(47), -1, 0.0},
        {"the octave below a note beside a harmonic of the previous one, a major third above", Ring([&](int n) {
             const double t = secondsOf(n);
             return 0.3f * (harmonicTone(midiHz(70), {1.0, 0.5, 0.3}, t) +
                            0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * midiHz(86) * t)));
         }),
         midiHz(58), -1, 0.0},
        {"an onset over the ringing previous note, locked on their common period", onsetOver(f4, a4, 300), f4 / 4.0, 65,
         a4},
        {"an onset a fifth above the ringing previous note, locked on their common period",
         onsetOver(f4, midiHz(72), 200), f4 / 2.0, 65, 0.0},
        {"a new note rising a fifth above the sounding one, locked on their common period",
         risingBeside(f4, midiHz(72), 900), f4 / 2.0, 65, 0.0},
        {"a new note rising a fifth above the sounding one, locked on that one",
         risingBeside(midiHz(58), midiHz(65), 400), midiHz(58), 58, midiHz(58)},
        {"a held note whose even harmonics swell, locked on its octave", evenSwell(midiHz(60)), midiHz(72), 60,
         midiHz(60)},
        {"an ensemble's held note, 30 cents off its note, whose odd harmonics hold a few percent, locked on its octave",
         ensemble(midiHz(59.3), {0.12, 1.0, 0.14, 0.3}), 2.0 * midiHz(59.3), 59, midiHz(59.3)},
        {"an onset an octave above over the ringing previous note", onsetOver(midiHz(60), midiHz(72), 600), midiHz(72),
         60, midiHz(72)},
        {"the octave above a slurred note whose fundamental builds up",
         slurWithLateFundamental(midiHz(52), midiHz(57), 500), midiHz(69), 52, 0.0},
        {"the octave below a closed vowel with shimmer", voice(midiHz(75), signals::Vowel::I, 5.0), midiHz(63), 63,
         midiHz(75)},
        {"the octave below a closed vowel, no note yet", voice(midiHz(78), signals::Vowel::U, 2.8), midiHz(66), -1,
         midiHz(78)},
        {"a lock on the second harmonic", steady(110.0, {1.0, 0.7, 0.5, 0.4, 0.3, 0.2}), 220.0, -1, 110.0},
        {"a lock on the third harmonic of a sounding note", steady(110.0, {1.0, 0.7, 0.5, 0.4, 0.3, 0.2}), 330.0, 45,
         110.0},
        {"a lock on four periods", steady(a4, {1.0, 0.5, 0.3}), a4 / 4.0, -1, a4},
        {"a lock on three periods of a sounding note", steady(a4, {1.0, 0.5, 0.3}), a4 / 3.0, 69, a4},
        {"a low note with a weak fundamental, locked on it", steady(e2, {0.03, 1.0, 0.8, 0.5, 0.3}), e2, 40, e2},
        {"a low note with a weak fundamental, locked on its second harmonic", steady(e2, {0.03, 1.0, 0.8, 0.5, 0.3}),
         2.0 * e2, -1, e2},
        {"a tone with weak odd harmonics, locked on it", steady(587.3, {0.3, 1.0, 0.15, 0.5}), 587.3, 74, 587.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeriodChoice choice;
        test::AllocationCounter::start();
        const PeriodChoice::Result result = c.ring.choose(choice, c.lockHz, c.note);
        EXPECT_EQ(test::AllocationCounter::stop(), 0u);
        if (c.expected == 0.0) {
            EXPECT_TRUE(!result.explained || std::abs(semitones(result.frequency, c.lockHz)) > 1.0)
                << result.frequency << " Hz";
            continue;
        }
        EXPECT_NEAR(semitones(result.frequency, c.expected), 0.0, 0.25) << result.frequency << " Hz";
        EXPECT_TRUE(result.explained);
        EXPECT_EQ(result.moved, std::abs(semitones(c.lockHz, c.expected)) > 0.25);
    }
}

// Silence, a ring too short for any period and a stretch far below the level move nothing.
TEST(PeriodChoice, KeepsTheLockWhereNothingCanBeMeasured) {
    PeriodChoice choice;
    const Ring silent([](int) { return 0.0f; });
    EXPECT_FALSE(silent.choose(choice, 220.0).moved);

    const Ring tone = steady(220.0, {1.0, 0.5});
    PeriodChoiceInput input{.ring = tone.samples.data(),
                            .ringIndex = 0,
                            .ringFill = 40,
                            .rate = kRate,
                            .level = tone.level,
                            .lock = 440.0f,
                            .windowPeriod = -1.0f,
                            .windowPeriodicity = 1.0f};
    const PeriodChoice::Result early = choice.choose(input);
    EXPECT_FALSE(early.moved);
    EXPECT_EQ(early.frequency, 440.0f);
    EXPECT_TRUE(early.explained);

    // The ring's last stretch 40 dB under the level it had: the tail a filter leaves.
    const Ring tail([](int n) {
        const float gain = n < kAnalysisRingSamples - kNewest ? 1.0f : 0.01f;
        return gain * 0.3f * harmonicTone(164.8, {1.0}, secondsOf(n));
    });
    input.ring = tail.samples.data();
    input.ringFill = kAnalysisRingSamples;
    input.level = 0.2f;
    input.lock = 164.8f;
    EXPECT_NEAR(choice.choose(input).frequency, 164.8f, 1.0f);
}

// A note that starts over the previous one still ringing as loud or louder: the ring repeats at
// neither note's period, and the detector holds the old one. Followed from block to block, the
// choice finds the new note with the old one's period taken out, as repeating clearly there; a
// note ringing on alone, or one that stops over an older note's tail, gives no new note.
TEST(PeriodChoice, FindsANewNoteOverOneStillRinging) {
    constexpr int kBlock = 128;
    constexpr int kOnset = 3 * kAnalysisRingSamples; // samples into the sound
    struct Case {
        const char* name;
        double oldHz;
        double oldAfter; // the old note's amplitude after the onset, fading 6 dB in 0.3 s
        double newHz;    // 0 for none
        double newLevel; // the new note's amplitude
        double tailHz;   // an older note's tail under both, 0 for none
    };
    const Case cases[] = {
        {"a fourth above, quieter than the old note", midiHz(57), 1.0, midiHz(62), 0.6, 0.0},
        {"a whole tone below, quieter than the old note", midiHz(61), 1.0, midiHz(59), 0.7, 0.0},
        {"a major third above a low note", midiHz(40), 1.0, midiHz(44), 0.8, 0.0},
        {"no new note: the old one rings on", midiHz(57), 1.0, 0.0, 0.0, 0.0},
        {"no new note: the old one stops over an older note's tail", midiHz(81), 0.0, 0.0, 0.0, midiHz(77)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> sound(static_cast<std::size_t>(kOnset + 12 * kBlock));
        for (std::size_t i = 0; i < sound.size(); ++i) {
            const int since = static_cast<int>(i) - kOnset;
            const double t = secondsOf(static_cast<int>(i));
            const double fade = std::pow(0.5, std::max(0, since) / (0.3 * kRate));
            // The old note's change at the onset takes 5 ms: a new pluck, or its release.
            const double change = std::clamp(since / (0.005 * kRate), 0.0, 1.0);
            const double old = (1.0 + change * (c.oldAfter - 1.0)) * fade;
            const double rise = c.newHz > 0.0 ? c.newLevel * change : 0.0;
            double sample = old * harmonicTone(c.oldHz, {1.0, 0.5, 0.3}, t);
            sample += rise > 0.0 ? rise * harmonicTone(c.newHz, {1.0, 0.6, 0.4}, t) : 0.0;
            sample += c.tailHz > 0.0 ? 0.1 * harmonicTone(c.tailHz, {1.0, 0.5}, t) : 0.0;
            sound[i] = static_cast<float>(0.3 * sample);
        }
        PeriodChoice choice;
        bool found = false;
        for (int end = kOnset - 8 * kBlock; end <= static_cast<int>(sound.size()); end += kBlock) {
            const Ring ring([&](int n) { return sound[static_cast<std::size_t>(end - kAnalysisRingSamples + n)]; });
            test::AllocationCounter::start();
            const PeriodChoice::Result result =
                ring.choose(choice, c.oldHz, static_cast<int>(std::lround(semitones(c.oldHz, 440.0) + 69.0)));
            EXPECT_EQ(test::AllocationCounter::stop(), 0u);
            if (end <= kOnset || c.newHz == 0.0) {
                EXPECT_EQ(result.risenScore, 0.0f) << "at " << end - kOnset << ": " << result.frequency << " Hz";
                continue;
            }
            if (result.risenScore > 0.0f) {
                EXPECT_NEAR(semitones(result.frequency, c.newHz), 0.0, 0.25) << result.frequency << " Hz";
                EXPECT_GE(result.risenScore, 0.9f);
                EXPECT_TRUE(result.moved);
                found = true;
            }
        }
        EXPECT_EQ(found, c.newHz > 0.0);
    }
}

} // namespace
} // namespace qvl
