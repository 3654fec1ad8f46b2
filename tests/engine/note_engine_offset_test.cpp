// Tones riding on what is no sound: a standing, stepping or drifting offset, or a rumble below
// 10 Hz. The note engine must play each tone's own note, and nothing where no tone plays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "engine/note_engine_impl.h"
#include "mono_engine_driver.h"

namespace qvl {
namespace {

using signals::Signal;
using testing::MonoEngineDriver;

constexpr double kToneSeconds = 0.6;
constexpr double kGapSeconds = 0.5;
constexpr double kFadeSeconds = 0.005;
constexpr double kLateOnsetSeconds = 0.05; // a note starting this long after its tone ended is spurious

enum class Tone { Sine, Sawtooth, BrightPluck };

// What lies under the tones, scaled by a tone's peak.
enum class Under { Nothing, StandingAbove, StandingBelow, SteppingIn, Drift, Rumble };

const char* nameOf(Under under) {
    switch (under) {
        case Under::Nothing: return "nothing";
        case Under::StandingAbove: return "standing +0.5x";
        case Under::StandingBelow: return "standing -1.5x";
        case Under::SteppingIn: return "stepping in +-1.25x";
        case Under::Drift: return "drift 0.25 Hz 1.5x";
        case Under::Rumble: return "rumble < 10 Hz 3x";
    }
    return "";
}

const char* nameOf(Tone tone) {
    switch (tone) {
        case Tone::Sine: return "sine";
        case Tone::Sawtooth: return "sawtooth";
        case Tone::BrightPluck: return "bright pluck";
    }
    return "";
}

float peakOf(Tone tone) { return tone == Tone::BrightPluck ? 0.04f : 0.02f; }

Signal toneOf(Tone tone, int pitch, double rate, std::uint32_t seed) {
    const double hz = signals::midiToHz(pitch);
    const float peak = peakOf(tone);
    if (tone == Tone::BrightPluck) {
        const signals::PluckShape bright{.loopTaps = {0.8, 0.2, 0.0}, .fillSmoothing = 1.0};
        return signals::pluckedString(hz, kToneSeconds, rate, peak, seed, bright);
    }
    Signal out = tone == Tone::Sine ? signals::sine(hz, kToneSeconds, rate, peak)
                                    : signals::sawtooth(hz, kToneSeconds, rate, peak);
    const auto fade = static_cast<double>(signals::sampleCount(kFadeSeconds, rate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double edge = std::min(static_cast<double>(n), static_cast<double>(out.size() - 1 - n));
        out[n] *= static_cast<float>(std::min(1.0, edge / fade));
    }
    return out;
}

// The offset or rumble at sample n of the take, while the tone of the given index plays or not.
float underAt(Under under, std::size_t n, double rate, float peak, bool playing, int toneIndex) {
    const double t = static_cast<double>(n) / rate;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    switch (under) {
        case Under::Nothing: return 0.0f;
        case Under::StandingAbove: return 0.5f * peak;
        case Under::StandingBelow: return -1.5f * peak;
        case Under::SteppingIn: return playing ? (toneIndex % 2 == 0 ? 1.25f : -1.25f) * peak : 0.0f;
        case Under::Drift: return static_cast<float>(1.5 * peak * std::sin(kTwoPi * 0.25 * t));
        case Under::Rumble: {
            // Three partials below 10 Hz whose sum peaks near 3x the tone's peak.
            const double sum =
                std::sin(kTwoPi * 1.7 * t) + std::sin(kTwoPi * 4.3 * t + 1.0) + std::sin(kTwoPi * 8.9 * t + 2.0);
            return static_cast<float>(peak * sum);
        }
    }
    return 0.0f;
}

struct Take {
    Signal audio;
    std::vector<signals::Note> tones;
};

Take takeOf(Tone tone, Under under, const std::vector<int>& pitches, double rate) {
    Take take;
    const float peak = peakOf(tone);
    const std::size_t gap = signals::sampleCount(kGapSeconds, rate);
    take.audio.assign(gap, 0.0f);
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        const Signal t = toneOf(tone, pitches[i], rate, static_cast<std::uint32_t>(i + 1));
        take.tones.push_back({.pitch = pitches[i],
                              .onsetSeconds = static_cast<double>(take.audio.size()) / rate,
                              .durationSeconds = kToneSeconds});
        take.audio.insert(take.audio.end(), t.begin(), t.end());
        take.audio.insert(take.audio.end(), gap, 0.0f);
    }
    std::size_t toneIndex = 0;
    for (std::size_t n = 0; n < take.audio.size(); ++n) {
        const double seconds = static_cast<double>(n) / rate;
        while (toneIndex + 1 < take.tones.size() && seconds >= take.tones[toneIndex + 1].onsetSeconds) {
            ++toneIndex;
        }
        const signals::Note& current = take.tones[toneIndex];
        const bool playing =
            seconds >= current.onsetSeconds && seconds < current.onsetSeconds + current.durationSeconds;
        take.audio[n] += underAt(under, n, rate, peak, playing, static_cast<int>(toneIndex));
    }
    return take;
}

struct Counts {
    int tones = 0;
    int wrong = 0;    // notes more than a semitone off their tone
    int missing = 0;  // tones without a note of their pitch
    int spurious = 0; // notes starting where no tone plays
};

Counts countFaults(const Take& take, const std::vector<signals::DetectedNote>& notes) {
    Counts counts;
    counts.tones = static_cast<int>(take.tones.size());
    std::vector<bool> found(take.tones.size(), false);
    for (const signals::DetectedNote& note : notes) {
        bool inTone = false;
        for (std::size_t i = 0; i < take.tones.size(); ++i) {
            const signals::Note& tone = take.tones[i];
            if (note.onsetSeconds < tone.onsetSeconds ||
                note.onsetSeconds > tone.onsetSeconds + tone.durationSeconds + kLateOnsetSeconds) {
                continue;
            }
            inTone = true;
            counts.wrong += std::abs(note.pitch - tone.pitch) > 1 ? 1 : 0;
            found[i] = found[i] || note.pitch == tone.pitch;
        }
        counts.spurious += inTone ? 0 : 1;
    }
    for (const bool f : found) {
        counts.missing += f ? 0 : 1;
    }
    return counts;
}

// E2..E5 in sine, sawtooth and a bright pluck at every rate, on a standing offset either way,
// one stepping in with each tone, a slow drift and a rumble: no note may be more than a
// semitone off, none may start where nothing plays, and every tone, whose swing stays far
// above the threshold, gives its note.
TEST(NoteEngineOffset, PlaysEachToneOnAnOffsetOrARumbleAsItsOwnNote) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "single-threaded sweep, run under the other builds";
#endif
    const std::vector<int> pitches = {40, 44, 45, 48, 52, 55, 57, 60, 64, 67, 69, 72, 76};
    Counts total;
    for (const double rate : NoteEngine::kAcceptedSampleRates) {
        for (const Tone tone : {Tone::Sine, Tone::Sawtooth, Tone::BrightPluck}) {
            for (const Under under : {Under::Nothing, Under::StandingAbove, Under::StandingBelow, Under::SteppingIn,
                                      Under::Drift, Under::Rumble}) {
                SCOPED_TRACE(::testing::Message() << nameOf(tone) << " on " << nameOf(under) << " at " << rate);
                const Take take = takeOf(tone, under, pitches, rate);
                MonoEngineDriver driver(rate);
                driver.play(take.audio, EngineSettings{});
                const std::vector<signals::DetectedNote> notes = driver.notes();
                const Counts c = countFaults(take, notes);
                std::printf("%-13s %-20s %6.0f: %2d tones, %2d wrong, %2d missing, %2d spurious\n", nameOf(tone),
                            nameOf(under), rate, c.tones, c.wrong, c.missing, c.spurious);
                EXPECT_EQ(c.wrong, 0) << ::testing::PrintToString(notes.size()) << " notes";
                EXPECT_EQ(c.spurious, 0);
                EXPECT_EQ(c.missing, 0);
                total.tones += c.tones;
                total.wrong += c.wrong;
                total.missing += c.missing;
                total.spurious += c.spurious;
            }
        }
    }
    std::printf("all: %d tones, %d wrong, %d missing, %d spurious\n", total.tones, total.wrong, total.missing,
                total.spurious);
}

// A string whose loop keeps its fill's mean rings on an offset that falls by the loop gain per
// period, 0.996 here, about half as fast as its swing. The note must last as long as it would
// without the offset: its lock is lost (the first weak block) when the swing alone reaches the
// threshold, not earlier.
TEST(NoteEngineOffset, HoldsAStringOnADecayingOffsetUntilItsSwingReachesTheThreshold) {
    constexpr double kLoopGain = 0.996;
    constexpr double kToleranceSeconds = 0.03;
    constexpr double kSilenceSeconds = 0.2;
    for (const double rate : NoteEngine::kAcceptedSampleRates) {
        for (const int pitch : {84, 86, 88}) {
            SCOPED_TRACE(::testing::Message() << "MIDI " << pitch << " at " << rate);
            const double hz = signals::midiToHz(pitch);
            const signals::PluckShape keepsItsMean{.decaySeconds = std::log(0.001) / (hz * std::log(kLoopGain)),
                                                   .allpassTuning = true,
                                                   .fillOffset = true};
            const Signal audio = testing::concat({signals::silence(kSilenceSeconds, rate),
                                                  signals::pluckedString(hz, 0.8, rate, 0.5f, 3, keepsItsMean),
                                                  signals::silence(0.3, rate)});
            MonoEngineDriver driver(rate);
            driver.play(audio, EngineSettings{});
            const auto offs = driver.offs();
            ASSERT_EQ(driver.ons().size(), 1u);
            ASSERT_EQ(offs.size(), 1u);
            EXPECT_EQ(offs[0].event.note.pitch, pitch);
            const double lockLost = static_cast<double>(offs[0].state.releaseStamp) * 64.0 /
                                    static_cast<double>(driver.impl->decimatedRate);
            const double swingEnd = signals::soundingEnd({audio, rate, EngineSettings{}.inputThreshold},
                                                         kSilenceSeconds, static_cast<double>(audio.size()) / rate);
            std::printf("MIDI %d at %.0f: lock lost %.3f s, swing at the threshold %.3f s\n", pitch, rate, lockLost,
                        swingEnd);
            // At 88.2 and 96 kHz the loop keeps far less of its offset, about a fifth of the
            // swing's level late in the ring, which must come off as wholly as a large one.
            EXPECT_NEAR(lockLost, swingEnd, kToleranceSeconds);
        }
    }
}

} // namespace
} // namespace qvl
