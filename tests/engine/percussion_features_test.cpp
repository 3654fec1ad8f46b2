// The 24 features of a capture against a plain double-precision DFT, the validity rule, and
// the nearest-neighbour decision with its closeness and margin limits.

#include "engine/percussion_detector.h"
#include "tools/signals/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

namespace {

using namespace qvl;

using Capture = std::array<float, kPercussionClassifySamples>;

std::unique_ptr<PercussionDetector> preparedDetector() {
    auto detector = std::make_unique<PercussionDetector>();
    detector->prepare(48000.0);
    return detector;
}

// The band of each bin as the published table lists it: first bin of bands 0 to 19.
int bandOfBinFromTable(int bin) {
    // Band b covers bins kFirstBin[b] to kFirstBin[b + 1] - 1, and band 19 covers every bin from
    // 224 up; for example, bin 10 passes 4 and 7 but not 11, so it lands in band 2.
    static constexpr int kFirstBin[] = {0,  4,  7,  11, 15,  20,  26,  32,  39,  48,
                                        57, 68, 80, 93, 109, 126, 146, 169, 194, 224};
    int band = 0;
    // This is a linear scan that stops at band 19, so bins beyond the last listed start still get
    // a valid band.
    while (band + 1 < 20 && bin >= kFirstBin[band + 1])
        ++band;
    return band;
}

// Features computed independently: a direct DFT in double precision.
std::array<double, kPercussionFeatures> referenceFeatures(const Capture& capture) {
    std::array<double, kPercussionFeatures> features{};
    constexpr int n = static_cast<int>(kPercussionClassifySamples);
    // The DC bin 0 is skipped while the bin at n / 2 is included, so the reference sums the same
    // bins the detector is expected to sum.
    for (int k = 1; k <= n / 2; ++k) {
        double re = 0.0;
        double im = 0.0;
        for (int i = 0; i < n; ++i) {
            // The window cos term falls from 1 at i = 0 to -1 at i = 511, so the weight goes from
            // 1 to 0 and favours the start of the capture, where a hit begins.
            const double windowed =
                (0.5 + 0.5 * std::cos(std::numbers::pi * i / 511.0)) * capture[static_cast<std::size_t>(i)];
            re += windowed * std::cos(2.0 * std::numbers::pi * k * i / n);
            im -= windowed * std::sin(2.0 * std::numbers::pi * k * i / n);
        }
        // Each bin adds its power, the squared magnitude, to its band; the square root is taken
        // only after normalising.
        features[static_cast<std::size_t>(bandOfBinFromTable(k))] += re * re + im * im;
    }
    // Values 20 to 23 take the unwindowed energy of consecutive 128-sample quarters of the
    // capture.
    for (int i = 0; i < n; ++i)
        features[20 + static_cast<std::size_t>(i / 128)] +=
            double{capture[static_cast<std::size_t>(i)]} * capture[static_cast<std::size_t>(i)];
    // The tiny floor keeps the division finite: for silence every value becomes sqrt(0 / 1e-20) =
    // 0 instead of NaN.
    double bandTotal = 1e-20;
    for (int b = 0; b < 20; ++b)
        bandTotal += features[static_cast<std::size_t>(b)];
    double energyTotal = 1e-20;
    for (int q = 20; q < 24; ++q)
        energyTotal += features[static_cast<std::size_t>(q)];
    // After this the squared band values sum to 1 and the squared quarter values to 0.25 (0.5
    // squared), which gives the 1.25 total checked by the tests.
    for (int b = 0; b < 20; ++b)
        features[static_cast<std::size_t>(b)] = std::sqrt(features[static_cast<std::size_t>(b)] / bandTotal);
    for (int q = 20; q < 24; ++q)
        features[static_cast<std::size_t>(q)] = 0.5 * std::sqrt(features[static_cast<std::size_t>(q)] / energyTotal);
    return features;
}

// A shorter signal is zero-padded and a longer one is cut to the capture length.
Capture captureOf(const signals::Signal& signal) {
    Capture capture{};
    std::copy_n(signal.begin(), std::min(signal.size(), capture.size()), capture.begin());
    return capture;
}

float sumOfSquares(const PercussionFeatures& features) {
    float sum = 0.0f;
    for (float value : features)
        sum += value * value;
    return sum;
}

// Each capture is checked value by value against the double-precision reference within 2e-5, which
// allows for the detector's own rounding.
TEST(PercussionFeatures, MatchADirectTransformInDoublePrecision) {
    Capture impulse{};
    impulse[5] = 0.7f;
    Capture twoTones{};
    // Both tones are mixed at a 16 kHz step; only the bins they fall in matter here, not the
    // sample rate.
    for (std::size_t i = 0; i < twoTones.size(); ++i)
        twoTones[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 16000.0) +
                                         0.2 * std::sin(2.0 * std::numbers::pi * 5000.0 * i / 16000.0 + 1.0));
    const struct {
        const char* name;
        Capture capture;
    } captures[] = {
        {"noise burst",
         captureOf(signals::percussionHit({signals::HitKind::NoiseBurst, 0.0, 0.01}, 0.05, 16000.0, 0.8f, 3))},
        {"thump", captureOf(signals::percussionHit({signals::HitKind::Thump, 90.0, 0.02}, 0.05, 16000.0, 0.5f, 4))},
        {"click", captureOf(signals::percussionHit({signals::HitKind::Click, 0.0, 0.003}, 0.05, 16000.0, 0.3f, 5))},
        {"two tones", twoTones},
        {"impulse", impulse},
    };
    auto detector = preparedDetector();
    for (const auto& [name, capture] : captures) {
        SCOPED_TRACE(name);
        const PercussionFeatures features = detector->extractFeatures(capture);
        const auto reference = referenceFeatures(capture);
        for (std::size_t j = 0; j < kPercussionFeatures; ++j)
            EXPECT_NEAR(features[j], reference[j], 2e-5) << "value " << j;
        // The 1.25 is 1 from the bands plus 0.25 from the quarters, whatever the capture.
        EXPECT_NEAR(sumOfSquares(features), 1.25f, 1e-5f);
        EXPECT_TRUE(isValidFeatureVector(features));
    }
}

