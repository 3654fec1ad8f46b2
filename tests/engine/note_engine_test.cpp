#include "engine/note_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/note_engine_impl.h"
#include "mono_engine_driver.h"
#include "tests/support/allocation_counter.h"

namespace qvl {
namespace {

using signals::Signal;
using testing::concat;
using testing::MonoEngineDriver;

double filterGain(const float (&taps)[kFirTaps], double hz, double sampleRate) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < kFirTaps; ++i) {
        sum += static_cast<double>(taps[i]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate);
    }
    return std::abs(sum);
}

TEST(NoteEngineDecimation, DerivesFactorRateAndFilterFromTheSampleRate) {
    struct Case {
        double rate;
        std::int32_t factor;
        float decimatedRate;
    };
    const Case cases[] = {{44100, 4, 11025.0f}, {48000, 4, 12000.0f}, {88200, 7, 12600.0f}, {96000, 8, 12000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        NoteEngine::Impl impl;
        impl.configureAnalysis(c.rate);
        EXPECT_EQ(impl.decimationFactor, c.factor);
        EXPECT_EQ(impl.decimatedRate, c.decimatedRate);
        ASSERT_TRUE(impl.pitchDetector.has_value());
        EXPECT_EQ(impl.pitchDetector->sampleRate, c.decimatedRate);
        EXPECT_NEAR(filterGain(impl.firTaps, 0.0, c.rate), 1.0, 1e-5);
        for (double hz : {82.0, 440.0, 1000.0, 3000.0}) {
            EXPECT_NEAR(filterGain(impl.firTaps, hz, c.rate), 1.0, 0.01) << hz << " Hz";
        }
        EXPECT_NEAR(filterGain(impl.firTaps, 0.42 * c.decimatedRate, c.rate), 0.5, 0.05);
        // Everything that folds onto the analysed band is far down.
        for (double hz : {c.decimatedRate * 0.6, c.decimatedRate * 1.0, c.decimatedRate * 1.5}) {
            EXPECT_LT(filterGain(impl.firTaps, hz, c.rate), 0.01) << hz << " Hz";
        }
    }
}

// The level keeps an offset; what the pitch analysis reads (the ring) loses it.
TEST(NoteEngineDecimation, PassesDcWithUnitGainIntoTheEnvelopeButNotIntoTheRing) {
    MonoEngineDriver driver(48000.0);
    driver.play(Signal(48000, 0.5f), EngineSettings{});
    const NoteEngine::Impl& impl = *driver.impl;
    const float newest = impl.analysisRing[(impl.ringIndex + kAnalysisRingSamples - 1) % kAnalysisRingSamples];
    EXPECT_NEAR(newest, 0.0f, 1e-5f);
    EXPECT_NEAR(impl.envelope, 0.5f, 1e-3f);
    EXPECT_EQ(impl.ringFill, kAnalysisRingSamples);
}

TEST(NoteEngineDecimation, CountsDecimatedSamplesAndBlocksFromTheFirstInput) {
    struct Case {
        double rate;
        std::int32_t factor;
    };
    for (const auto& c : {Case{44100, 4}, Case{88200, 7}, Case{96000, 8}}) {
        SCOPED_TRACE(c.rate);
        MonoEngineDriver driver(c.rate);
        const EngineSettings settings{};
        for (std::int32_t n = 1; n < c.factor; ++n) {
            driver.step(0.1f, settings);
        }
        EXPECT_EQ(driver.impl->ringFill, 0);
        driver.step(0.1f, settings); // the D-th input sample gives the first decimated one
        EXPECT_EQ(driver.impl->ringFill, 1);
        while (driver.impl->ringFill < kBlockSamples - 1) {
            driver.step(0.1f, settings);
        }
        EXPECT_EQ(driver.impl->blockClock, 0u);
        for (std::int32_t n = 0; n < c.factor; ++n) {
            driver.step(0.1f, settings);
        }
        EXPECT_EQ(driver.impl->blockClock, 2u); // the first analysis after 128 decimated samples
        EXPECT_EQ(driver.impl->blockCounter, 0);
    }
}

TEST(NoteEngineDecimation, TreatsNonFiniteInputAsZeroAndClampsLoudInput) {
    struct Case {
        float in;
        float stored;
    };
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {std::numeric_limits<float>::infinity(), 0.0f},
                          {10.0f, 4.0f},
                          {-7.5f, -4.0f},
                          {0.25f, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        MonoEngineDriver driver(48000.0);
        driver.step(c.in, EngineSettings{});
        EXPECT_EQ(driver.impl->delayLine[0], c.stored);
    }
    MonoEngineDriver driver(48000.0);
    for (int n = 0; n < 48000; ++n) {
        driver.step(n % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1e9f, EngineSettings{});
    }
    EXPECT_TRUE(std::isfinite(driver.impl->envelope));
    EXPECT_LE(driver.impl->envelope, kInputClamp);
}

TEST(NoteEngine, RefusesUnsupportedRatesAndKeepsThePreviousEngine) {
    NoteEngine engine;
    for (double rate : {44100.5, 32000.0, 192000.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(engine.prepare(rate, true)) << rate;
    }
    NoteEventBatch batch;
    batch.count = 3;
    engine.processSample(0.5f, EngineSettings{}, 0, batch);
    EXPECT_EQ(batch.count, 0u); // unprepared: only empties the batch
    EXPECT_EQ(engine.outputNotes().count, 0u);
    EXPECT_FALSE(engine.isPolyphonicStandby());
    EXPECT_FALSE(engine.hasPolyphonicFailed());
    EXPECT_EQ(engine.droppedPolyphonicFrames(), 0u);
}

std::uint64_t soundingCount(const NoteEngine::Impl& impl) {
    return static_cast<std::uint64_t>(std::count_if(std::begin(impl.outputStage.slots),
                                                    std::end(impl.outputStage.slots),
                                                    [](const NoteSlot& s) { return s.noteId >= 0; }));
}

// A note sounding on the output after a steady tone.
MonoEngineDriver soundingDriver(const EngineSettings& settings) {
    MonoEngineDriver driver(48000.0);
    driver.play(signals::sine(440.0, 0.3, 48000.0, 0.5f), settings);
    return driver;
}

TEST(NoteEngineSettings, ReactsToChangesAtTheSampleTheyArrive) {
    EngineSettings chord{};
    chord.chordEnabled = true;
    chord.chordIndex = 0; // "Major"
    struct Case {
        const char* name;
        EngineSettings before;
        void (*change)(EngineSettings&);
        std::uint64_t offs;
        std::uint64_t ons;
        std::uint64_t soundingAfter;
    };
    const Case cases[] = {
        {"octave shift moves the note", {}, [](EngineSettings& s) { s.shiftOctave = 1; }, 1, 1, 1},
        {"scale change re-snaps it", {}, [](EngineSettings& s) { s.scaleMask = 0x0FFF & ~(1u << 9); }, 1, 1, 1},
        {"chord switched on adds notes", {}, [](EngineSettings& s) { s.chordEnabled = true; }, 0, 2, 3},
        {"velocity switch updates in place", {}, [](EngineSettings& s) { s.velocityEnabled = false; }, 0, 0, 1},
        {"threshold alone does nothing", {}, [](EngineSettings& s) { s.inputThreshold = 0.1f; }, 0, 0, 1},
        {"minimum duration alone does nothing",
         {},
         [](EngineSettings& s) {
             s.minimumDurationEnabled = true;
             s.minimumDurationMs = 150;
         },
         0,
         0,
         1},
        {"hold alone does nothing", {}, [](EngineSettings& s) { s.holdMs = 250; }, 0, 0, 1},
        {"stability alone does nothing", {}, [](EngineSettings& s) { s.stability = 3; }, 0, 0, 1},
        {"profile change restarts", {}, [](EngineSettings& s) { s.inputProfile = 1; }, 1, 0, 0},
        {"maximum polyphony change restarts", {}, [](EngineSettings& s) { s.maximumPolyphony = 4; }, 1, 0, 0},
        {"polyphony on releases a whole chord", chord, [](EngineSettings& s) { s.polyphony = true; }, 3, 0, 0},
        {"high quality alone with polyphony off",
         {},
         [](EngineSettings& s) { s.highQualityPolyphony = true; },
         0,
         0,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonoEngineDriver driver = soundingDriver(c.before);
        ASSERT_EQ(soundingCount(*driver.impl), c.before.chordEnabled ? 3u : 1u);
        EngineSettings after = c.before;
        c.change(after);
        driver.events.clear();
        driver.step(0.5f * static_cast<float>(std::sin(0.1)), after);
        std::uint64_t offs = 0;
        std::uint64_t ons = 0;
        for (const auto& e : driver.events) {
            (e.event.isOff ? offs : ons) += 1;
            if (e.event.isOff) {
                EXPECT_EQ(e.event.note.retrigger, 0);
            }
        }
        EXPECT_EQ(offs, c.offs);
        EXPECT_EQ(ons, c.ons);
        EXPECT_EQ(soundingCount(*driver.impl), c.soundingAfter);
    }
}

TEST(NoteEngineSettings, OctaveShiftSendsTheOldPitchOffAndTheShiftedOneOn) {
    MonoEngineDriver driver = soundingDriver(EngineSettings{});
    EngineSettings shifted{};
    shifted.shiftOctave = -1;
    driver.events.clear();
    driver.step(0.0f, shifted);
    ASSERT_EQ(driver.events.size(), 2u);
    EXPECT_EQ(driver.events[0].event.isOff, 1);
    EXPECT_EQ(driver.events[0].event.note.pitch, 69);
    EXPECT_EQ(driver.events[1].event.isOff, 0);
    EXPECT_EQ(driver.events[1].event.note.pitch, 57);
    // The tone goes on: the shifted note stays without further events.
    driver.events.clear();
    driver.play(signals::sine(440.0, 0.2, 48000.0, 0.5f), shifted);
    EXPECT_TRUE(driver.events.empty());
}

TEST(NoteEngineSettings, ProfileRestartForgetsTheNoteAndFindsItAgain) {
    MonoEngineDriver driver = soundingDriver(EngineSettings{});
    EngineSettings plucked{};
    plucked.inputProfile = 1;
    driver.events.clear();
    driver.play(signals::sine(440.0, 0.3, 48000.0, 0.5f), plucked);
    ASSERT_EQ(driver.events.size(), 2u);
    EXPECT_EQ(driver.events[0].event.isOff, 1);
    EXPECT_EQ(driver.events[1].event.isOff, 0);
    EXPECT_EQ(driver.events[1].event.note.pitch, 69);
    EXPECT_EQ(driver.impl->detected.count, 1u);
}

TEST(NoteEngineSettings, IgnoresAChordIndexOutsideTheTable) {
    for (std::int32_t index : {-1, 66, 1000}) {
        SCOPED_TRACE(index);
        EngineSettings settings{};
        settings.chordEnabled = true;
        settings.chordIndex = index;
        MonoEngineDriver driver = soundingDriver(settings);
        ASSERT_EQ(driver.ons().size(), 1u);
        EXPECT_EQ(driver.ons()[0].event.note.pitch, 69);
    }
}

// Plucked notes whose first windows measure two or three periods: the note must still start,
// and stay, on its own pitch rather than an octave or a twelfth below.
TEST(NoteEngine, StartsPluckedNotesOnTheirOwnPitch) {
    struct Case {
        int midi;
        std::uint32_t seed;
    };
    const Case cases[] = {{64, 5}, {64, 7}, {64, 26}, {71, 12}, {71, 14}, {71, 16}, {71, 26}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "MIDI " << c.midi << " seed " << c.seed);
        MonoEngineDriver driver(48000.0);
        driver.play(concat({signals::pluckedString(signals::midiToHz(c.midi), 0.45, 48000.0, 0.6f, c.seed),
                            signals::silence(0.2, 48000.0)}),
                    EngineSettings{});
        const auto ons = driver.ons();
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0].event.note.pitch, c.midi);
        EXPECT_LT(ons[0].seconds, 0.1);
    }
}

