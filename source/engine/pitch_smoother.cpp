/*
 * Maps a Stability setting to a time constant and hysteresis, then smooths fractional MIDI pitch
 * per block with a one-pole filter and holds the note.
 */
#include "engine/pitch_smoother.h"

#include <cmath>

namespace qvl {

StabilityParameters stabilityParameters(std::uint8_t stability) noexcept {
    switch (stability) {
        case 1: return {0.018f, 0.04f};
        case 2: return {0.032f, 0.08f};
        case 3: return {0.05f, 0.12f};
        default: return {};
    }
}

std::int32_t PitchSmoother::update(float newPitch, std::uint8_t stability, float blockSeconds) noexcept {
    const StabilityParameters parameters = stabilityParameters(stability);
    if (!active || parameters.timeConstantSeconds == 0.0f || std::abs(newPitch - pitch) > 1.0f) {
        pitch = newPitch;
        note = static_cast<std::int32_t>(std::lround(newPitch));
        active = true;
        return note;
    }
    // The factor is 1 - exp(-T / tau), so T = 0.01 s with tau = 0.05 s moves the pitch about 18 %
    // of the way.
    pitch += (newPitch - pitch) * -std::expm1(-blockSeconds / parameters.timeConstantSeconds);
    // At Medium the note changes only once the pitch is more than 0.58 away from it.
    if (std::abs(pitch - static_cast<float>(note)) > parameters.extraHysteresis + 0.5f) {
        note = static_cast<std::int32_t>(std::lround(pitch));
    }
    return note;
}

} // namespace qvl
