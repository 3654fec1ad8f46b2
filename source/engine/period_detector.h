#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/pulse_window.h"

namespace qvl {

/** A proposal of the period search: two pulses and the lag between their rises. */
struct PeriodCandidate {
    std::int32_t first = -1;
    std::int32_t second = -1;
    std::int32_t period = -1; // lag in samples
    float periodicity = 0.0f;
    std::uint64_t multiple = 0;
};

/** Finds the period of each completed pulse window.

    Pulses reaching 60 % of the window's peak are painted into a one-bit signal; every
    pair of them, but for the first pulse of a sound after quiet, whose crossing is not the
    tone's, proposes the distance of their rises as a lag, scored by the bitstream
    autocorrelation at that lag (XOR and population count over 64-bit words). Multiples
    of the best lag are folded in, and the period is measured between the interpolated
    zero crossings of the chosen pulses; it is halved when the pulses left out of the picture
    sit halfway between the chosen ones and match them in shape, as on a swelling tone whose
    peaks straddle the threshold. All storage is allocated in the constructor. */
struct PeriodDetector {
    PeriodDetector(double lowestHz, double highestHz, float sampleRateHz, double hysteresisDb);

    /** Feeds one decimated sample; true on the sample that completed a window. */
    bool step(float s) noexcept;
    /** Period of the most recent pair of similar pulses, -1 when none; tried once per pulse end. */
    float predictPeriod() noexcept;
    /** Samples in which the start of the window and the stretch lag samples later disagree. */
    std::uint32_t bitstreamDifference(std::uint64_t lag) const noexcept;
    /** Peak level a pulse must reach to take part in the search and the prediction. */
    float pulseThreshold() const noexcept;
    /** True right after a window ended without sound and the pulse window started afresh. */
    bool wentSilent() const noexcept { return pulseWindow.frameIndex == 0; }

    PulseWindow pulseWindow;
    float period = -1.0f; // samples, -1 when none
    float periodicity = 0.0f;
    std::uint64_t minLag = 0;
    std::int32_t maxMultiple = 1;
    std::vector<std::uint64_t> bitstream;
    float bitWeight = 0.0f;
    std::uint64_t maxLag = 0;
    float lagTolerance = 0.0f;
    float predictedPeriod = -1.0f;
    std::uint64_t fallingEdges = 0;
    std::uint64_t predictionEdges = 0;

private:
    std::size_t comparedWords() const noexcept;
    void paintBitstream() noexcept;
    void searchPeriod() noexcept;
    bool skipsAlternatePulses(const PeriodCandidate& best, float measured, float threshold) const noexcept;
};

} // namespace qvl
