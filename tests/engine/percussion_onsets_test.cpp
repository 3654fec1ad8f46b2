// Onsets, captures and notes of the percussion detector on generated hits.

#include "tests/engine/percussion_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace qvl;
using namespace qvl::testing;

// The three sample rates that the rate-sweeping tests repeat every check at.
constexpr double kRates[] = {44100.0, 48000.0, 96000.0};
// The pad that PercussionNotes learns. With separate channels its note-ons carry it as the
// channel. In single-channel mode it shifts the pitch instead: 60 + 3 = 63 at octave shift 0.
constexpr std::int32_t kPad = 3;

// Five sounds: the three named ones, plus a thump and a click built here so that more kinds and
// pitches are covered.
const HitSound kHitKinds[] = {
    kKick, kBlock, kSnare, {HitKind::Thump, 180.0, 0.08}, {HitKind::Click, 0.0, 0.01},
};

// Label for SCOPED_TRACE; the rate is truncated to an integer, so 44100.0 becomes "44100 Hz".
std::string rateName(double rate) { return std::to_string(static_cast<int>(rate)) + " Hz"; }

// Each hit gets its own seed, 100 + i, so repeated hits differ from each other but stay the same
// from run to run.
std::vector<Signal> hitsOf(const HitSound& sound, double rate, int count, double seconds = kHitSeconds) {
    std::vector<Signal> hits;
    for (int i = 0; i < count; ++i)
        hits.push_back(signals::percussionHit(sound, seconds, rate, 0.5f, 100u + static_cast<std::uint32_t>(i), 0.1));
    return hits;
}

// A tone or noise that fades in over 300 ms and then stays: nothing percussive after its start.
Signal steady(Signal signal, double rate) {
    // Fade length in samples: 14400 at 48000 Hz.
    const std::size_t fade = signals::sampleCount(0.3, rate);
    // Raised-cosine gain rising from 0 to 1 across the fade, with 0.5 half way; the min keeps a
    // signal shorter than the fade in bounds.
    for (std::size_t i = 0; i < std::min(fade, signal.size()); ++i)
        signal[i] *=
            static_cast<float>(0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / static_cast<double>(fade)));
    return signal;
}

// Six hits 0.3 s apart after a 0.1 s lead: exactly one onset per hit, each at most 2 ms after its
// hit starts. An untrained detector gives onsets but no notes.
TEST(PercussionOnsets, FindOneOnsetPerHitOfEveryKindAtEveryRate) {
    constexpr double kSpacing = 0.3;
    constexpr double kLead = 0.1;
    for (double rate : kRates) {
        for (const HitSound& sound : kHitKinds) {
            SCOPED_TRACE(rateName(rate) + ", kind " + std::to_string(static_cast<int>(sound.kind)) + ", " +
                         std::to_string(sound.pitchHz) + " Hz");
            PercussionDriver driver(rate);
            driver.play(hitSequence(hitsOf(sound, rate, 6), kSpacing, rate, kLead));
            ASSERT_EQ(driver.onsets.size(), 6u);
            for (std::size_t i = 0; i < driver.onsets.size(); ++i) {
                // Onset time minus the scheduled start. At 48000 Hz the fourth hit starts at 0.1 +
                // 3 × 0.3 = 1.0 s, sample 48000; an onset at 48050 is 1.04 ms late.
                const double lateness =
                    static_cast<double>(driver.onsets[i]) / rate - kLead - kSpacing * static_cast<double>(i);
                EXPECT_GE(lateness, 0.0);
                EXPECT_LT(lateness, 0.002);
            }
            EXPECT_TRUE(driver.noteOns().empty()) << "no pad is learned";
        }
    }
}

