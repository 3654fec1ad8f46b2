#pragma once

// Sampled instruments of the General MIDI sound font that the recorded material is played on.

#include <cstdint>
#include <span>
#include <string_view>

namespace qvl::recorded {

enum class Family { Flutes, ReedsAndBrass, BowedStrings, Voices, Guitars, Keys, Basses };

std::string_view familyName(Family family) noexcept;

struct Instrument {
    std::string_view name; // e.g. "steel guitar"
    Family family;
    int program;          // General MIDI program, 0-based
    int lowestPitch;      // MIDI, within E2..E6
    int highestPitch;     // MIDI, within E2..E6
    std::uint8_t profile; // the engine's input profile it is played with: 0 General, 1 Plucked
};

std::span<const Instrument> instruments() noexcept;
// The instrument of that name, or nullptr.
const Instrument* findInstrument(std::string_view name) noexcept;

} // namespace qvl::recorded
