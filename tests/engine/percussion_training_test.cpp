// Training pads from twelve takes, recognising them later, forgetting them, and playing
// their preview recordings.

#include "tests/engine/percussion_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace qvl;
using namespace qvl::testing;

// Largest absolute sample, or 0 for an empty range.
float peakOf(const float* samples, std::size_t count) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// Twelve kicks, all at 0.3 except the ninth at 0.8. Pad 5 completes after exactly twelve onsets
// with no note events. The stored preview's peak must come from the ninth take, and untouched pad
// 4 keeps a silent preview.
TEST(PercussionTraining, LearnsAPadFromTwelveTakesAndKeepsTheLoudestAsItsPreview) {
    PercussionDriver driver(48000.0);
    std::vector<Signal> takes;
    for (std::uint32_t i = 0; i < 12; ++i)
        takes.push_back(signals::percussionHit(kKick, kHitSeconds, 48000.0, i == 8 ? 0.8f : 0.3f, i));
    driver.detector->startRecording(5);
    EXPECT_TRUE(driver.detector->armed) << "silent input arms at once";
    const Signal input = hitSequence(takes, kTakeSpacingSeconds, 48000.0);
    for (std::size_t i = 0; i < input.size(); ++i) {
        driver.step(input[i]);
        EXPECT_TRUE(driver.events.empty()) << "no notes while training";
        // Stops once the pad completes, so no input after the twelfth take is fed.
        if (!driver.completedPads.empty())
            break;
    }
    EXPECT_EQ(driver.completedPads, std::vector<std::int32_t>{5});
    EXPECT_EQ(driver.onsets.size(), 12u);
    const PercussionDetector& detector = *driver.detector;
    EXPECT_EQ(detector.kit.learnedMask, 1u << 5);
    EXPECT_EQ(detector.recordingPad, -1);
    EXPECT_EQ(detector.examplesRecorded, 12);
    for (const auto& example : detector.kit.features[5]) {
        PercussionFeatures features;
        // Each stored example is copied into a PercussionFeatures so isValidFeatureVector can
        // check it.
        std::copy(std::begin(example), std::end(example), features.begin());
        EXPECT_TRUE(isValidFeatureVector(features));
    }
    const float previewPeak = peakOf(detector.kit.previews[5], kPercussionPreviewSamples);
    // Above 0.6 rules out every 0.3 take.
    EXPECT_GT(previewPeak, 0.6f) << "the ninth take is the loudest";
    EXPECT_LE(previewPeak, 0.8f);
    EXPECT_EQ(peakOf(detector.kit.previews[4], kPercussionPreviewSamples), 0.0f);
}

// Recording started over noise stays unarmed, and noise during that time gives no onsets. After
// the input goes silent, arming comes ceil(rate × 0.05) samples after the level first drops below
// the threshold: 2205 samples at 44100 Hz and 2400 at 48000 Hz.
TEST(PercussionTraining, WaitsForFiftyMillisecondsOfQuietBeforeEachTake) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        PercussionDriver driver(rate);
        driver.play(signals::whiteNoise(0.2, rate, 0.1f, 3));
        driver.detector->startRecording(2);
        EXPECT_FALSE(driver.detector->armed);
        driver.onsets.clear();
        driver.play(signals::whiteNoise(0.2, rate, 0.1f, 4));
        EXPECT_TRUE(driver.onsets.empty());
        std::int64_t quietSince = -1;
        while (!driver.detector->armed) {
            driver.step(0.0f);
            if (quietSince < 0 && driver.detector->soundingNotes().level < driver.threshold)
                quietSince = driver.position - 1;
        }
        EXPECT_EQ(driver.position - quietSince, static_cast<std::int64_t>(std::ceil(rate * 0.05)));
    }
}

// The threshold is raised to 0.9 right after a 0.2 take's onset, so the take never reaches it and
// is not counted. Replaying the same take at the default threshold counts it.
TEST(PercussionTraining, DiscardsATakeThatARaisedThresholdMakesTooWeak) {
    PercussionDriver driver(48000.0);
    driver.detector->startRecording(2);
    const Signal hit = hitSequence({signals::percussionHit(kKick, kHitSeconds, 48000.0, 0.2f, 1)}, 0.45, 48000.0);
    std::size_t i = 0;
    while (driver.onsets.empty())
        driver.step(hit[i++]);
    driver.threshold = 0.9f; // raised during the capture: the take never reached it
    for (; i < hit.size(); ++i)
        driver.step(hit[i]);
    EXPECT_EQ(driver.detector->examplesRecorded, 0);
    driver.threshold = kDefaultThreshold;
    driver.play(hit);
    EXPECT_EQ(driver.detector->examplesRecorded, 1);
}