// Two 50 ms clicks 60 or 70 ms apart give one onset and 100 ms apart give two, so a minimum gap
// lies between 70 and 100 ms.
TEST(PercussionOnsets, KeepTheRefractoryTimeBetweenOnsets) {
    struct Case {
        double spacingSeconds;
        std::size_t onsets;
    };
    for (const Case c : {Case{0.06, 1}, Case{0.07, 1}, Case{0.1, 2}}) {
        SCOPED_TRACE(c.spacingSeconds);
        PercussionDriver driver(48000.0);
        const HitSound click{HitKind::Click, 0.0, 0.004};
        driver.play(hitSequence(hitsOf(click, 48000.0, 2, 0.05), c.spacingSeconds, 48000.0));
        EXPECT_EQ(driver.onsets.size(), c.onsets);
        if (driver.onsets.size() == 2) {
            // 3840 samples is 80 ms at 48000 Hz, the least gap accepted between two onsets.
            EXPECT_GE(driver.onsets[1] - driver.onsets[0], 3840);
        }
    }
}

// Silence gives no onset at all. Noise and tones faded in over 300 ms may give onsets only while
// fading in.
TEST(PercussionOnsets, FindNothingInSilenceOrInSteadyNoiseAndTones) {
    for (double rate : kRates) {
        SCOPED_TRACE(rateName(rate));
        PercussionDriver quiet(rate);
        quiet.play(signals::silence(2.0, rate));
        EXPECT_TRUE(quiet.onsets.empty());
        const Signal inputs[] = {
            steady(signals::whiteNoise(2.0, rate, 0.5f, 7), rate),
            steady(signals::sine(440.0, 2.0, rate, 0.5f), rate),
            steady(signals::sine(55.0, 2.0, rate, 0.8f), rate),
            steady(signals::sawtooth(110.0, 2.0, rate, 0.5f), rate),
        };
        for (const Signal& input : inputs) {
            PercussionDriver driver(rate);
            driver.play(input);
            // Rising out of silence may count as a start; the steady part gives nothing.
            const auto steadyFrom = static_cast<std::int64_t>(0.3 * rate);
            for (std::int64_t onset : driver.onsets)
                EXPECT_LT(onset, steadyFrom) << "input " << &input - inputs;
        }
    }
}

// After a snare, 100 ms of NaN with two infinities must lower the level as silence would, keep it
// finite and add no onset.
TEST(PercussionOnsets, TreatNonFiniteSamplesAsSilence) {
    PercussionDriver driver(48000.0);
    driver.play(hitsOf(kSnare, 48000.0, 1)[0]);
    // Level while the snare still sounds, the reference the garbage must bring down.
    const float level = driver.detector->soundingNotes().level;
    ASSERT_GT(level, 0.0f);
    // 4800 samples is 100 ms at 48000 Hz.
    Signal garbage(4800, std::numeric_limits<float>::quiet_NaN());
    garbage[10] = std::numeric_limits<float>::infinity();
    garbage[20] = -std::numeric_limits<float>::infinity();
    driver.play(garbage);
    EXPECT_LT(driver.detector->soundingNotes().level, level);
    EXPECT_EQ(driver.onsets.size(), 1u);
    EXPECT_TRUE(std::isfinite(driver.detector->soundingNotes().level));
}

// Pad 3 learned from kick-like thumps, once per rate.
class PercussionNotes : public ::testing::Test {
protected:
    // Trains kPad once per rate and caches the kit in a static that outlives each test, found by
    // linear search. Each kit sits behind a unique_ptr, so a returned reference stays valid when
    // the vector grows.
    static const PercussionKit& kitAt(double rate) {
        static std::vector<std::pair<double, std::unique_ptr<PercussionKit>>> kits;
        for (const auto& [kitRate, kit] : kits)
            if (kitRate == rate)
                return *kit;
        PercussionDriver trainer(rate);
        trainer.train(kPad, kKick, 1);
        // Training must complete kPad and only kPad, or the cached kit would be wrong for every
        // test using it.
        EXPECT_EQ(trainer.completedPads, std::vector<std::int32_t>{kPad});
        kits.emplace_back(rate, std::make_unique<PercussionKit>(trainer.detector->kit));
        return *kits.back().second;
    }

