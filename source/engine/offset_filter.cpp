/*
 * Computes Butterworth section coefficients and gives the offset filter its two high-pass and two
 * gate low-pass sections.
 */
#include "engine/offset_filter.h"

#include <cmath>
#include <numbers>

namespace qvl {

FilterSection FilterSection::butterworth(double cornerHz, double sampleRateHz, bool highPass) noexcept {
    // The bilinear transform of the analogue Butterworth pair, prewarped at the corner.
    const double k = std::tan(std::numbers::pi * cornerHz / sampleRateHz);
    const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
    FilterSection s;
    // The high-pass numerator is norm·(1, -2, 1) and the low-pass one k²·norm·(1, 2, 1); both
    // share the denominator.
    s.b0 = highPass ? norm : k * k * norm;
    s.b1 = highPass ? -2.0 * s.b0 : 2.0 * s.b0;
    s.b2 = s.b0;
    s.a1 = 2.0 * (k * k - 1.0) * norm;
    s.a2 = (1.0 - std::numbers::sqrt2 * k + k * k) * norm;
    return s;
}

void OffsetFilter::configure(double cornerHz, double sampleRateHz) noexcept {
    highPass = FilterSection::butterworth(cornerHz, sampleRateHz, true);
    gateLowPass = FilterSection::butterworth(kGateCornerShare * cornerHz, sampleRateHz, false);
    // The second pair copies the first pair's coefficients; the reset below clears every section's
    // history, the copies' included.
    secondHighPass = highPass;
    remainderLowPass = gateLowPass;
    reset();
}

} // namespace qvl
