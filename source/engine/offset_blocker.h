#pragma once

#include <algorithm>
#include <cmath>

namespace qvl {

/** Takes a standing or slowly drifting offset off the decimated signal where it rivals the
    signal's level. The pulse picture of the pitch detector crosses a fixed band around 0, so an
    offset of the size of a tone's swing (a string model whose loop passes its fill's mean keeps
    one for as long as it rings) would stop its pulses from closing, or from opening, long before
    the tone fades. The offset is the signal through a one-pole low-pass; it is taken off in full
    once it reaches the level and not at all below half of it, because the low-pass also follows
    the first periods of any tone a little, and taking that off would bend a low note's onset. */
struct OffsetBlocker {
    /** Corner of the low-pass at cornerHz for a signal sampled at sampleRateHz. */
    void configure(float cornerHz, float sampleRateHz) noexcept;
    /** x without as much of its offset as its share of level (the signal's mean magnitude) asks. */
    float step(float x, float level) noexcept {
        offset += (x - offset) * coefficient;
        const float share = level > 0.0f ? std::abs(offset) / level : 0.0f;
        return x - std::clamp(2.0f * share - 1.0f, 0.0f, 1.0f) * offset;
    }
    void reset() noexcept { offset = 0.0f; }

    float coefficient = 0.0f;
    float offset = 0.0f;
};

} // namespace qvl