    // Each test gets a fresh driver whose detector holds its own copy of the cached kit, so
    // changes made by one test do not leak into another.
    static std::unique_ptr<PercussionDriver> trainedDriver(double rate) {
        auto driver = std::make_unique<PercussionDriver>(rate);
        driver->detector->kit = kitAt(rate);
        return driver;
    }
};

// Each kick gives a note-on 32 ms ± 0.5 ms after its onset and a note-off exactly 50 ms later.
// Note ids count up from kPercussionFirstNoteId; pitch is 60, channel kPad and velocity fixed.
TEST_F(PercussionNotes, StartWhenTheCaptureCompletesAndLastFiftyMilliseconds) {
    for (double rate : kRates) {
        SCOPED_TRACE(rateName(rate));
        auto driver = trainedDriver(rate);
        driver->play(hitSequence(hitsOf(kKick, rate, 3), 0.3, rate));
        const auto ons = driver->noteOns();
        const auto offs = driver->noteOffs();
        ASSERT_EQ(ons.size(), 3u);
        ASSERT_EQ(offs.size(), 3u);
        ASSERT_EQ(driver->onsets.size(), 3u);
        // 50 ms in samples: 2205 at 44100 Hz, 2400 at 48000 Hz.
        const auto noteLength = static_cast<std::int64_t>(rate * 0.05);
        for (std::size_t i = 0; i < ons.size(); ++i) {
            const double delay = static_cast<double>(ons[i].sample - driver->onsets[i]) / rate;
            EXPECT_NEAR(delay, 0.032, 0.0005);
            EXPECT_EQ(offs[i].sample - ons[i].sample, noteLength);
            EXPECT_EQ(ons[i].event.note.noteId, kPercussionFirstNoteId + static_cast<std::int32_t>(i));
            EXPECT_EQ(offs[i].event.note, ons[i].event.note);
            EXPECT_EQ(ons[i].event.note.pitch, 60);
            EXPECT_EQ(ons[i].event.note.channel, kPad);
            EXPECT_EQ(ons[i].event.note.velocity, kFixedVelocity);
        }
    }
}

// With separate channels the pitch stays 60 whatever the shift. In single-channel mode the pitch
// is 63 plus 12 per octave, but the expected values stop at two octaves either way: shift 5 gives
// 87 = 63 + 24, and shift −3 gives 39 = 63 − 24.
TEST_F(PercussionNotes, PlaceThePadByChannelOrByPitchWithTheOctaveShift) {
    struct Case {
        bool singleChannel;
        std::int32_t shiftOctave;
        int pitch;
        int channel;
    };
    const Case cases[] = {
        {false, 0, 60, kPad}, {false, 2, 60, kPad}, {true, 0, 63, 0},
        {true, 1, 75, 0},     {true, 5, 87, 0},     {true, -3, 39, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.singleChannel) + ", shift " + std::to_string(c.shiftOctave));
        auto driver = trainedDriver(48000.0);
        driver->singleChannel = c.singleChannel;
        driver->shiftOctave = c.shiftOctave;
        driver->play(hitSequence(hitsOf(kKick, 48000.0, 1), 0.3, 48000.0));
        const auto ons = driver->noteOns();
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0].event.note.pitch, c.pitch);
        // The exact pitch must equal the integer pitch: a pad carries no pitch bend.
        EXPECT_EQ(ons[0].event.note.exactPitch, static_cast<float>(c.pitch));
        EXPECT_EQ(ons[0].event.note.channel, c.channel);
        EXPECT_EQ(ons[0].event.note.confidence, 1.0f);
    }
}

