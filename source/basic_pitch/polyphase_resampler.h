#pragma once

#include <cstdint>
#include <optional>

namespace qvl::basic_pitch {

/** Converts the host rate down to the model's 22,050 Hz with a windowed-sinc filter of
    64 taps in 512 precomputed phases (cut-off 0.45 x 22,050 Hz, Hann-like window).

    Output k is the input interpolated at position k x ratio - 32: the filter delays by
    32 input samples. Input before the first sample or a reset counts as silence.
    push() and reset() allocate nothing; the table is part of the object. */
class PolyphaseResampler {
public:
    static constexpr int kPhases = 512;
    static constexpr int kTaps = 64;         // input offsets -31 .. 32
    static constexpr int kDelaySamples = 32; // input samples
    static constexpr int kHistorySamples = 128;

    /** Builds the table for sampleRate (Hz, at least 22,050). */
    explicit PolyphaseResampler(double sampleRate);

    /** Takes one input sample; returns the output sample it completes, if any (at most one). */
    std::optional<float> push(float x) noexcept;

    /** Forgets all input: history zeros, position and count 0. */
    void reset() noexcept;

    double ratio() const noexcept { return ratio_; }

private:
    float coefficients[kPhases][kTaps];
    float history[kHistorySamples] = {};
    double ratio_;          // input samples per output sample
    double position = 0.0;  // input position of the next output, before the delay
    std::int64_t count = 0; // input samples pushed
};

} // namespace qvl::basic_pitch
