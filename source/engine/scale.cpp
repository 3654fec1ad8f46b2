/*
 * Snaps a fractional MIDI pitch to the nearest note the scale mask allows, searching a small
 * window around it.
 */
#include "engine/scale.h"

#include <algorithm>
#include <cmath>

namespace qvl {

std::int32_t quantizeToScale(float exactPitch, std::uint16_t scaleMask, std::int32_t lowestNote,
                             std::int32_t highestNote) noexcept {
    if (!std::isfinite(exactPitch) || exactPitch < 0.0f || exactPitch > 127.0f || (scaleMask & 0x0FFF) == 0) {
        return -1;
    }
    const std::int32_t floorPitch = static_cast<std::int32_t>(std::floor(exactPitch));
    // The window floorPitch-11 .. floorPitch+12 spans 24 notes, so every pitch class shows up in
    // it before the bounds narrow it; 60.5 scans 49 .. 72.
    const std::int32_t first = std::max({std::int32_t{0}, lowestNote, floorPitch - 11});
    const std::int32_t last = std::min({std::int32_t{127}, highestNote, floorPitch + 12});

    std::int32_t chosen = -1;
    float bestDistance = 0.0f;
    for (std::int32_t note = first; note <= last; ++note) {
        // note is never negative here, as first is at least 0.
        if ((scaleMask & (1u << (note % 12))) == 0) {
            continue;
        }
        const float distance = std::fabs(exactPitch - static_cast<float>(note));
        // "<=" so that of two notes at the same distance the higher one wins.
        if (chosen < 0 || distance <= bestDistance) {
            chosen = note;
            bestDistance = distance;
        }
    }
    return chosen;
}

} // namespace qvl
