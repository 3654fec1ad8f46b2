#pragma once

namespace qvl {

/** One-pole, one-zero high-pass that takes a standing or slowly drifting offset off the
    decimated signal. The pulse picture of the pitch detector crosses a fixed band around 0,
    so an offset of the size of a tone's swing (a string model whose loop passes its fill's
    mean keeps one for as long as it rings) would stop its pulses from closing, or from
    opening, long before the tone fades. */
struct OffsetBlocker {
    /** Corner at cornerHz for a signal sampled at sampleRateHz. */
    void configure(float cornerHz, float sampleRateHz) noexcept;
    float step(float x) noexcept {
        output = x - input + pole * output;
        input = x;
        return output;
    }
    void reset() noexcept { input = output = 0.0f; }

    float pole = 0.0f;
    float input = 0.0f;
    float output = 0.0f;
};

} // namespace qvl
