#pragma once

#include <cstddef>
#include <cstdint>

namespace qvl {

// A chord that a monophonic note can be expanded into.
struct ChordShape {
    const char* name;            // display name
    std::uint8_t intervals[8];   // semitones above the root, ascending, first 0; unused entries 0
    std::uint64_t intervalCount; // used intervals, 2 to 7
};

inline constexpr std::size_t kChordShapeCount = 66;

// The chord table; the row index is the value of the Chord parameter, row 0 "Major" is the default.
extern const ChordShape kChordShapes[kChordShapeCount];

} // namespace qvl
