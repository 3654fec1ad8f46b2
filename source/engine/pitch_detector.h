#pragma once

#include <cstdint>

#include "engine/period_detector.h"

namespace qvl {

/** Median of the newest value and the two before it. */
struct ThreePointMedian {
    /** Adds v and returns the median of v and the two values before it. */
    float push(float v) noexcept;

    float median = 0.0f;
    float newest = 0.0f;
    float older = 0.0f;
};

/** Fundamental frequency of a monophonic signal, one sample at a time.

    A bitstream autocorrelation period detector (PeriodDetector) with a pitch stage on
    top: it locks only on clearly periodic windows (periodicity 0.9 or more), folds
    octave and harmonic jumps into the current frequency within 1/32 of it, smooths with
    a median of three and, when a jump is doubtful, consults an early period prediction
    from the most recent pair of similar pulses. The lock and both medians drop when a window
    ends without sound, so the next note is not measured against the last one; otherwise the owner sets
    `frequency` to 0 to release it.

    The engine builds it with 80.40688 Hz .. 1348.5103 Hz at the decimated rate and
    -40 dB of hysteresis. All storage is allocated in the constructor. */
struct PitchDetector {
    /** Throws std::runtime_error when lowestHz >= highestHz. */
    PitchDetector(double lowestHz, double highestHz, float sampleRateHz, double hysteresisDb);

    /** Feeds one sample; true on the sample that completed a window, after which
        `frequency`, period() and periodicity() hold that window's results.
        [audio thread] no allocation. */
    bool step(float s) noexcept;

    /** Period of the last completed window in samples, -1 when none. */
    float period() const noexcept { return periodDetector.period; }
    /** Periodicity of the last completed window, 0 to 1. */
    float periodicity() const noexcept { return periodDetector.periodicity; }

    /** Locks on f as on a clearly periodic window: f joins the median and is taken as it is. */
    void lockOn(float f) noexcept;
    /** Moves the current frequency towards an incoming estimate, folding harmonics. */
    void correctOctave(float incoming) noexcept;

    PeriodDetector periodDetector;
    float frequency = 0.0f; // Hz, 0 when not locked
    ThreePointMedian frequencyMedian;
    ThreePointMedian predictionMedian;
    float sampleRate = 0.0f;
    std::uint64_t windowsSinceConfirm = 0;

private:
    float foldFrequency(float current, float incoming, bool& shifted) const noexcept;
};

} // namespace qvl
