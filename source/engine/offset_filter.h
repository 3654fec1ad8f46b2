#pragma once

#include <algorithm>
#include <cmath>

namespace qvl {

/** One second-order section in direct form I, in double precision. */
struct FilterSection {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    /** A second-order Butterworth high-pass or low-pass at cornerHz. */
    static FilterSection butterworth(double cornerHz, double sampleRateHz, bool highPass) noexcept;

    double step(double x) noexcept {
        const double y = flushed(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0; }

private:
    // No denormals in a long silence.
    static double flushed(double v) noexcept { return std::abs(v) < 1e-30 ? 0.0 : v; }
};

/** Takes what is no sound off the decimated signal before the pitch analysis reads it: a
    standing, stepping, drifting or decaying offset and a rumble below 10 Hz. The pulse picture
    of the pitch detector crosses a fixed band around 0, and the correlation that confirms a
    period correlates an offset at every lag, so both read the signal through this filter.

    The signal goes through a second-order Butterworth high-pass in full once what lies below
    the gate's corner (a low-pass at 0.4 of the high-pass corner) reaches 16 % of its level, and
    not at all below 8 %. A tone keeps far less there than below the high-pass corner (E2 about
    2 % against 14 %), so an offset a fifth of the swing comes off whole, as a string's decaying
    offset late in its ring is, while a tone alone passes untouched; filtering every signal would
    bend low notes' onsets. The high-pass leaves nothing of a ramp. */
struct OffsetFilter {
    /** High-pass corner at cornerHz for a signal sampled at sampleRateHz; forgets the past. */
    void configure(double cornerHz, double sampleRateHz) noexcept;
    /** x, or as far as the low band's share of level (the signal's mean magnitude) asks, x
        through the high-pass. [audio thread] */
    float step(float x, float level) noexcept {
        const double in = x;
        const double high = highPass.step(in);
        const double low = gateLowPass.step(in);
        lowLevel += (static_cast<float>(std::abs(low)) - lowLevel) * kLevelCoefficient;
        const float share = level > 0.0f ? lowLevel / level : 0.0f;
        const float taken = std::clamp((share - kShareKept) / (kShareTaken - kShareKept), 0.0f, 1.0f);
        return x + taken * (static_cast<float>(high) - x);
    }
    void reset() noexcept {
        highPass.reset();
        gateLowPass.reset();
        lowLevel = 0.0f;
    }

    FilterSection highPass;
    FilterSection gateLowPass;
    float lowLevel = 0.0f; // mean magnitude of the gate's low band

    static constexpr double kGateCornerShare = 0.4; // of the high-pass corner

private:
    static constexpr float kLevelCoefficient = 0.008f; // as the engine's envelope
    static constexpr float kShareKept = 0.08f;
    static constexpr float kShareTaken = 0.16f;
};

} // namespace qvl
