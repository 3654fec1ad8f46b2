/*
 * Derives the blocker's one-pole coefficient 1 - exp(-2π·corner/rate), then clears its offset.
 */
#include "engine/offset_blocker.h"

#include <cmath>
#include <numbers>

namespace qvl {

void OffsetBlocker::configure(float cornerHz, float sampleRateHz) noexcept {
    coefficient = -std::expm1(-2.0f * std::numbers::pi_v<float> * cornerHz / sampleRateHz);
    reset();
}

} // namespace qvl