// Pad 5 is trained on snares and the kit saved. Seven kick takes are then recorded and cancelled:
// the counters reset and the kit stays byte-identical. A full retraining then completes pad 5 a
// second time and changes its features.
TEST(PercussionTraining, CancellingOrRetrainingLeavesTheKitAloneUntilATrainingCompletes) {
    PercussionDriver driver(48000.0);
    driver.train(5, kSnare, 10);
    const PercussionKit learned = driver.detector->kit;

    driver.detector->startRecording(5);
    driver.play(trainingTakes(kKick, 48000.0, 40, 0.1, 7));
    EXPECT_EQ(driver.detector->examplesRecorded, 7);
    driver.detector->cancelRecording();
    EXPECT_EQ(driver.detector->examplesRecorded, 0);
    EXPECT_EQ(driver.detector->recordingPad, -1);
    // The whole kit is compared byte by byte, previews and mask included.
    EXPECT_EQ(std::memcmp(&driver.detector->kit, &learned, sizeof learned), 0);

    driver.train(5, kKick, 60);
    EXPECT_EQ(driver.completedPads, (std::vector<std::int32_t>{5, 5}));
    EXPECT_NE(std::memcmp(driver.detector->kit.features[5], learned.features[5], sizeof learned.features[5]), 0);
}

TEST(PercussionTraining, IgnoresPadsThatCannotBeLearned) {
    // Pads 0, 12 and −1 are each refused by both startRecording and startPreview, leaving −1, the
    // no-pad value.
    for (std::int32_t pad : {0, 12, -1}) {
        SCOPED_TRACE(pad);
        PercussionDriver driver(48000.0);
        driver.detector->startRecording(pad);
        EXPECT_EQ(driver.detector->recordingPad, -1);
        driver.detector->startPreview(pad);
        EXPECT_EQ(driver.detector->previewPad, -1);
    }
}

// Three pads taught from three sounds, each from twelve takes of its own.
class PercussionKitOfThree : public ::testing::Test {
protected:
    // Trains pads 1, 2 and 7 once for the whole suite on three different sounds; every test starts
    // from a copy of this kit.
    static void SetUpTestSuite() {
        PercussionDriver trainer(48000.0);
        trainer.train(1, kKick, 1000);
        trainer.train(2, kSnare, 2000);
        trainer.train(7, kBlock, 3000);
        ASSERT_EQ(trainer.completedPads, (std::vector<std::int32_t>{1, 2, 7}));
        kit = std::make_unique<PercussionKit>(trainer.detector->kit);
    }
    // Frees the shared kit after the last test of the suite.
    static void TearDownTestSuite() { kit.reset(); }

    static std::unique_ptr<PercussionDriver> trainedDriver() {
        auto driver = std::make_unique<PercussionDriver>(48000.0);
        driver->detector->kit = *kit;
        return driver;
    }

    // Static inline, so it is shared by every test in the suite without a separate definition.
    static inline std::unique_ptr<PercussionKit> kit;
};

// Twenty-four hits of new seeds and varied levels must each give a note on the pad its sound was
// taught to, in order.
TEST_F(PercussionKitOfThree, PutsEveryNewHitOnItsOwnPad) {
    const struct {
        HitSound sound;
        std::int32_t pad;
    } sounds[] = {{kKick, 1}, {kSnare, 2}, {kBlock, 7}};
    std::vector<Signal> hits;
    std::vector<std::int32_t> expected;
    for (std::uint32_t i = 0; i < 24; ++i) {
        // (i·7 + i/3) mod 3 mixes the order: i = 0 to 5 gives kick, snare, block, snare, block,
        // kick.
        const auto& [sound, pad] = sounds[(i * 7 + i / 3) % 3];
        // Levels cycle from 0.2 up to 0.47 at i mod 10 = 9.
        hits.push_back(signals::percussionHit(sound, kHitSeconds, 48000.0, 0.2f + 0.03f * static_cast<float>(i % 10),
                                              9000 + i, 0.1));
        expected.push_back(pad);
    }
    auto driver = trainedDriver();
    driver->play(hitSequence(hits, 0.3, 48000.0));
    std::vector<std::int32_t> pads;
    for (const auto& on : driver->noteOns())
        pads.push_back(on.event.note.channel);
    EXPECT_EQ(pads, expected);
}

// High thumps at 2500 and 4000 Hz still give all four onsets, but no pad matches them, so no note
// starts.
TEST_F(PercussionKitOfThree, GivesNoNoteForASoundUnlikeEveryPad) {
    const HitSound unlike[] = {{HitKind::Thump, 2500.0, 0.03}, {HitKind::Thump, 4000.0, 0.05}};
    for (const HitSound& sound : unlike) {
        SCOPED_TRACE(sound.pitchHz);
        std::vector<Signal> hits;
        for (std::uint32_t i = 0; i < 4; ++i)
            hits.push_back(signals::percussionHit(sound, kHitSeconds, 48000.0, 0.5f, 70 + i, 0.1));
        auto driver = trainedDriver();
        driver->play(hitSequence(hits, 0.3, 48000.0));
        EXPECT_EQ(driver->onsets.size(), 4u);
        EXPECT_TRUE(driver->noteOns().empty());
    }
}