// Every pitch alone after silence, rising, through one engine: each note's first note-on must
// be its own pitch, not the previous note still held by the detector or an onset mismeasured.
TEST(NoteEngine, StartsSingleNotesAfterSilenceOnTheirOwnPitch) {
#if defined(__SANITIZE_THREAD__)
    // One thread and minutes of audio: the thread sanitizer would only add time.
    GTEST_SKIP() << "single-threaded sweep, run under the other builds";
#endif
    struct Case {
        signals::Timbre timbre;
        int lowest;
        int highest;
        double attackSeconds;
    };
    const Case cases[] = {
        {signals::Timbre::Sine, kLowestNote, kHighestNote, 0.005},
        {signals::Timbre::Square, kLowestNote, kHighestNote, 0.005},
        {signals::Timbre::Sawtooth, kLowestNote, kHighestNote, 0.005},
        {signals::Timbre::Plucked, kLowestNote, kHighestNote, 0.005},
        {signals::Timbre::Voice, kLowestNote, 60, 0.005}, // adult formants: a low singing voice
        // Abrupt onsets, where the first pulse rises straight out of silence; a crossing
        // mismeasured by a sample matters for the short periods of high notes.
        {signals::Timbre::Sine, 64, kHighestNote, 0.0},
        {signals::Timbre::Square, 64, kHighestNote, 0.0},
        {signals::Timbre::Sawtooth, 64, kHighestNote, 0.0},
    };
    for (const double rate : {44100.0, 48000.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "timbre " << static_cast<int>(c.timbre) << " at " << rate
                                              << ", attack " << c.attackSeconds << " s");
            const signals::Rendering sweep =
                signals::singleNoteSweep(c.timbre, c.lowest, c.highest, rate, {.attackSeconds = c.attackSeconds});
            MonoEngineDriver driver(rate);
            driver.play(sweep.audio, EngineSettings{});
            std::vector<signals::DetectedNote> detected;
            for (const auto& on : driver.ons()) {
                detected.push_back({on.event.note.pitch, on.seconds, on.seconds});
            }
            int wrong = 0;
            for (const signals::FirstNoteOn& first : signals::firstNoteOns(sweep.notes, detected)) {
                ASSERT_TRUE(first.found()) << "MIDI " << first.truePitch;
                EXPECT_LE(std::abs(first.pitch - first.truePitch), 1) << "MIDI " << first.truePitch;
                wrong += first.wrong() ? 1 : 0;
            }
            EXPECT_LE(wrong, 1);
        }
    }
}