// With velocity on, a hit's velocity follows its peak level: 0.5 gives 0.5 and 0.9 gives 0.9. A
// 0.005 hit gets the floor of 0.01.
TEST_F(PercussionNotes, TakeTheVelocityFromTheHitsPeakWithAFloor) {
    struct Case {
        float level;
        float threshold;
        float velocity;
    };
    for (const Case c :
         {Case{0.5f, kDefaultThreshold, 0.5f}, Case{0.9f, kDefaultThreshold, 0.9f}, Case{0.005f, 0.0005f, 0.01f}}) {
        SCOPED_TRACE(c.level);
        auto driver = trainedDriver(48000.0);
        // Lowered for the 0.005 hit so that it still crosses the threshold and makes an onset.
        driver->threshold = c.threshold;
        driver->velocityEnabled = true;
        driver->play(hitSequence({signals::percussionHit(kKick, kHitSeconds, 48000.0, c.level, 500)}, 0.3, 48000.0));
        const auto ons = driver->noteOns();
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_NEAR(ons[0].event.note.velocity, c.velocity, 1e-6);
    }
}

// Steps until the note-on, steps one zero, then disables the pad or starts training. The note-off
// must come on the very next step, two samples after the note-on. A pad disabled beforehand still
// gives the onset but no note.
TEST_F(PercussionNotes, EndEarlyWhenThePadIsDisabledOrATrainingStarts) {
    const Signal hit = hitSequence(hitsOf(kKick, 48000.0, 1), 0.3, 48000.0);
    for (bool disable : {true, false}) {
        SCOPED_TRACE(disable ? "disabled" : "training");
        auto driver = trainedDriver(48000.0);
        std::size_t i = 0;
        // The size bound stops the loop at the end of the input if no note ever starts.
        while (driver->noteOns().empty() && i < hit.size())
            driver->step(hit[i++]);
        ASSERT_EQ(driver->noteOns().size(), 1u);
        const std::int64_t onSample = driver->noteOns()[0].sample;
        driver->step(0.0f);
        if (disable)
            driver->enabledPads = static_cast<std::uint16_t>(kPercussionLearnablePads & ~(1u << kPad));
        else
            driver->detector->startRecording(5);
        driver->step(0.0f);
        const auto offs = driver->noteOffs();
        ASSERT_EQ(offs.size(), 1u);
        EXPECT_EQ(offs[0].sample, onSample + 2);
    }

    auto disabled = trainedDriver(48000.0);
    disabled->enabledPads = static_cast<std::uint16_t>(kPercussionLearnablePads & ~(1u << kPad));
    disabled->play(hit);
    EXPECT_EQ(disabled->onsets.size(), 1u);
    EXPECT_TRUE(disabled->noteOns().empty());
}

// releaseAll emits one note-off per sounding note at the given offset and empties the slots. reset
// drops the notes without any note-off and keeps the learned kit.
TEST_F(PercussionNotes, ReleaseAllEndsTheNotesAndResetDropsThemSilently) {
    const Signal hit = hitSequence(hitsOf(kKick, 48000.0, 1), 0.3, 48000.0);
    auto driver = trainedDriver(48000.0);
    std::size_t i = 0;
    while (driver->noteOns().empty())
        driver->step(hit[i++]);
    ASSERT_EQ(driver->detector->soundingNotes().count, 1u);
    EXPECT_EQ(driver->detector->soundingNotes().slots[0], driver->noteOns()[0].event.note);

    NoteEventBatch released;
    // The offset 17 must come back unchanged in the released event.
    driver->detector->releaseAll(17, released);
    ASSERT_EQ(released.count, 1u);
    EXPECT_EQ(released.events[0].isOff, 1);
    EXPECT_EQ(released.events[0].sampleOffset, 17);
    EXPECT_EQ(released.events[0].note, driver->noteOns()[0].event.note);
    EXPECT_EQ(driver->detector->soundingNotes().count, 0u);

    auto silent = trainedDriver(48000.0);
    for (i = 0; silent->noteOns().empty();)
        silent->step(hit[i++]);
    silent->detector->reset();
    EXPECT_EQ(silent->detector->soundingNotes().count, 0u);
    silent->play(signals::silence(0.2, 48000.0));
    EXPECT_TRUE(silent->noteOffs().empty());
    // The kit survives reset: only kPad is still learned.
    EXPECT_EQ(silent->detector->kit.learnedMask, 1u << kPad);
}

} // namespace
