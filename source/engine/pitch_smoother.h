#pragma once

#include <cstdint>

namespace qvl {

/** Time constant (seconds) and extra hysteresis (semitones) of a Stability setting. */
struct StabilityParameters {
    float timeConstantSeconds = 0.0f;
    float extraHysteresis = 0.0f;
};

/** Stability 0 Off, 1 Low, 2 Medium, 3 High; any other value acts as Off. */
StabilityParameters stabilityParameters(std::uint8_t stability) noexcept;

/** Smooths the detected fractional pitch per block and holds the note it stands for
    until the smoothed pitch moves more than half a semitone plus the extra hysteresis
    away from it. Jumps of more than a semitone are taken at once. */
struct PitchSmoother {
    /** One block's step; returns the note (MIDI number) the smoothed pitch stands for. */
    std::int32_t update(float newPitch, std::uint8_t stability, float blockSeconds) noexcept;

    float pitch = 0.0f; // smoothed fractional MIDI pitch
    std::int32_t note = 0;
    bool active = false;
};

} // namespace qvl