TEST(PercussionFeatures, AnImpulseInTheFirstQuarterSpreadsOverEveryBand) {
    Capture impulse{};
    impulse[5] = 0.7f;
    const PercussionFeatures features = preparedDetector()->extractFeatures(impulse);
    // All the energy sits in the first quarter, so its value is 0.5 * sqrt(1) and the other
    // quarters are exactly zero.
    EXPECT_FLOAT_EQ(features[20], 0.5f);
    EXPECT_EQ(features[21], 0.0f);
    EXPECT_EQ(features[22], 0.0f);
    EXPECT_EQ(features[23], 0.0f);
    // A single impulse has a flat magnitude spectrum, so the windowed transform leaves power in
    // every band.
    for (std::size_t band = 0; band < 20; ++band)
        EXPECT_GT(features[band], 0.0f) << band;
}

TEST(PercussionFeatures, RefuseSilenceAndCapturesWithoutAWholeShape) {
    const Capture silence{};
    // The normalisation floor makes silence come out as all zeros, which the validity check must
    // then reject.
    const PercussionFeatures zeros = preparedDetector()->extractFeatures(silence);
    for (float value : zeros)
        EXPECT_EQ(value, 0.0f);

    // The sums of squares are 1 for bands only, 0.25 for quarters only and 1.25 for whole; 1.19
    // and 1.31 bracket 1.25 from either side.
    PercussionFeatures bandsOnly{};
    bandsOnly[7] = 1.0f;
    PercussionFeatures quartersOnly{};
    quartersOnly[21] = 0.5f;
    PercussionFeatures whole = bandsOnly;
    whole[21] = 0.5f;
    PercussionFeatures notFinite = whole;
    notFinite[3] = std::numeric_limits<float>::quiet_NaN();
    PercussionFeatures justBelow{};
    justBelow[0] = std::sqrt(1.19f);
    PercussionFeatures justAbove{};
    justAbove[0] = std::sqrt(1.31f);
    const struct {
        const char* name;
        PercussionFeatures features;
        bool valid;
    } cases[] = {
        {"silence", zeros, false},  {"bands only", bandsOnly, false}, {"quarters only", quartersOnly, false},
        {"whole", whole, true},     {"not finite", notFinite, false}, {"1.19", justBelow, false},
        {"1.31", justAbove, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidFeatureVector(c.features), c.valid);
    }
}

// A kit whose pads hold the given examples: for each pad, 12 vectors each with one value set.
struct KitBuilder {
    PercussionKit kit;

    // Every example of pad: value 0 = base, value 1 = offsets[e] (so the distance of a hit
    // (base, 0, ...) to example e is offsets[e]^2).
    KitBuilder& pad(int pad, float base, std::initializer_list<float> offsets) {
        // Setting the pad's learned bit is what makes classify consider its examples.
        kit.learnedMask = static_cast<std::uint16_t>(kit.learnedMask | (1u << pad));
        std::size_t e = 0;
        for (float offset : offsets) {
            kit.features[pad][e][0] = base;
            kit.features[pad][e][1] = offset;
            ++e;
        }
        // The unused examples sit 5 away in value 0, a squared distance of 25, so they never rank
        // among the nearest.
        for (; e < kPercussionExamples; ++e)
            kit.features[pad][e][0] = base + 5.0f; // far away
        return *this;
    }
};

PercussionFeatures hitAt(float base) {
    PercussionFeatures features{};
    features[0] = base;
    return features;
}

