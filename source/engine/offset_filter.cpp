#include "engine/offset_filter.h"

#include <cmath>
#include <numbers>

namespace qvl {

void OffsetFilter::configure(double cornerHz, double sampleRateHz) noexcept {
    // The bilinear transform of the analogue Butterworth pair, prewarped at the corner.
    const double k = std::tan(std::numbers::pi * cornerHz / sampleRateHz);
    const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
    highGain = norm;
    lowGain = k * k * norm;
    a1 = 2.0 * (k * k - 1.0) * norm;
    a2 = (1.0 - std::numbers::sqrt2 * k + k * k) * norm;
    reset();
}

} // namespace qvl
