#pragma once

// Sampled instruments of a General MIDI sound font that the recorded material is played on.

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

// The instruments the tests and the benchmark play by default.
std::span<const Instrument> instruments() noexcept;
// Other instruments of the same families, kept out of the tests: a check that what holds on the
// first set holds on sounds the engine was never tuned on.
std::span<const Instrument> heldOutInstruments() noexcept;
// The instrument of that name in either set, or nullptr.
const Instrument* findInstrument(std::string_view name) noexcept;

} // namespace qvl::recorded