TEST(PercussionClassification, TakesTheNearestThreeExamplesWithClosenessAndMarginLimits) {
    struct Case {
        const char* name;
        KitBuilder kit;
        PercussionFeatures hit;
        std::uint16_t candidates;
        std::int32_t pad;
    };
    const Case cases[] = {
        {"identical to one example", KitBuilder{}.pad(4, 0.0f, {0.0f, 0.3f, 0.5f}), hitAt(0.0f), 0xFFE, 4},
        {"the three nearest decide, not the rest",
         KitBuilder{}.pad(4, 0.0f, {0.2f, 0.2f, 0.2f}).pad(6, 0.0f, {0.0f, 0.9f, 0.0f, 0.9f, 0.0f}), hitAt(0.0f), 0xFFE,
         6},
        {"one pad: only closeness", KitBuilder{}.pad(2, 0.0f, {0.7f, 0.7f, 0.7f}), hitAt(0.0f), 0xFFE, -1},
        {"no candidates", KitBuilder{}.pad(4, 0.0f, {0.0f, 0.0f, 0.0f}), hitAt(0.0f), 0, -1},
        {"not a candidate", KitBuilder{}.pad(4, 0.0f, {0.0f, 0.0f, 0.0f}), hitAt(0.0f), 0xFEE, -1},
        {"equal pads: no margin", KitBuilder{}.pad(3, 0.0f, {0.1f, 0.1f, 0.1f}).pad(5, 0.0f, {0.1f, 0.1f, 0.1f}),
         hitAt(0.0f), 0xFFE, -1},
        {"pad 0 is never learned", KitBuilder{}.pad(0, 0.0f, {0.0f, 0.0f, 0.0f}), hitAt(0.0f), 0xFFE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto detector = preparedDetector();
        detector->kit = c.kit.kit;
        EXPECT_EQ(detector->classify(c.hit, c.candidates), c.pad);
    }
}

// The mean of three equal distances x^2 as the classifier computes it, in 32-bit float.
float meanOfThree(float x) {
    const float d = x * x;
    return (d + d + d) / 3.0f;
}

// The largest x whose mean stays within limit, found by stepping through the floats.
float largestWithin(float limit, float start) {
    // The first loop walks down until the mean is within the limit; the second walks up while the
    // next float still is, leaving the largest such x.
    float x = start;
    while (meanOfThree(x) > limit)
        x = std::nextafter(x, 0.0f);
    while (meanOfThree(std::nextafter(x, 1.0f)) <= limit)
        x = std::nextafter(x, 1.0f);
    return x;
}

TEST(PercussionClassification, ComparesBothLimitsInclusivelyIn32BitFloat) {
    // The square root is only a starting point; rounding in meanOfThree decides the exact float.
    const float atDistanceLimit = largestWithin(kPercussionAcceptDistance, std::sqrt(kPercussionAcceptDistance));
    const float beyondDistanceLimit = std::nextafter(atDistanceLimit, 1.0f);
    // Both 0.5 * 0.5 and 0.75 / 3 are exact, so the best mean is exactly 0.25.
    const float bestX = 0.5f; // mean 0.25, exact
    const float atMargin = largestWithin(meanOfThree(bestX) + kPercussionMinMargin, 0.52f);
    // From the float whose mean stays within best + margin, this walks up to the first x whose
    // difference, computed by subtraction, reaches the margin, since the two roundings can
    // disagree.
    float marginX = atMargin;
    while (meanOfThree(marginX) - meanOfThree(bestX) < kPercussionMinMargin)
        marginX = std::nextafter(marginX, 1.0f);
    // One float below reaches no margin, as the assertion confirms before any case relies on it.
    const float belowMarginX = std::nextafter(marginX, 0.0f);
    ASSERT_LT(meanOfThree(belowMarginX) - meanOfThree(bestX), kPercussionMinMargin);

    const struct {
        const char* name;
        KitBuilder kit;
        std::int32_t pad;
    } cases[] = {
        {"mean at the limit", KitBuilder{}.pad(7, 0.0f, {atDistanceLimit, atDistanceLimit, atDistanceLimit}), 7},
        {"mean beyond it", KitBuilder{}.pad(7, 0.0f, {beyondDistanceLimit, beyondDistanceLimit, beyondDistanceLimit}),
         -1},
        {"margin reached", KitBuilder{}.pad(2, 0.0f, {bestX, bestX, bestX}).pad(9, 0.0f, {marginX, marginX, marginX}),
         2},
        {"margin missed",
         KitBuilder{}.pad(2, 0.0f, {bestX, bestX, bestX}).pad(9, 0.0f, {belowMarginX, belowMarginX, belowMarginX}), -1},
        {"margin missed, better pad higher",
         KitBuilder{}.pad(9, 0.0f, {bestX, bestX, bestX}).pad(2, 0.0f, {belowMarginX, belowMarginX, belowMarginX}), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto detector = preparedDetector();
        detector->kit = c.kit.kit;
        EXPECT_EQ(detector->classify(hitAt(0.0f), kPercussionLearnablePads), c.pad);
    }
}

} // namespace