// Plucked strings alone after silence, E2 to E6, through one engine per rate, of every
// excitation, dying away at the top as the loop filter makes them and ringing as long there as
// low down, played harder: a pluck must come out as one note on its own pitch, not be lost to a lock on a
// harmonic, ended and restarted by a window that measured a spurious period, or start two or
// three periods low; and from E5 up, where the period is only 8 to 17 decimated samples, its
// note must start on its own pitch and last while the pluck is still loud, at every rate.
TEST(NoteEngine, PlaysSinglePluckedNotesWhole) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "single-threaded sweep, run under the other builds";
#endif
    constexpr int kTopOctave = 76;
    for (const double rate : NoteEngine::kAcceptedSampleRates) {
        for (const signals::PluckSet& set : signals::pluckSets()) {
            SCOPED_TRACE(::testing::Message() << set.name << " at " << rate);
            const signals::Rendering sweep = signals::pluckedSweep(set.shape, kLowestNote, kHighestNote, rate, set.seed,
                                                                   {.attackSeconds = 0.0, .level = set.level});
            MonoEngineDriver driver(rate);
            driver.play(sweep.audio, EngineSettings{});
            const signals::SweepFaults faults =
                signals::sweepFaults(sweep.notes, driver.notes(), {sweep.audio, rate, EngineSettings{}.inputThreshold});
            EXPECT_THAT(faults.missing, ::testing::IsEmpty());
            EXPECT_THAT(faults.farOff, ::testing::IsEmpty());
            EXPECT_LE(faults.split.size(), 1u) << ::testing::PrintToString(faults.split);
            EXPECT_LE(faults.wrongFirst.size(), 1u) << ::testing::PrintToString(faults.wrongFirst);
            EXPECT_THAT(faults.wrongFirst, ::testing::Each(::testing::Lt(kTopOctave)));
            EXPECT_THAT(faults.cutShort, ::testing::Each(::testing::Lt(kTopOctave)));
        }
    }
}

