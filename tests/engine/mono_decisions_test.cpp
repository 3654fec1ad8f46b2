/*
 * Drives the monophonic note engine with synthetic signals through MonoEngineDriver and checks the
 * decisions it takes. These cover when a note starts (a mid-block fast onset or a strong block
 * end, set by profile and minimum duration), how Hold lengthens a release, and how stability
 * hysteresis and PitchSmoother keep a note through small pitch moves. They also cover when a
 * same-pitch re-attack retriggers, and which level swells, decays or gaps split or restart a note.
 * Local helpers shape the signals with tremolo, level breakpoints, mixing and ringing decay. Each
 * case plays one concatenated signal through a fresh driver, then reads the recorded ons and offs
 * and the engine's internals. Many cases repeat at 44.1, 48 or 96 kHz.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/engine_settings.h"
#include "engine/note_engine_impl.h"
#include "mono_engine_driver.h"

namespace qvl {
namespace {

using signals::Signal;
using testing::concat;
using testing::glide;
using testing::LevelPoint;
using testing::MonoEngineDriver;
using testing::shapedSine;

constexpr double kRate = 48000.0;

// Index into monoStates for a MIDI note; the states are stored from kLowestNote upward, so
// kLowestNote itself maps to 0.
int stateIndex(int midi) { return midi - kLowestNote; }

// Where a note started: the decimated sample within its block and the strong block ends seen.
struct StartPoint {
    std::int32_t blockCounter; // 64: mid-block fast onset, 0: block end
    // How many strong block ends the note's state had counted when it started.
    std::int32_t strongBlocks;
    bool operator==(const StartPoint&) const = default;
};

// The two start points tests expect. kFastOnset: the note started mid-block, at counter 64, after
// one strong block end. kSecondBlockEnd: it started at a block end, after two.
constexpr StartPoint kFastOnset{64, 1};
constexpr StartPoint kSecondBlockEnd{0, 2};

// Plays lead-in then a 440 Hz tone, with the tone's onset moved through one block in eight
// steps, and returns where the note started each time.
std::vector<StartPoint> startPoints(const Signal& leadIn, const EngineSettings& settings, double maxLatency = 0.07) {
    std::vector<StartPoint> points;
    // The tone's onset moves by step × 128 × 4 / 8 input samples, that is 0, 64, ..., 448 at 48
    // kHz. This spans one block of 512 input samples, which is 128 samples at 12 kHz.
    for (int step = 0; step < 8; ++step) {
        MonoEngineDriver driver(kRate);
        // The shifting stretch continues the lead-in. It is a zero-level sine when the lead-in
        // starts with two zero samples, so silence stays silent. Otherwise it is a 0.5-level 330
        // Hz sine, so a busy lead-in keeps sounding up to the onset.
        const Signal offset = signals::sine(330.0, step * 128.0 * 4.0 / 8.0 / kRate, kRate,
                                            leadIn[0] == 0.0f && leadIn[1] == 0.0f ? 0.0f : 0.5f);
        driver.play(concat({leadIn, offset, signals::sine(440.0, 0.5, kRate, 0.5f)}), settings);
        // Onset in seconds is the sample count before the 440 Hz tone divided by the rate. With a
        // 0.3 s lead-in and step 2 at 48 kHz, that is (14400 + 128) / 48000 ≈ 0.3027 s.
        const double onset = static_cast<double>(leadIn.size() + offset.size()) / kRate;
        std::vector<testing::RecordedEvent> ons;
        // Only ons at or after the tone's onset are kept, which drops the note that a busy 330 Hz
        // lead-in starts by itself.
        for (const auto& on : driver.ons()) {
            if (on.seconds >= onset) {
                ons.push_back(on);
            }
        }
        EXPECT_EQ(ons.size(), 1u);
        if (!ons.empty()) {
            EXPECT_EQ(ons[0].event.note.pitch, 69);
            EXPECT_LT(ons[0].seconds - onset, maxLatency);
            // The start point comes from the engine state recorded with the on: where in its block
            // the note began and how many strong block ends it had seen.
            points.push_back({ons[0].blockCounter, ons[0].state.strongBlocks});
        }
    }
    return points;
}

TEST(MonoDecisions, StartTimingFollowsTheProfile) {
    EngineSettings general{};
    EngineSettings plucked{};
    plucked.inputProfile = 1;
    const Signal quiet = signals::silence(0.3, kRate);
    // A note sounding when the tone changes: the fast onset is not armed.
    const Signal busy = signals::sine(330.0, 0.3, kRate, 0.5f);

    // With a quiet lead-in, at least one of the eight offsets must give a mid-block fast onset.
    // Every other offset must fall back to the second block end; no third kind of start is
    // allowed.
    const auto afterQuiet = startPoints(quiet, general);
    EXPECT_NE(std::find(afterQuiet.begin(), afterQuiet.end(), kFastOnset), afterQuiet.end());
    for (const StartPoint& p : afterQuiet) {
        EXPECT_TRUE(p == kFastOnset || p == kSecondBlockEnd) << p.blockCounter << " " << p.strongBlocks;
    }
    for (const StartPoint& p : startPoints(busy, general)) {
        EXPECT_EQ(p, kSecondBlockEnd) << p.blockCounter << " " << p.strongBlocks;
    }
    // Plucked starts at the first strong block end of the attack window when that block's
    // window was clean enough (periodicity 0.99), else at the second; never at mid-block.
    const auto pluckedPoints = startPoints(quiet, plucked);
    EXPECT_NE(std::find(pluckedPoints.begin(), pluckedPoints.end(), StartPoint{0, 1}), pluckedPoints.end());
    for (const StartPoint& p : pluckedPoints) {
        EXPECT_TRUE(p == (StartPoint{0, 1}) || p == kSecondBlockEnd) << p.blockCounter << " " << p.strongBlocks;
    }
}

TEST(MonoDecisions, MinimumDurationDelaysTheStartAndDisablesTheFastOnset) {
    struct Case {
        std::int32_t ms;
        std::int32_t strongBlocks;
    };
    // Each case pairs a minimum duration with the strong block count the start must wait for; 0
    // means the default timing. A block is 128/12000 s ≈ 10.67 ms, and the counts are the duration
    // in blocks rounded up: 22 ms gives 2.06, so 3; 100 ms gives 9.4, so 10. 400 ms gives the same
    // 15 as 150 ms. 21 ms needs no more than the default two blocks, so the fast onset stays
    // armed.
    const Case cases[] = {{0, 0}, {21, 0}, {22, 3}, {100, 10}, {150, 15}, {400, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EngineSettings settings{};
        settings.minimumDurationEnabled = c.ms != 0;
        settings.minimumDurationMs = c.ms;
        const double blockSeconds = 128.0 / 12000.0;
        // The allowed latency grows with the wait. For 100 ms it is 0.05 + 10 × 0.01067 ≈ 0.157 s;
        // the default cases get two blocks.
        const double maxLatency = 0.05 + blockSeconds * std::max(2, c.strongBlocks);
        for (const StartPoint& p : startPoints(signals::silence(0.2, kRate), settings, maxLatency)) {
            if (c.strongBlocks == 0) {
                EXPECT_TRUE(p == kFastOnset || p == kSecondBlockEnd) << p.blockCounter << " " << p.strongBlocks;
            } else {
                EXPECT_EQ(p, (StartPoint{0, c.strongBlocks})) << p.blockCounter << " " << p.strongBlocks;
            }
        }
    }
}

TEST(MonoDecisions, HoldExtendsTheReleaseByWholeBlocks) {
    struct Case {
        std::int32_t holdMs;
        std::int32_t weakBlocks;
    };
    // The weak block count at the off is 5, plus the hold in whole blocks rounded up. 100 ms is
    // 9.4 blocks, so 10, giving 15. 250 ms is 23.4, so 24, giving 29. 1000 ms also gives 29, so
    // the hold stops growing there.
    const Case cases[] = {{0, 5}, {100, 15}, {250, 29}, {1000, 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holdMs);
        MonoEngineDriver driver(kRate);
        EngineSettings settings{};
        settings.holdMs = c.holdMs;
        driver.play(concat({signals::sine(440.0, 0.4, kRate, 0.5f), signals::silence(0.6, kRate)}), settings);
        const auto offs = driver.offs();
        ASSERT_EQ(offs.size(), 1u);
        // The off lands exactly at a block end, the state is marked ended, and no note is left
        // listed as detected.
        EXPECT_EQ(offs[0].blockCounter, 0);
        EXPECT_EQ(offs[0].state.weakBlocks, c.weakBlocks);
        EXPECT_TRUE(offs[0].state.ended);
        EXPECT_EQ(driver.impl->detected.count, 0u);
    }
}

TEST(MonoDecisions, StabilityHysteresisHoldsTheNoteThroughASlowGlide) {
    struct Case {
        std::uint8_t stability;
        int finalNote;
        std::size_t ons;
    };
    const Case cases[] = {{0, 70, 2}, {1, 70, 2}, {2, 69, 1}, {3, 69, 1}}; // a change needs 0.5 + h
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stability));
        MonoEngineDriver driver(kRate);
        EngineSettings settings{};
        settings.stability = c.stability;
        // After 0.1 s of silence, the pitch sits at 69.3, glides to 69.55 over 1.5 s, then holds.
        // Stability 0 and 1 move the note to 70 partway and give a second on. Stability 2 and 3
        // need more than the 0.05 above the midpoint that 69.55 reaches, so the note stays 69.
        driver.play(concat({signals::silence(0.1, kRate), glide(69.3, 69.3, 0.3, kRate, 0.5f),
                            glide(69.3, 69.55, 1.5, kRate, 0.5f), glide(69.55, 69.55, 0.3, kRate, 0.5f)}),
                    settings);
        ASSERT_EQ(driver.impl->detected.count, 1u);
        EXPECT_EQ(driver.impl->detected.slots[0].pitch, c.finalNote);
        EXPECT_EQ(driver.ons().size(), c.ons);
    }
}

TEST(PitchSmoother, TakesJumpsAtOnceAndSmoothsSmallMoves) {
    // One block in seconds: 128 samples at 12 kHz, about 10.7 ms, the step the smoother's
    // per-block factor applies to.
    const float block = 128.0f / 12000.0f;
    struct Case {
        std::uint8_t stability;
        float second;
        std::int32_t note;
        float pitch;
    };
    const Case cases[] = {
        {0, 69.6f, 70, 69.6f},                 // Off follows every move
        {2, 69.6f, 69, 69.0f + 0.6f * 0.284f}, // Medium: k = 0.284 per block
        {2, 71.2f, 71, 71.2f},                 // more than a semitone: taken at once
        {3, 69.7f, 69, 69.0f + 0.7f * 0.192f},
        {9, 69.6f, 70, 69.6f}, // unknown value acts as Off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        PitchSmoother smoother;
        // The first update takes 69 directly. The second shows one block's move: with Medium, 69 +
        // 0.6 × 0.284 ≈ 69.17, which still rounds to note 69.
        EXPECT_EQ(smoother.update(69.0f, c.stability, block), 69);
        EXPECT_EQ(smoother.update(c.second, c.stability, block), c.note);
        EXPECT_NEAR(smoother.pitch, c.pitch, 2e-3f);
    }
    PitchSmoother medium;
    medium.update(69.0f, 2, block);
    // Forty Medium blocks bring the smoothed pitch close to the input. At 69.57 the note stays 69,
    // while at 69.6 it changes to 70, so Medium's switch point lies between the two.
    for (int i = 0; i < 40; ++i) {
        medium.update(69.57f, 2, block); // settles below 69.58
    }
    EXPECT_EQ(medium.note, 69);
    for (int i = 0; i < 40; ++i) {
        medium.update(69.6f, 2, block);
    }
    EXPECT_EQ(medium.note, 70);
}

TEST(MonoDecisions, ReattackOnTheSamePitchFollowsRetriggerAndMinimumDuration) {
    struct Case {
        const char* name;
        bool retrigger;
        std::int32_t minimumMs;
        std::size_t ons;
        std::size_t offs;
    };
    const Case cases[] = {
        {"retrigger: new id without stopping", true, 0, 2, 1},
        {"retrigger off: one long note", false, 0, 1, 0},
        {"minimum duration: ends and starts again", true, 30, 2, 1},
    };
    // After 0.1 s of silence, the tone dips from 0.5 to 0.1 between 0.3 and 0.34 s, holds low,
    // then jumps back at 0.41 s. This puts the re-attack near 0.51 s, inside the 0.5–0.65 s window
    // checked below.
    const Signal repeated = concat(
        {signals::silence(0.1, kRate),
         shapedSine(440.0, {{0.0, 0.5f}, {0.3, 0.5f}, {0.34, 0.1f}, {0.4, 0.1f}, {0.41, 0.5f}, {0.8, 0.5f}}, kRate)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonoEngineDriver driver(kRate);
        EngineSettings settings{};
        settings.retrigger = c.retrigger;
        settings.minimumDurationEnabled = c.minimumMs != 0;
        settings.minimumDurationMs = c.minimumMs;
        driver.play(repeated, settings);
        const auto ons = driver.ons();
        ASSERT_EQ(ons.size(), c.ons);
        EXPECT_EQ(driver.offs().size(), c.offs);
        for (const auto& on : ons) {
            EXPECT_EQ(on.event.note.pitch, 69);
        }
        if (ons.size() == 2) {
            EXPECT_GT(ons[1].seconds, 0.5);
            EXPECT_LT(ons[1].seconds, 0.65);
            EXPECT_NE(ons[1].event.note.noteId, ons[0].event.note.noteId);
            // With a minimum duration the second note ends and starts again, so its state is
            // flagged as a reattack; with only Retrigger it is flagged as retriggered.
            const bool restarted = c.minimumMs != 0 ? ons[1].state.reattack : ons[1].state.retriggered;
            EXPECT_TRUE(restarted);
        }
    }
}

// The signal's level times 1 - depth x (1 - cos(2 pi rate t)) / 2: a tremolo whose dips reach
// 1 - depth of the level.
Signal withTremolo(Signal signal, double rateHz, double depth, double rate) {
    for (std::size_t n = 0; n < signal.size(); ++n) {
        // The swing runs from 0 to 1 and back once per cycle, so the gain dips to 1 - depth at
        // each trough. Depth 0.8 dips to 0.2, the "fifth" in the case names below.
        const double swing = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * rateHz * static_cast<double>(n) / rate));
        signal[n] *= static_cast<float>(1.0 - depth * swing);
    }
    return signal;
}

// The signal times a gain that follows (seconds, gain) breakpoints linearly.
Signal withLevels(Signal signal, std::initializer_list<LevelPoint> points, double rate) {
    const std::vector<LevelPoint> shape(points);
    std::size_t segment = 0;
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        // The segment advances while the next breakpoint has been passed, but stops at the last
        // pair. Times past the final breakpoint then stay in the last segment, where the clamp
        // holds its end level. At least two points are needed.
        while (segment + 2 < shape.size() && t >= shape[segment + 1].seconds) {
            ++segment;
        }
        const LevelPoint& a = shape[segment];
        const LevelPoint& b = shape[segment + 1];
        // Linear weight within the segment. Points (0.3, 1.0) and (0.38, 0.3) at t = 0.34 give a
        // weight of 0.5 and a gain of 0.65.
        const double weight = std::clamp((t - a.seconds) / (b.seconds - a.seconds), 0.0, 1.0);
        signal[n] *= static_cast<float>(a.level + (b.level - a.level) * weight);
    }
    return signal;
}

// part added into signal from offset seconds on.
Signal mixedIn(Signal signal, const Signal& part, double offsetSeconds, double rate) {
    signals::mixInto(signal, part, signals::sampleCount(offsetSeconds, rate));
    return signal;
}

// A sine held at level until seconds, then fading at dbPerSecond, as a room keeps a note ringing.
Signal ringingSine(double hz, double seconds, double totalSeconds, float level, double dbPerSecond, double rate) {
    Signal out = signals::sine(hz, totalSeconds, rate, level);
    // From the sample at seconds onward, the gain falls by dbPerSecond. At 30 dB/s, 0.5 s after
    // the hold ends the gain is 10^(-0.75) ≈ 0.178.
    for (std::size_t n = signals::sampleCount(seconds, rate); n < out.size(); ++n) {
        const double after = static_cast<double>(n) / rate - seconds;
        out[n] *= static_cast<float>(std::pow(10.0, -dbPerSecond * after / 20.0));
    }
    return out;
}

// The recorded ons whose pitch is midi, kept in recorded order.
std::vector<testing::RecordedEvent> onsOf(const MonoEngineDriver& driver, int midi) {
    std::vector<testing::RecordedEvent> selected;
    for (const auto& on : driver.ons()) {
        if (on.event.note.pitch == midi) {
            selected.push_back(on);
        }
    }
    return selected;
}

// A note's own vibrato, tremolo or decay moves its level up and down, but it is one note: its
// swells rise about as fast as its dips fell, while an attack rises far faster.
TEST(MonoDecisions, AHeldNoteIsNotSplitByItsOwnSwellOrDecay) {
    struct Case {
        const char* name;
        int midi;
        std::uint8_t profile;
        // Each case's signal maker; the lambdas below capture nothing, so they convert to this
        // plain function pointer.
        Signal (*make)(double hz, double rate);
    };
    const Case cases[] = {
        {"sine, 6 Hz tremolo dipping to a fifth", 69, 0,
         [](double hz, double rate) { return withTremolo(signals::sine(hz, 1.5, rate, 0.5f), 6.0, 0.8, rate); }},
        {"sawtooth, 5 Hz tremolo dipping to a third", 57, 0,
         [](double hz, double rate) { return withTremolo(signals::sawtooth(hz, 1.5, rate, 0.4f), 5.0, 0.67, rate); }},
        {"low sawtooth, 4 Hz tremolo dipping to a half", 45, 0,
         [](double hz, double rate) { return withTremolo(signals::sawtooth(hz, 1.5, rate, 0.4f), 4.0, 0.5, rate); }},
        {"bowed, 40 cents of vibrato and a tremolo", 62, 0,
         [](double hz, double rate) {
             return withTremolo(signals::bowedTone(hz, 1.5, rate, 0.4f, {5.5, 40.0}), 5.5, 0.6, rate);
         }},
        {"voice with vibrato", 67, 0, [](double hz, double rate) { return signals::voiceTone(hz, 1.5, rate, 0.4f); }},
        {"plucked string dying away", 52, 1,
         [](double hz, double rate) { return signals::pluckedString(hz, 2.0, rate, 0.6f, 3, 1.5); }},
        {"piano tone dying away", 64, 0,
         [](double hz, double rate) { return signals::pianoTone(hz, 2.0, rate, 0.5f); }},
    };
    // Every case runs at both rates, so a decision that holds only at one rate fails.
    for (const double rate : {44100.0, 48000.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << rate);
            MonoEngineDriver driver(rate);
            EngineSettings settings{};
            settings.inputProfile = c.profile;
            // A 0.1 s silence comes first, so the note's single on follows a real attack from
            // quiet.
            driver.play(concat({signals::silence(0.1, rate), c.make(signals::midiToHz(c.midi), rate)}), settings);
            const auto ons = driver.ons();
            EXPECT_EQ(ons.size(), 1u);
            if (!ons.empty()) {
                EXPECT_EQ(ons[0].event.note.pitch, c.midi);
            }
        }
    }
}

// A real re-attack of the sounding pitch still gives a new note with Retrigger on: a string
// plucked again while it rings, a blown note tongued again after a short gap, a note struck
// again from a dip.
TEST(MonoDecisions, ANewAttackOfTheSoundingPitchStillRetriggers) {
    struct Case {
        const char* name;
        std::uint8_t profile;
        double attackSeconds; // the second attack, after 0.1 s of silence
        Signal (*make)(double rate);
    };
    const Case cases[] = {
        {"string plucked again while it rings", 1, 0.6,
         [](double rate) {
             const double hz = signals::midiToHz(55);
             return concat({signals::pluckedString(hz, 0.5, rate, 0.4f, 3, 1.5),
                            signals::pluckedString(hz, 0.6, rate, 0.6f, 4, 1.5)});
         }},
        {"blown note tongued again", 0, 0.56,
         [](double rate) {
             return shapedSine(signals::midiToHz(69),
                               {{0.0, 0.5f}, {0.4, 0.5f}, {0.43, 0.05f}, {0.46, 0.05f}, {0.47, 0.5f}, {0.9, 0.5f}},
                               rate);
         }},
        {"sawtooth struck again from a dip", 0, 0.51,
         [](double rate) {
             return withLevels(signals::sawtooth(signals::midiToHz(60), 0.9, rate, 0.4f),
                               {{0.0, 1.0f}, {0.3, 1.0f}, {0.38, 0.3f}, {0.41, 0.3f}, {0.412, 1.0f}, {0.9, 1.0f}},
                               rate);
         }},
    };
    for (const double rate : {44100.0, 48000.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << rate);
            MonoEngineDriver driver(rate);
            EngineSettings settings{};
            settings.inputProfile = c.profile;
            driver.play(concat({signals::silence(0.1, rate), c.make(rate)}), settings);
            const auto ons = driver.ons();
            ASSERT_EQ(ons.size(), 2u);
            EXPECT_EQ(ons[1].event.note.pitch, ons[0].event.note.pitch);
            EXPECT_TRUE(ons[1].state.retriggered);
            // The second on must come within 80 ms after the case's attack time, so a late or
            // early restart fails even with the right count.
            EXPECT_GT(ons[1].seconds, c.attackSeconds);
            EXPECT_LT(ons[1].seconds, c.attackSeconds + 0.08);
        }
    }
}

// Once a newer note replaced it, an earlier pitch is heard again only from its tail, whose level
// has only fallen since: a room's ringing of the note before, or a string left ringing under a
// short one, is no new note, and the newer note's attack does not strike the old one again while
// a block still hears it. Played again, with an attack or louder than its tail can be, it is.
TEST(MonoDecisions, AnEarlierPitchStartsAgainOnlyWhenPlayedAgain) {
    struct Case {
        const char* name;
        int earlier;
        std::uint8_t profile;
        std::size_t earlierOns;
        Signal (*make)(double rate);
    };
    const Case cases[] = {
        {"the note before rings on in a room under a softer one", 67, 0, 1,
         [](double rate) {
             return mixedIn(ringingSine(signals::midiToHz(67), 0.4, 1.4, 0.5f, 30.0, rate),
                            signals::sine(signals::midiToHz(73), 0.4, rate, 0.2f), 0.4, rate);
         }},
        {"a string rings on under a short pluck", 52, 1, 1,
         [](double rate) {
             return mixedIn(signals::pluckedString(signals::midiToHz(52), 1.6, rate, 0.6f, 3, 1.5),
                            signals::pluckedString(signals::midiToHz(63), 0.5, rate, 0.6f, 5, 0.25), 0.5, rate);
         }},
        {"legato change over the old note's release", 62, 0, 1,
         [](double rate) {
             Signal old = withLevels(signals::sawtooth(signals::midiToHz(62), 0.9, rate, 0.4f),
                                     {{0.0, 1.0f}, {0.4, 1.0f}, {0.5, 0.06f}, {0.9, 0.0f}}, rate);
             return mixedIn(std::move(old), signals::sawtooth(signals::midiToHz(66), 0.5, rate, 0.3f), 0.38, rate);
         }},
        {"an octave up while the old note is released: the new attack strikes no old note", 66, 0, 1,
         [](double rate) {
             constexpr double kChange = 0.504;
             Signal old = withLevels(signals::sawtooth(signals::midiToHz(66), kChange + 0.03, rate, 0.3f),
                                     {{0.0, 1.0f}, {0.45, 1.0f}, {0.51, 0.25f}, {kChange + 0.03, 0.25f}}, rate);
             // The old note stops at kChange + 0.03 and is padded with zeros to kChange + 0.5, so
             // the buffer spans the whole new note mixed in at kChange.
             old.resize(signals::sampleCount(kChange + 0.5, rate), 0.0f);
             return mixedIn(std::move(old),
                            withLevels(signals::sawtooth(signals::midiToHz(78), 0.5, rate, 0.45f),
                                       {{0.0, 0.0f}, {0.003, 1.0f}, {0.5, 1.0f}}, rate),
                            kChange, rate);
         }},
        {"played again after the other note", 67, 0, 2,
         [](double rate) {
             return concat({signals::sawtooth(signals::midiToHz(67), 0.4, rate, 0.4f),
                            signals::sawtooth(signals::midiToHz(73), 0.4, rate, 0.4f),
                            signals::sawtooth(signals::midiToHz(67), 0.4, rate, 0.4f)});
         }},
        {"played again softer, slurred", 67, 0, 2,
         [](double rate) {
             return concat({signals::sawtooth(signals::midiToHz(67), 0.4, rate, 0.5f),
                            signals::sawtooth(signals::midiToHz(73), 0.4, rate, 0.5f),
                            signals::sawtooth(signals::midiToHz(67), 0.5, rate, 0.2f)});
         }},
    };
    for (const double rate : {44100.0, 48000.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << rate);
            MonoEngineDriver driver(rate);
            EngineSettings settings{};
            settings.inputProfile = c.profile;
            // A trailing 0.2 s of silence lets every note end before the earlier pitch's ons are
            // counted.
            driver.play(concat({signals::silence(0.1, rate), c.make(rate), signals::silence(0.2, rate)}), settings);
            EXPECT_EQ(onsOf(driver, c.earlier).size(), c.earlierOns);
        }
    }
}

// Hold keeps a note over a gap in its observation; without Hold the gap ends it, and the note
// after the gap starts anew.
TEST(MonoDecisions, HoldBridgesAGap) {
    struct Case {
        std::int32_t holdMs;
        double gapSeconds;
        std::size_t ons;
    };
    // With no hold, a 0.12 s noise gap ends the note and the tone after it starts a second one. A
    // 250 ms hold bridges 0.12 s but not 0.4 s. Retrigger is off, so a bridged gap cannot give a
    // new on for the same pitch.
    const Case cases[] = {{0, 0.12, 2}, {250, 0.12, 1}, {250, 0.4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hold " << c.holdMs << " ms, gap " << c.gapSeconds << " s");
        MonoEngineDriver driver(kRate);
        EngineSettings settings{};
        settings.holdMs = c.holdMs;
        settings.retrigger = false;
        driver.play(
            concat({signals::silence(0.1, kRate), signals::sine(440.0, 0.4, kRate, 0.5f),
                    signals::whiteNoise(c.gapSeconds, kRate, 0.05f, 7), signals::sine(440.0, 0.4, kRate, 0.5f)}),
            settings);
        const auto ons = driver.ons();
        ASSERT_EQ(ons.size(), c.ons);
        for (const auto& on : ons) {
            EXPECT_EQ(on.event.note.pitch, 69);
        }
    }
}

TEST(MonoDecisions, ReleasesAStuckLockWhenTheToneDropsAnOctave) {
    MonoEngineDriver driver(kRate);
    driver.play(concat({signals::silence(0.1, kRate), signals::sine(440.0, 0.5, kRate, 0.5f),
                        signals::sine(220.0, 0.6, kRate, 0.5f)}),
                EngineSettings{});
    ASSERT_EQ(driver.ons().size(), 2u);
    EXPECT_EQ(driver.ons()[0].event.note.pitch, 69);
    EXPECT_EQ(driver.ons()[1].event.note.pitch, 57);
    ASSERT_EQ(driver.offs().size(), 1u);
    EXPECT_EQ(driver.offs()[0].event.note.pitch, 69);
    // The detector itself ends near 220 Hz, so the lock followed the tone down and is not held at
    // 440.
    EXPECT_NEAR(driver.impl->pitchDetector->frequency, 220.0f, 1.0f);
}

// The shorter period explains the tone an octave up as well as the held one, which repeats at
// it only because every tone repeats at twice its period: the note follows the tone.
TEST(MonoDecisions, FollowsTheToneWhenItJumpsAnOctaveUp) {
    MonoEngineDriver driver(kRate);
    driver.play(concat({signals::silence(0.1, kRate), signals::sine(220.0, 0.5, kRate, 0.5f),
                        signals::sine(440.0, 0.6, kRate, 0.5f)}),
                EngineSettings{});
    ASSERT_EQ(driver.ons().size(), 2u);
    EXPECT_EQ(driver.ons()[0].event.note.pitch, 57);
    EXPECT_EQ(driver.ons()[1].event.note.pitch, 69);
    // The jump happens at 0.6 s (0.1 s of silence plus 0.5 s of tone); the new note must start
    // within 80 ms of it.
    EXPECT_NEAR(driver.ons()[1].seconds, 0.6, 0.08);
    ASSERT_EQ(driver.offs().size(), 1u);
    EXPECT_EQ(driver.offs()[0].event.note.pitch, 57);
    EXPECT_NEAR(driver.impl->pitchDetector->frequency, 440.0f, 2.0f);
}

TEST(MonoDecisions, ANewPitchReplacesTheHeldOneInTheSameBlock) {
    MonoEngineDriver driver(kRate);
    EngineSettings settings{};
    settings.holdMs = 250;
    driver.play(concat({signals::silence(0.1, kRate), signals::sine(261.63, 0.4, kRate, 0.5f),
                        signals::sine(329.63, 0.4, kRate, 0.5f)}),
                settings);
    const auto ons = driver.ons();
    const auto offs = driver.offs();
    ASSERT_EQ(ons.size(), 2u);
    ASSERT_EQ(offs.size(), 1u);
    EXPECT_EQ(ons[1].event.note.pitch, 64);
    EXPECT_EQ(offs[0].event.note.pitch, 60);
    // The old note's off and the new note's on carry the same time, so the change happens within
    // one block.
    EXPECT_EQ(offs[0].seconds, ons[1].seconds);
    // The old state is neither ended nor active: it was replaced, not released through a hold.
    EXPECT_FALSE(driver.impl->monoStates[stateIndex(60)].ended);
    EXPECT_FALSE(driver.impl->monoStates[stateIndex(60)].active);
}

TEST(MonoDecisions, NoiseSilenceAndQuietTonesGiveNoNotes) {
    struct Case {
        const char* name;
        Signal signal;
        float threshold;
    };
    const Case cases[] = {
        {"silence", signals::silence(1.0, kRate), 0.0025f},
        {"white noise", signals::whiteNoise(1.0, kRate, 0.5f, 3), 0.0025f},
        {"tone below the threshold", signals::sine(440.0, 1.0, kRate, 0.01f), 0.1f},
        {"tone inside the hysteresis band", signals::sine(440.0, 1.0, kRate, 0.004f), 0.0025f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonoEngineDriver driver(kRate);
        EngineSettings settings{};
        settings.inputThreshold = c.threshold;
        driver.play(c.signal, settings);
        // batchEvents counts every event, so zero rules out any on or off.
        EXPECT_EQ(driver.batchEvents, 0u);
    }
}

TEST(MonoDecisions, ThresholdIsClampedAndNonFiniteCountsAsTheMinimum) {
    // NaN, infinity and zero all give the minimum, 1.0 gives the maximum, and 0.01 lies inside the
    // range and is kept. The played tone then shows that a NaN setting still lets a 0.5-level note
    // start.
    EXPECT_EQ(clampedThreshold(std::nanf("")), kMinInputThreshold);
    EXPECT_EQ(clampedThreshold(INFINITY), kMinInputThreshold);
    EXPECT_EQ(clampedThreshold(0.0f), kMinInputThreshold);
    EXPECT_EQ(clampedThreshold(1.0f), kMaxInputThreshold);
    EXPECT_EQ(clampedThreshold(0.01f), 0.01f);
    MonoEngineDriver driver(kRate);
    EngineSettings settings{};
    settings.inputThreshold = std::nanf("");
    driver.play(concat({signals::silence(0.1, kRate), signals::sine(440.0, 0.3, kRate, 0.5f)}), settings);
    EXPECT_EQ(driver.ons().size(), 1u);
}

TEST(MonoDecisions, PeriodicityAtMeasuresTheRecentSignal) {
    MonoEngineDriver driver(kRate);
    driver.play(signals::sine(440.0, 0.004, kRate, 0.5f), EngineSettings{});
    EXPECT_EQ(driver.impl->periodicityAt(440.0f), 0.0f); // too little history
    // The same driver keeps playing, so the 0.3 s tone extends the 0.004 s history (192 samples at
    // 48 kHz) that was too short.
    driver.play(signals::sine(440.0, 0.3, kRate, 0.5f), EngineSettings{});
    EXPECT_GT(driver.impl->periodicityAt(440.0f), 0.99f);
    // Neither 660 Hz nor 330 Hz has a period at which the 440 Hz tone repeats, so both must score
    // below 0.75.
    EXPECT_LT(driver.impl->periodicityAt(660.0f), 0.75f);
    EXPECT_LT(driver.impl->periodicityAt(220.0f * 1.5f), 0.75f);
}

// Whatever the detector holds of a tone, a harmonic, several periods or neither (five quarters
// of its frequency), the block observes the tone's own period and the detector is locked there,
// early in the attack before a note and under the sounding one; a tone above every note keeps
// its lock.
TEST(MonoDecisions, ObservesTheTonesOwnPeriodAmongThoseRelatedToTheLock) {
    constexpr double kAttackSeconds = 0.07;   // the lock is checked this far into the tone, or
    constexpr double kSoundingSeconds = 0.15; // this far, when its note sounds
    enum class Timbre { Sine, Sawtooth, BrightPluck };
    const auto toneOf = [](Timbre timbre, double hz, double seconds, double rate) {
        switch (timbre) {
            case Timbre::Sine: return signals::sine(hz, seconds, rate, 0.3f);
            case Timbre::Sawtooth: return signals::sawtooth(hz, seconds, rate, 0.3f);
            case Timbre::BrightPluck: break;
        }
        return signals::pluckedString(hz, seconds, rate, 0.5f, 4, {.loopTaps = {0.8, 0.2, 0.0}, .fillSmoothing = 1.0});
    };
    for (const double rate : {48000.0, 96000.0}) {
        for (const Timbre timbre : {Timbre::Sine, Timbre::Sawtooth, Timbre::BrightPluck}) {
            for (const int midi : {45, 57, 70, 81}) {
                for (const float ratio : {1.0f, 2.0f, 3.0f, 0.5f, 1.0f / 3.0f, 1.25f}) {
                    for (const bool sounding : {false, true}) {
                        SCOPED_TRACE(::testing::Message()
                                     << "timbre " << static_cast<int>(timbre) << ", MIDI " << midi << " at " << rate
                                     << ", lock at " << ratio << " x, " << (sounding ? "sounding" : "before the note"));
                        const auto hz = static_cast<float>(signals::midiToHz(midi));
                        // Five quarters is skipped below 320 Hz: MIDI 45 (110 Hz) and 57 (220 Hz)
                        // are skipped, while 70 and 81 are checked.
                        if (ratio == 1.25f && hz < 4.0f * 80.0f) {
                            continue; // five quarters are found through four periods, below every note here
                        }
                        MonoEngineDriver driver(rate);
                        driver.play(toneOf(timbre, hz, sounding ? kSoundingSeconds : kAttackSeconds, rate),
                                    EngineSettings{});
                        if (!sounding) {
                            // Before the note, the decisions taken during the short attack are
                            // cleared before the lock is forced; when sounding, exactly one note
                            // at the tone's pitch must be listed first.
                            driver.impl->clearMonoDecisions();
                        } else {
                            ASSERT_EQ(driver.impl->detected.count, 1u);
                            ASSERT_EQ(driver.impl->detected.slots[0].pitch, midi);
                        }
                        // Forces the detector onto a related frequency; anchoredFrequency must
                        // still return the tone's own period and move the lock there.
                        driver.impl->pitchDetector->lockOn(hz * ratio);
                        float confidence = 0.0f;
                        const float observed = driver.impl->anchoredFrequency(1.0f, confidence);
                        // Error in semitones is 12 · log2(observed / hz); it must stay within a
                        // quarter semitone.
                        EXPECT_NEAR(12.0f * std::log2(observed / hz), 0.0f, 0.25f);
                        // The lock holds the observed period itself, not a relative of it; the
                        // observation places it finer, at the stretch's correlation peak.
                        EXPECT_NEAR(12.0f * std::log2(driver.impl->pitchDetector->frequency / observed), 0.0f, 0.05f);
                        EXPECT_GT(confidence, 0.75f);
                    }
                }
            }
        }
    }
    // A 1500 Hz tone locked at 1500 Hz is observed exactly at the lock, and it starts no note.
    MonoEngineDriver driver(kRate);
    driver.play(signals::sine(1500.0, 0.15, kRate, 0.3f), EngineSettings{});
    driver.impl->pitchDetector->lockOn(1500.0f);
    float confidence = 0.0f;
    EXPECT_EQ(driver.impl->anchoredFrequency(1.0f, confidence), 1500.0f);
    EXPECT_TRUE(driver.ons().empty());
}

// A lock taken from an earlier window, which a vibrato has moved on from since, lies up to half a
// semitone off the tone: the block observes the tone's own pitch, so the note stays.
TEST(MonoDecisions, ObservesTheTonesPitchWhereTheLockLiesOffIt) {
    for (const double rate : {48000.0, 96000.0}) {
        for (const bool sawtooth : {false, true}) {
            for (const int midi : {45, 57, 70, 81}) {
                for (const float offset : {-0.45f, -0.3f, 0.3f, 0.45f}) {
                    SCOPED_TRACE(::testing::Message() << (sawtooth ? "sawtooth" : "sine") << ", MIDI " << midi << " at "
                                                      << rate << ", lock " << offset << " semitones off");
                    const auto hz = static_cast<float>(signals::midiToHz(midi));
                    MonoEngineDriver driver(rate);
                    driver.play(
                        sawtooth ? signals::sawtooth(hz, 0.15, rate, 0.3f) : signals::sine(hz, 0.15, rate, 0.3f),
                        EngineSettings{});
                    ASSERT_EQ(driver.impl->detected.count, 1u);
                    ASSERT_EQ(driver.impl->detected.slots[0].pitch, midi);
                    // The offset in semitones becomes a frequency ratio: -0.45 gives 2^(-0.0375) ≈
                    // 0.974 of the tone.
                    driver.impl->pitchDetector->lockOn(hz * std::exp2(offset / 12.0f));
                    float confidence = 0.0f;
                    const float observed = driver.impl->anchoredFrequency(1.0f, confidence);
                    EXPECT_NEAR(12.0f * std::log2(observed / hz), 0.0f, 0.05f);
                    EXPECT_GT(confidence, 0.75f);
                }
            }
        }
    }
}

TEST(MonoDecisions, NoteIdsCountAcrossNotesAndWrap) {
    MonoEngineDriver driver(kRate);
    // Ids start at the last allowed value, so the three notes show the wrap: kLastMonoNoteId, then
    // 1 and 2, never 0.
    driver.impl->nextMonoNoteId = kLastMonoNoteId;
    const Signal gap = signals::silence(0.3, kRate);
    driver.play(concat({gap, signals::sine(440.0, 0.3, kRate, 0.5f), gap, signals::sine(330.0, 0.3, kRate, 0.5f), gap,
                        signals::sine(262.0, 0.3, kRate, 0.5f)}),
                EngineSettings{});
    const auto ons = driver.ons();
    ASSERT_EQ(ons.size(), 3u);
    EXPECT_EQ(ons[0].state.noteId, kLastMonoNoteId);
    EXPECT_EQ(ons[1].state.noteId, 1);
    EXPECT_EQ(ons[2].state.noteId, 2);
}

TEST(MonoDecisions, ListedNoteCarriesPitchTuningAndVelocity) {
    MonoEngineDriver driver(kRate);
    // 69.2 is 20 cents above A4. The listed note's pitch rounds to 69 while exactPitch keeps the
    // fraction.
    driver.play(concat({signals::silence(0.1, kRate), signals::sine(signals::midiToHz(69.2), 0.6, kRate, 0.5f)}),
                EngineSettings{});
    ASSERT_EQ(driver.impl->detected.count, 1u);
    const NoteSlot& note = driver.impl->detected.slots[0];
    EXPECT_EQ(note.pitch, 69);
    EXPECT_NEAR(note.exactPitch, 69.2f, 0.03f);
    EXPECT_GT(note.confidence, 0.9f);
    EXPECT_EQ(note.channel, 0);
    // Velocity comes from the engine's envelope at the minimum threshold, through the same
    // function the engine uses.
    EXPECT_EQ(note.velocity, velocityFromLevel(driver.impl->envelope, kMinInputThreshold));
    // A slot built for a pitch that never sounded carries that pitch with noteId -1.
    const NoteSlot slot = driver.impl->makeNoteSlot(stateIndex(88), kMinInputThreshold);
    EXPECT_EQ(slot.pitch, 88);
    EXPECT_EQ(slot.noteId, -1);
}

} // namespace
} // namespace qvl
