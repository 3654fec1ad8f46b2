#include "engine/pitch_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "tools/signals/signals.h"

namespace qvl {
namespace {

constexpr double kLowestHz = 80.40688;
constexpr double kHighestHz = 1348.5103;
constexpr double kHysteresisDb = -40.0;

PitchDetector makeDetector(float sampleRate) { return PitchDetector(kLowestHz, kHighestHz, sampleRate, kHysteresisDb); }

// Feeds a sine continuing at phase sample `start`; returns the number of completed windows.
int feedSine(PitchDetector& detector, double hz, double amplitude, double seconds, long start = 0) {
    const auto samples = static_cast<long>(seconds * detector.sampleRate);
    int windows = 0;
    for (long n = start; n < start + samples; ++n) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / detector.sampleRate;
        windows += detector.step(static_cast<float>(amplitude * std::sin(phase))) ? 1 : 0;
    }
    return windows;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

TEST(DecibelsToGain, InterpolatesTableAndMirrorsNegativeValues) {
    EXPECT_EQ(decibelsToGain(40.0f), 100.0f);
    EXPECT_FLOAT_EQ(decibelsToGain(-40.0f), 0.01f);
    EXPECT_FLOAT_EQ(decibelsToGain(0.0f), 1.0f);
    EXPECT_NEAR(decibelsToGain(6.0206f), 2.0f, 1e-4f);
    EXPECT_EQ(decibelsToGain(120.0f), 1000000.0f);
    EXPECT_EQ(decibelsToGain(300.0f), 1000000.0f);
}

TEST(PitchDetector, DerivesWindowAndSearchLimitsFromTheRate) {
    struct Case {
        float rate;
        std::uint64_t minLag;
    };
    const Case cases[] = {{11025.0f, 8}, {12000.0f, 8}, {12600.0f, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const PitchDetector detector = makeDetector(c.rate);
        const PeriodDetector& period = detector.periodDetector;
        EXPECT_EQ(period.pulseWindow.windowLength, 320u);
        EXPECT_EQ(period.pulseWindow.capacity(), 256u);
        EXPECT_FLOAT_EQ(period.pulseWindow.hysteresis, -0.01f);
        EXPECT_EQ(period.minLag, c.minLag);
        EXPECT_EQ(period.maxMultiple, 16);
        EXPECT_EQ(period.bitstream.size(), 5u);
        EXPECT_FLOAT_EQ(period.bitWeight, 0.00625f);
        EXPECT_EQ(period.maxLag, 160u);
        EXPECT_FLOAT_EQ(period.lagTolerance, 1.28f);
        EXPECT_EQ(period.period, -1.0f);
    }
}

TEST(PitchDetector, RefusesAnInvertedRange) {
    try {
        PitchDetector detector(1000.0, 100.0, 12000.0f, kHysteresisDb);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Error: highest_freq <= lowest_freq.");
    }
}

TEST(PitchDetector, FindsSteadySinesAcrossTheRange) {
    struct Case {
        double hz;
        float rate;
    };
    const Case cases[] = {{82.41, 12000.0f},  {110.0, 11025.0f},  {196.0, 12600.0f},  {440.0, 12000.0f},
                          {659.26, 11025.0f}, {987.77, 12600.0f}, {1318.51, 12000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        PitchDetector detector = makeDetector(c.rate);
        feedSine(detector, c.hz, 0.5, 0.3);
        ASSERT_GT(detector.frequency, 0.0f);
        EXPECT_NEAR(cents(detector.frequency, c.hz), 0.0, 5.0);
        EXPECT_GE(detector.periodicity(), 0.9f);
    }
}

TEST(PitchDetector, LocksOnTheFirstClearWindow) {
    PitchDetector detector = makeDetector(12000.0f);
    const float sampleRate = detector.sampleRate;
    long n = 0;
    while (detector.frequency == 0.0f && n < 12000) {
        const double phase = 2.0 * std::numbers::pi * 440.0 * static_cast<double>(n) / sampleRate;
        detector.step(static_cast<float>(0.5 * std::sin(phase)));
        ++n;
    }
    ASSERT_GT(detector.frequency, 0.0f);
    EXPECT_LE(n, 320 + 160); // within the first one or two windows
    EXPECT_NEAR(cents(detector.frequency, 440.0), 0.0, 5.0);
    feedSine(detector, 440.0, 0.5, 0.2, n);
    EXPECT_NEAR(cents(detector.frequency, 440.0), 0.0, 5.0);
}

TEST(PitchDetector, MeasuresPeriodsBetweenInterpolatedCrossings) {
    struct Case {
        double hz;
        float period;
    };
    const Case cases[] = {{110.0, 109.0909f}, {100.0, 120.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        PitchDetector detector = makeDetector(12000.0f);
        feedSine(detector, c.hz, 0.5, 0.3);
        EXPECT_NEAR(detector.period(), c.period, 0.02f);
        EXPECT_NEAR(detector.frequency, c.hz, 0.05);
    }
}

TEST(PitchDetector, IgnoresSignalsInsideTheHysteresisBand) {
    PitchDetector detector = makeDetector(12000.0f);
    feedSine(detector, 440.0, 0.004, 0.5);
    EXPECT_EQ(detector.periodDetector.pulseWindow.pulseCount, 0u);
    EXPECT_EQ(detector.period(), -1.0f);
    EXPECT_EQ(detector.frequency, 0.0f);
}

// Feeds samples until a window locks the detector; returns the frequency it locked on, 0 when
// none did within maxSamples.
template <typename Sample>
float firstLock(PitchDetector& detector, Sample sample, long maxSamples) {
    for (long n = 0; n < maxSamples; ++n) {
        if (detector.step(sample(n)) && detector.frequency > 0.0f) {
            return detector.frequency;
        }
    }
    return 0.0f;
}

// Silence ends the lock, so the next tone is measured on its own pulses. Stopping in the middle
// of a pulse leaves that pulse open (the silence lies inside the hysteresis band); stopping on a
// falling crossing closes it. Neither may let the next window measure or fold the old tone.
TEST(PitchDetector, ReleasesTheLockInSilenceAndLocksTheNextToneAfresh) {
    struct Case {
        long stopSample;
        double nextHz;
    };
    const Case cases[] = {
        {2407, 466.16},                 // stops at a positive peak: the last pulse stays open
        {2407, 880.0},                  // the octave above would be folded into a held 440
        {2407, 293.66}, {2414, 466.16}, // stops just after a falling crossing
        {2414, 220.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stop " << c.stopSample << ", next " << c.nextHz << " Hz");
        PitchDetector detector = makeDetector(12000.0f);
        const float rate = detector.sampleRate;
        for (long n = 0; n < c.stopSample; ++n) {
            detector.step(static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * n / rate)));
        }
        ASSERT_NEAR(cents(detector.frequency, 440.0), 0.0, 5.0);
        for (int n = 0; n < 2000; ++n) {
            detector.step(0.0f);
        }
        EXPECT_EQ(detector.period(), -1.0f);
        EXPECT_EQ(detector.periodicity(), 0.0f);
        EXPECT_EQ(detector.frequency, 0.0f);
        const float locked = firstLock(
            detector,
            [&](long n) { return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * c.nextHz * n / rate)); },
            2000);
        EXPECT_NEAR(cents(locked, c.nextHz), 0.0, 5.0);
    }
}

TEST(PitchDetector, HoldsTheLockedPitchThroughAnOctaveJumpButFollowsOtherChanges) {
    struct Case {
        double next;
        double expected;
    };
    const Case cases[] = {{440.0, 220.0}, {110.0, 220.0}, {330.0, 330.0}, {261.63, 261.63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        PitchDetector detector = makeDetector(12000.0f);
        feedSine(detector, 220.0, 0.5, 0.3);
        ASSERT_NEAR(cents(detector.frequency, 220.0), 0.0, 5.0);
        feedSine(detector, c.next, 0.5, 0.3);
        EXPECT_NEAR(cents(detector.frequency, c.expected), 0.0, 5.0);
    }
}

// Plucked strings whose lags of two or three periods correlate better than the period itself.
TEST(PitchDetector, FollowsPluckedNotesAtTheirFundamentalNotAMultiple) {
    struct Case {
        int midi;
        std::uint32_t seed;
    };
    const Case cases[] = {{64, 6}, {64, 9}, {71, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "MIDI " << c.midi << " seed " << c.seed);
        PitchDetector detector = makeDetector(12000.0f);
        const signals::Signal note =
            signals::pluckedString(signals::midiToHz(c.midi), 0.3, detector.sampleRate, 0.6f, c.seed);
        int lockedWindows = 0;
        for (float s : note) {
            if (detector.step(s) && detector.frequency > 0.0f) {
                ++lockedWindows;
                EXPECT_NEAR(cents(detector.frequency, signals::midiToHz(c.midi)), 0.0, 50.0)
                    << "window " << lockedWindows << ", period " << detector.period();
            }
        }
        EXPECT_GT(lockedWindows, 10);
    }
}

// A tone that starts abruptly on a positive half-wave rises out of silence: its first pulse has
// no sample of the tone before it, so a period measured from that pulse comes out long.
TEST(PitchDetector, LocksOnATonesOwnPeriodWhenItStartsAbruptlyAfterSilence) {
    struct Case {
        double hz;
        float rate;
        double startPhase; // radians
    };
    const Case cases[] = {
        {1046.5, 11025.0f, 1.0}, {880.0, 12000.0f, 0.5}, {659.26, 12600.0f, 2.0}, {1318.51, 12000.0f, 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz at " << c.rate << ", phase " << c.startPhase);
        PitchDetector detector = makeDetector(c.rate);
        const long silent = 1000;
        const float locked = firstLock(
            detector,
            [&](long n) {
                const double phase =
                    c.startPhase + 2.0 * std::numbers::pi * c.hz * static_cast<double>(n - silent) / c.rate;
                return n < silent ? 0.0f : static_cast<float>(0.5 * std::sin(phase));
            },
            silent + 2000);
        EXPECT_NEAR(cents(locked, c.hz), 0.0, 5.0);
    }
}

// Two pulses a period of different heights: a pair of pulses one period apart must not pass as
// twice a lag refined between the two pulses, which would report exactly half the period (a
// span between the two pulses of one period is a measurement the pitch stage folds; it lies
// away from a half).
TEST(PitchDetector, MeasuresWholePeriodsOfTwoPulsesPerPeriod) {
    for (const int midi : {60, 62, 64}) {
        SCOPED_TRACE(::testing::Message() << "MIDI " << midi);
        PitchDetector detector = makeDetector(12600.0f);
        const double hz = signals::midiToHz(midi);
        const float truePeriod = static_cast<float>(detector.sampleRate / hz);
        int measured = 0;
        for (float s : signals::voiceTone(hz, 0.4, detector.sampleRate, 0.5f)) {
            if (detector.step(s) && detector.periodicity() >= 0.9f) {
                ++measured;
                EXPECT_GT(std::abs(detector.period() / truePeriod - 0.5f), 0.015f) << "window " << measured;
            }
        }
        EXPECT_GT(measured, 10);
    }
}

// A bowed note swells, and the sharp peaks of its sawtooth-like wave, sampled at changing phases,
// straddle the pulse threshold on the way up: every other pulse is left out of the first windows,
// which must still measure one period, not two.
TEST(PitchDetector, MeasuresOnePeriodWhileASwellingToneSkipsAlternatePulses) {
    struct Case {
        int midi;
        double vibratoCents;
    };
    const Case cases[] = {{74, 0.0}, {79, 0.0}, {81, 0.0}, {73, 15.0}, {81, 15.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "MIDI " << c.midi << ", vibrato " << c.vibratoCents << " cents");
        PitchDetector detector = makeDetector(12000.0f);
        for (int n = 0; n < 1000; ++n) {
            detector.step(0.0f);
        }
        const double hz = signals::midiToHz(c.midi);
        int lockedWindows = 0;
        for (float s : signals::bowedTone(hz, 0.3, detector.sampleRate, 0.4f, {5.5, c.vibratoCents})) {
            if (detector.step(s) && detector.frequency > 0.0f && lockedWindows < 4) {
                ++lockedWindows;
                EXPECT_NEAR(cents(detector.frequency, hz), 0.0, 50.0) << "window " << lockedWindows;
            }
        }
        EXPECT_EQ(lockedWindows, 4);
    }
}

// The pitch stage alone, from a locked state with a median holding the current frequency.
struct LockedStage {
    float frequency;
    std::uint64_t windowsSinceConfirm;
    float periodicity;
};

PitchDetector lockedAt(const LockedStage& state) {
    PitchDetector detector = makeDetector(12000.0f);
    detector.frequency = state.frequency;
    for (int i = 0; i < 3; ++i) {
        detector.frequencyMedian.push(state.frequency);
    }
    detector.windowsSinceConfirm = state.windowsSinceConfirm;
    detector.periodDetector.periodicity = state.periodicity;
    return detector;
}

TEST(PitchDetector, FoldsHarmonicsOnlyFromTheThirdWindowAfterAConfirmation) {
    struct Case {
        const char* name;
        LockedStage state;
        float incoming[2];
        float expected[2];
        std::uint64_t windowsAfter;
    };
    const Case cases[] = {
        {"fifth needs two clean windows", {220.0f, 0, 0.95f}, {330.0f, 330.0f}, {220.0f, 330.0f}, 0},
        {"sub-harmonic folded", {440.0f, 2, 0.95f}, {220.0f, 220.0f}, {440.0f, 440.0f}, 4},
        {"harmonic folded", {440.0f, 2, 0.95f}, {880.0f, 880.0f}, {440.0f, 440.0f}, 4},
        {"octave below accepted right after a lock", {440.0f, 0, 0.95f}, {220.0f, 220.0f}, {440.0f, 220.0f}, 0},
        {"octave above folded once settled", {220.0f, 3, 0.95f}, {440.0f, 440.0f}, {220.0f, 220.0f}, 5},
        {"unreliable window keeps the pitch", {220.0f, 0, 0.7f}, {330.0f, 330.0f}, {220.0f, 220.0f}, 2},
        {"small drift followed", {440.0f, 0, 0.95f}, {445.0f, 445.0f}, {440.0f, 445.0f}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PitchDetector detector = lockedAt(c.state);
        for (int i = 0; i < 2; ++i) {
            detector.correctOctave(c.incoming[i]);
            EXPECT_FLOAT_EQ(detector.frequency, c.expected[i]) << "window " << i;
        }
        EXPECT_EQ(detector.windowsSinceConfirm, c.windowsAfter);
    }
}

TEST(ThreePointMedian, ReturnsTheMiddleOfTheLastThree) {
    ThreePointMedian median;
    EXPECT_EQ(median.push(5.0f), 0.0f);
    EXPECT_EQ(median.push(3.0f), 3.0f);
    EXPECT_EQ(median.push(4.0f), 4.0f);
    EXPECT_EQ(median.push(10.0f), 4.0f);
    EXPECT_EQ(median.push(1.0f), 4.0f);
}

} // namespace
} // namespace qvl