// Forgetting pad 2 stops its preview, so later samples are 0. It clears pad 2's mask bit, features
// and preview and leaves pads 1 and 7 byte-identical. A later snare must not land on pad 2, and
// forgetting the pad being recorded cancels the recording.
TEST_F(PercussionKitOfThree, ForgettingAPadClearsItAndStopsItsPreview) {
    auto driver = trainedDriver();
    driver->detector->startPreview(2);
    ASSERT_EQ(driver->detector->previewPad, 2);
    driver->detector->nextPreviewSample();
    driver->detector->forgetPad(2);
    EXPECT_EQ(driver->detector->previewPad, -1);
    EXPECT_EQ(driver->detector->nextPreviewSample(), 0.0f);
    EXPECT_EQ(driver->detector->kit.learnedMask, (1u << 1) | (1u << 7));
    PercussionKit expected = *kit;
    expected.learnedMask = driver->detector->kit.learnedMask;
    // Zeroes pad 2's examples as one flat run of kPercussionExamples × kPercussionFeatures floats.
    std::fill(&expected.features[2][0][0], &expected.features[2][0][0] + kPercussionExamples * kPercussionFeatures,
              0.0f);
    std::fill(std::begin(expected.previews[2]), std::end(expected.previews[2]), 0.0f);
    EXPECT_EQ(std::memcmp(&driver->detector->kit, &expected, sizeof expected), 0);

    driver->play(hitSequence({signals::percussionHit(kSnare, kHitSeconds, 48000.0, 0.5f, 77, 0.1)}, 0.3, 48000.0));
    for (const auto& on : driver->noteOns())
        EXPECT_NE(on.event.note.channel, 2);

    driver->detector->startRecording(7);
    driver->detector->forgetPad(7);
    EXPECT_EQ(driver->detector->recordingPad, -1);
    EXPECT_EQ(driver->detector->examplesRecorded, 0);
}

TEST(PercussionPreview, PlaysAtItsRecordedSpeedAndFadesOutAtTheEnd) {
    struct Case {
        double rate;
        int outputSamples;
    };
    // Output length for each rate of a full preview played until previewPad falls back to −1.
    for (const Case c : {Case{44100.0, 5645}, Case{48000.0, 6145}, Case{88200.0, 11290}, Case{96000.0, 12288}}) {
        SCOPED_TRACE(c.rate);
        PercussionDriver driver(c.rate);
        PercussionKit& kit = driver.detector->kit;
        kit.learnedMask = 1u << 4;
        for (std::size_t i = 0; i < kPercussionPreviewSamples; ++i)
            kit.previews[4][i] = static_cast<float>(i % 2); // 0, 1, 0, 1: shows the interpolation
        driver.detector->startPreview(4);
        std::vector<float> out;
        while (driver.detector->previewPad >= 0)
            out.push_back(driver.detector->nextPreviewSample());
        EXPECT_EQ(static_cast<int>(out.size()), c.outputSamples);
        // Once the preview has ended, further samples are 0.
        EXPECT_EQ(driver.detector->nextPreviewSample(), 0.0f);
        if (c.rate == 48000.0) {
            // A third of a preview sample per output sample: 0, 1/3, 2/3, 1, 2/3, 1/3, 0, ...
            EXPECT_FLOAT_EQ(out[1], 1.0f / 3.0f);
            EXPECT_FLOAT_EQ(out[4], 2.0f / 3.0f);
            // Index 5901 reads preview position 1967, an odd position, so the value is 1 at full
            // gain.
            EXPECT_FLOAT_EQ(out[3 * 1967], 1.0f) << "full gain up to position 1968";
            // Position 2007 holds 1, so the output equals the gain: 41/80 = (80 − 39)/80,
            // consistent with a linear fade over 80 positions from 1968.
            EXPECT_NEAR(out[3 * 2007], 41.0f / 80.0f, 1e-6) << "half way through the fade";
            EXPECT_LT(out.back(), 0.01f);
        }
    }
}

// An unlearned pad previews silence and a learned one its stored samples. Starting a recording
// stops the preview and blocks new ones.
TEST(PercussionPreview, PlaysNothingForAnUnlearnedPadOrDuringATraining) {
    PercussionDriver driver(48000.0);
    driver.detector->kit.learnedMask = 1u << 4;
    std::fill(std::begin(driver.detector->kit.previews[4]), std::end(driver.detector->kit.previews[4]), 0.5f);
    driver.detector->startPreview(3);
    EXPECT_EQ(driver.detector->nextPreviewSample(), 0.0f);
    driver.detector->startPreview(4);
    // The first output is the first stored sample exactly, with no interpolation yet.
    EXPECT_EQ(driver.detector->nextPreviewSample(), 0.5f);
    driver.detector->startRecording(6);
    EXPECT_EQ(driver.detector->previewPad, -1);
    driver.detector->startPreview(4);
    EXPECT_EQ(driver.detector->nextPreviewSample(), 0.0f);
}

} // namespace
