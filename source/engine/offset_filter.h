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
    bend low notes' onsets. The high-pass leaves nothing of a ramp.

    A rumble keeps about a tenth of itself at 9 Hz through it, which can still rival a faint
    swing. A second section alike follows in full once the band below the gate's corner, measured
    again after the first, reaches half the level left, and not at all below a quarter: a tone's
    own low band stays far below that, so the steeper slope, whose longer ringing after a step
    would cost a plucked onset on an offset, is taken only where a rumble's remainder is left. */
struct OffsetFilter {
    /** High-pass corner at cornerHz for a signal sampled at sampleRateHz; forgets the past. */
    void configure(double cornerHz, double sampleRateHz) noexcept;
    /** x, or as far as the low band's share of level (the signal's mean magnitude) asks, x
        through the high-pass, and through the second section as far as its remainder asks.
        [audio thread] */
    float step(float x, float level) noexcept {
        const double in = x;
        const float once = gated(x, highPass.step(in), gateLowPass.step(in), lowLevel, level, kLevelCoefficient,
                                 kShareKept, kShareTaken);
        onceLevel += (std::abs(once) - onceLevel) * kRemainderCoefficient;
        const double again = secondHighPass.step(once);
        return gated(once, again, remainderLowPass.step(once), remainderLevel, onceLevel, kRemainderCoefficient,
                     kRemainderKept, kRemainderTaken);
    }
    void reset() noexcept {
        highPass.reset();
        gateLowPass.reset();
        secondHighPass.reset();
        remainderLowPass.reset();
        lowLevel = onceLevel = remainderLevel = 0.0f;
    }

    FilterSection highPass;
    FilterSection gateLowPass;
    FilterSection secondHighPass;
    FilterSection remainderLowPass;
    float lowLevel = 0.0f;       // mean magnitude of the gate's low band
    float onceLevel = 0.0f;      // mean magnitude after the first section, over longer
    float remainderLevel = 0.0f; // the same of the low band after the first section

    static constexpr double kGateCornerShare = 0.4; // of the high-pass corner

private:
    static constexpr float kLevelCoefficient = 0.008f; // as the engine's envelope
    static constexpr float kShareKept = 0.08f;
    static constexpr float kShareTaken = 0.16f;
    // A rumble's remainder passes 0 twice a period: measured over about a period of 9 Hz, its
    // level holds in between, and a tone's onset is too brief to reach it.
    static constexpr float kRemainderCoefficient = 0.001f;
    static constexpr float kRemainderKept = 0.25f;
    static constexpr float kRemainderTaken = 0.5f;

    // x, or as far as the low band's share of level asks, high.
    static float gated(float x, double high, double low, float& lowMean, float level, float coefficient, float kept,
                       float taken) noexcept {
        lowMean += (static_cast<float>(std::abs(low)) - lowMean) * coefficient;
        const float share = level > 0.0f ? lowMean / level : 0.0f;
        const float amount = std::clamp((share - kept) / (taken - kept), 0.0f, 1.0f);
        return x + amount * (static_cast<float>(high) - x);
    }
};

} // namespace qvl