// A top-octave tone riding on an offset larger than its swing, either way, sounds as long as it
// plays: the pulses the detector measures cross a band around 0, which such a tone never leaves
// or never reaches. (An offset that steps in with a low note is taken off only over its first
// periods, which can split the note.)
TEST(NoteEngine, PlaysTonesOnAnOffsetWhole) {
    for (const double rate : {44100.0, 48000.0}) {
        for (const int pitch : {76, 81, 84, 88}) {
            for (const float offset : {0.025f, -0.025f}) {
                SCOPED_TRACE(::testing::Message() << "MIDI " << pitch << " at " << rate << ", offset " << offset);
                Signal tone = signals::sine(signals::midiToHz(pitch), 0.5, rate, 0.02f);
                for (float& v : tone) {
                    v += offset;
                }
                MonoEngineDriver driver(rate);
                driver.play(concat({signals::silence(0.2, rate), tone, signals::silence(0.3, rate)}), EngineSettings{});
                const std::vector<signals::DetectedNote> notes = driver.notes();
                ASSERT_EQ(notes.size(), 1u);
                EXPECT_EQ(notes[0].pitch, pitch);
                EXPECT_GT(notes[0].offsetSeconds - notes[0].onsetSeconds, 0.4);
            }
        }
    }
}

// The top octave's plucks take the lock's every return to the note and every finer measure of
// a short period; none of that allocates.
TEST(NoteEngine, AnalysesHighPlucksWithoutAllocating) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "single-threaded sweep, run under the other builds";
#endif
    for (const double rate : {44100.0, 48000.0}) {
        for (const signals::PluckSet& set : signals::pluckSets()) {
            SCOPED_TRACE(::testing::Message() << set.name << " at " << rate);
            const signals::Rendering sweep = signals::pluckedSweep(set.shape, 74, kHighestNote, rate, set.seed,
                                                                   {.attackSeconds = 0.0, .level = set.level});
            NoteEngine::Impl impl;
            impl.configureAnalysis(rate);
            NoteEventBatch batch;
            std::uint64_t noteOns = 0;
            test::AllocationCounter::start();
            for (const float sample : sweep.audio) {
                impl.processSample(sample, EngineSettings{}, 0, batch);
                for (std::uint64_t e = 0; e < batch.count; ++e) {
                    noteOns += batch.events[e].isOff == 0 ? 1 : 0;
                }
            }
            EXPECT_EQ(test::AllocationCounter::stop(), 0u);
            EXPECT_GE(noteOns, sweep.notes.size());
        }
    }
}

