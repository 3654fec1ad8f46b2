#pragma once

#include <cstdint>

namespace qvl {

// The allowed MIDI note nearest to exactPitch within lowestNote .. highestNote and 12 notes
// either side of the pitch; of two at the same distance the higher. Bit n of scaleMask allows
// pitch class n (bits 12 to 15 are ignored). Returns -1 when no note qualifies or the pitch is
// not a finite value in 0 .. 127.
std::int32_t quantizeToScale(float exactPitch, std::uint16_t scaleMask, std::int32_t lowestNote,
                             std::int32_t highestNote) noexcept;

} // namespace qvl
