#pragma once

#include <algorithm>
#include <cmath>

namespace qvl {

/** Takes what is no sound off the decimated signal before the pitch analysis reads it: a
    standing, stepping, drifting or decaying offset and a rumble below 10 Hz. The pulse picture
    of the pitch detector crosses a fixed band around 0, and the correlation that confirms a
    period correlates an offset at every lag, so both read the signal through this filter.

    The signal goes through a second-order Butterworth high-pass in full once its low band (the
    matching low-pass) reaches half its level, and not at all below a quarter: a low note's own
    low band stays far below that, and filtering every signal would bend low notes' onsets. The
    high-pass leaves nothing of a ramp, so a string's decaying offset comes off whole. */
struct OffsetFilter {
    /** Corner at cornerHz for a signal sampled at sampleRateHz; forgets the past. */
    void configure(double cornerHz, double sampleRateHz) noexcept;
    /** x, or as far as the low band's share of level (the signal's mean magnitude) asks, x
        through the high-pass. [audio thread] */
    float step(float x, float level) noexcept {
        const double in = x;
        const double high = flushed(highGain * (in - 2.0 * in1 + in2) - a1 * high1 - a2 * high2);
        const double low = flushed(lowGain * (in + 2.0 * in1 + in2) - a1 * low1 - a2 * low2);
        in2 = in1;
        in1 = in;
        high2 = high1;
        high1 = high;
        low2 = low1;
        low1 = low;
        lowLevel += (static_cast<float>(std::abs(low)) - lowLevel) * kLevelCoefficient;
        const float share = level > 0.0f ? lowLevel / level : 0.0f;
        const float taken = std::clamp((share - kShareKept) / (kShareTaken - kShareKept), 0.0f, 1.0f);
        return x + taken * (static_cast<float>(high) - x);
    }
    void reset() noexcept {
        in1 = in2 = high1 = high2 = low1 = low2 = 0.0;
        lowLevel = 0.0f;
    }

    double highGain = 0.0, lowGain = 0.0, a1 = 0.0, a2 = 0.0;
    double in1 = 0.0, in2 = 0.0, high1 = 0.0, high2 = 0.0, low1 = 0.0, low2 = 0.0;
    float lowLevel = 0.0f; // mean magnitude of the low band

private:
    static constexpr float kLevelCoefficient = 0.008f; // as the engine's envelope
    static constexpr float kShareKept = 0.25f;
    static constexpr float kShareTaken = 0.5f;
    // No denormals in a long silence.
    static double flushed(double v) noexcept { return std::abs(v) < 1e-30 ? 0.0 : v; }
};

} // namespace qvl