TEST(NoteEngineReset, ForgetsNotesAndHistoryWithoutEventsButKeepsIdCounters) {
    MonoEngineDriver driver = soundingDriver(EngineSettings{});
    NoteEngine::Impl& impl = *driver.impl;
    const std::int32_t nextMonoId = impl.nextMonoNoteId;
    const std::int32_t nextOutputId = impl.outputStage.nextNoteId;
    impl.reset();
    EXPECT_EQ(impl.outputStage.slots[0], kDefaultNoteSlot);
    EXPECT_EQ(impl.detected.count, 0u);
    EXPECT_EQ(impl.ringFill, 0);
    EXPECT_EQ(impl.blockClock, 0u);
    EXPECT_EQ(impl.envelope, 0.0f);
    EXPECT_EQ(impl.pitchDetector->frequency, 0.0f);
    EXPECT_FALSE(impl.hasLastSettings);
    EXPECT_EQ(impl.nextMonoNoteId, nextMonoId);
    EXPECT_EQ(impl.outputStage.nextNoteId, nextOutputId);
    EXPECT_EQ(impl.decimationFactor, 4);

    // Afterwards it behaves as just prepared, with ids counting on.
    driver.events.clear();
    driver.play(concat({signals::silence(0.1, 48000.0), signals::sine(330.0, 0.3, 48000.0, 0.5f)}), {});
    ASSERT_EQ(driver.ons().size(), 1u);
    EXPECT_EQ(driver.ons()[0].event.note.pitch, 64);
    EXPECT_EQ(driver.ons()[0].event.note.noteId, nextOutputId);
    EXPECT_EQ(driver.impl->monoStates[64 - kLowestNote].noteId, nextMonoId);
}

} // namespace
} // namespace qvl
