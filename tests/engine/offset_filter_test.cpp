#include "engine/offset_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace qvl {
namespace {

constexpr double kRate = 12000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Output {
    double mean = 0.0;            // over the last half second
    double peak = 0.0;            // of the swing about that mean
    double largestEdit = 0.0;     // largest difference between output and input
    double largestLateEdit = 0.0; // the same from 40 ms on, past a tone's onset
};

// Runs one second of tone(t) + under(t) through the filter, with the level as the engine's
// envelope follows it.
Output run(const std::function<double(double)>& tone, const std::function<double(double)>& under) {
    OffsetFilter filter;
    filter.configure(30.0, kRate);
    float level = 0.0f;
    std::vector<float> late;
    Output out;
    for (int n = 0; n < static_cast<int>(kRate); ++n) {
        const double t = n / kRate;
        const auto in = static_cast<float>(tone(t) + under(t));
        level += (std::abs(in) - level) * 0.008f;
        const float y = filter.step(in, level);
        const double edit = std::abs(y - in);
        out.largestEdit = std::max(out.largestEdit, edit);
        out.largestLateEdit = t >= 0.04 ? std::max(out.largestLateEdit, edit) : out.largestLateEdit;
        if (t >= 0.5) {
            late.push_back(y);
        }
    }
    for (const float y : late) {
        out.mean += y / static_cast<double>(late.size());
    }
    for (const float y : late) {
        out.peak = std::max(out.peak, std::abs(y - out.mean));
    }
    return out;
}

// What is no sound comes off, whatever its shape, and leaves the tone's swing, even an offset a
// quarter of the tone's level, and a rumble at 9 Hz three times its peak; a tone alone, even E2,
// passes all but untouched, so that the filter changes little of a note on nothing. A tone that
// starts abruptly at its zero crossing holds a low band of its own for its first half period,
// which the filter may touch, but not later.
TEST(OffsetFilter, TakesOffWhatIsNoSoundAndLeavesATone) {
    constexpr double kPeak = 0.02;
    const auto e2 = [](double t) { return kPeak * std::sin(kTwoPi * 82.41 * t); };
    const auto a4 = [](double t) { return kPeak * std::sin(kTwoPi * 440.0 * t); };
    const auto nothing = [](double) { return 0.0; };
    const auto faintA4 = [](double t) { return 0.25 * kPeak * std::sin(kTwoPi * 440.0 * t); };
    const auto rumble = [](double t) { return 3.0 * kPeak * std::sin(kTwoPi * 9.0 * t); };
    struct Case {
        const char* name;
        std::function<double(double)> tone;
        std::function<double(double)> under;
        double peak;      // of the tone's swing
        double tolerance; // of the swing's peak, in tone peaks
    };
    // Under a loud tone a tenth of a 9 Hz rumble may stay; under a faint one, where it would
    // rival the swing, it must come off.
    const Case cases[] = {
        {"E2 on a standing offset -1.5x", e2, [](double) { return -1.5 * kPeak; }, kPeak, 0.1},
        {"A4 on a standing offset 0.5x", a4, [](double) { return 0.5 * kPeak; }, kPeak, 0.1},
        {"A4 on a standing offset a quarter of its level", a4, [](double) { return 0.15 * kPeak; }, kPeak, 0.1},
        {"A4 on a falling ramp", a4, [](double t) { return 2.5 * kPeak * (1.0 - t); }, kPeak, 0.1},
        {"A4 on a decaying offset", a4, [](double t) { return 2.5 * kPeak * std::exp(-t / 0.2); }, kPeak, 0.1},
        {"A4 on a 9 Hz rumble 3x", a4, rumble, kPeak, 0.3},
        {"a faint A4 on the same rumble, 12x its peak", faintA4, rumble, 0.25 * kPeak, 0.15},
        {"an offset alone", nothing, [](double) { return 0.5; }, 0.0, 0.1},
    };
    for (const Case& c : cases) {
        const Output out = run(c.tone, c.under);
        EXPECT_LT(std::abs(out.mean), 0.1 * std::max(c.peak, 0.25 * kPeak)) << c.name;
        EXPECT_NEAR(out.peak, c.peak, c.tolerance * std::max(c.peak, 0.25 * kPeak)) << c.name;
    }
    const auto fadedIn = [](const std::function<double(double)>& tone) {
        return [tone](double t) { return std::min(1.0, t / 0.005) * tone(t); };
    };
    struct Alone {
        const char* name;
        std::function<double(double)> tone;
        double onsetEdit; // largest edit allowed in the first 40 ms, in peaks
    };
    const Alone alone[] = {
        {"E2 starting abruptly", e2, 0.2},
        {"A4 starting abruptly", a4, 0.05},
        {"E2 fading in over 5 ms", fadedIn(e2), 0.05},
    };
    for (const Alone& c : alone) {
        const Output out = run(c.tone, nothing);
        EXPECT_LT(out.largestLateEdit, 0.05 * kPeak) << c.name;
        EXPECT_LT(out.largestEdit, c.onsetEdit * kPeak) << c.name;
    }
}

TEST(OffsetFilter, ResetForgetsThePast) {
    OffsetFilter filter;
    filter.configure(30.0, kRate);
    for (int n = 0; n < 100; ++n) {
        filter.step(0.5f, 0.5f);
    }
    filter.reset();
    EXPECT_EQ(filter.step(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(filter.lowLevel, 0.0f);
}

} // namespace
} // namespace qvl
