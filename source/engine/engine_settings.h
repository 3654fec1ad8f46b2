#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qvl {

// The note engine's settings for one input sample, built by the processor from its parameters.
struct EngineSettings {
    bool polyphony = false;
    std::uint8_t inputProfile = 0;     // 0 General, 1 Plucked
    std::uint8_t maximumPolyphony = 1; // 1 to 12 notes
    std::uint16_t scaleMask = 0x0FFF;  // bit n = pitch class n allowed
    float inputThreshold = 0.0025f;    // linear amplitude
    std::uint8_t stability = 0;        // 0 Off, 1 Low, 2 Medium, 3 High
    bool highQualityPolyphony = false;
    std::int32_t lowestNote = 40;
    std::int32_t highestNote = 88;
    bool velocityEnabled = true;
    bool retrigger = true;
    bool minimumDurationEnabled = false;
    std::int32_t minimumDurationMs = 0;
    std::int32_t chordIndex = 0;
    bool chordEnabled = false;
    std::int32_t shiftOctave = 0;
    std::int32_t holdMs = 0;

    bool operator==(const EngineSettings&) const = default;
};

inline constexpr double kThresholdMinDb = -52.04119982655925; // 20 log10(0.0025)
inline constexpr double kThresholdMaxDb = -12.0;
inline constexpr float kMinInputThreshold = 0.0025f;
inline constexpr float kMaxInputThreshold = 0.25118864f;

/** The input threshold as both pitched paths use it: clamped, non-finite as the minimum. */
inline float clampedThreshold(float threshold) noexcept {
    return std::isfinite(threshold) ? std::clamp(threshold, kMinInputThreshold, kMaxInputThreshold)
                                    : kMinInputThreshold;
}

} // namespace qvl
