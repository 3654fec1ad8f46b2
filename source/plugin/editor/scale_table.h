#pragma once

// The scales the editor's scale selector offers. Every scale is rooted at C; applying one
// switches the twelve pitch-class enables to its mask.

#include <cstddef>
#include <cstdint>

namespace qvl::plugin {

struct ScaleEntry {
    const char* name;             // upper-case display name
    std::uint16_t pitchClassMask; // bit n set: pitch class n (0 = C ... 11 = B) belongs to the scale
};

inline constexpr std::size_t kScaleCount = 22;

// Row 0, "MAJOR", is the scale every new editor starts at.
inline constexpr ScaleEntry kScaleTable[kScaleCount] = {
    {"MAJOR", 0xAB5},
    {"MAJOR PENTATONIC", 0x295},
    {"MAJOR BEBOP", 0xBB5},
    {"MINOR HARMONIC", 0x9AD},
    {"MINOR MELODIC", 0xAAD},
    {"MINOR PENTATONIC", 0x4A9},
    {"MINOR NATURAL (AEOLIAN)", 0x5AD},
    {"MINOR NEAPOLITAN", 0x9AB},
    {"MINOR HUNGARIAN", 0x9CD},
    {"WHOLE TONE", 0x555},
    {"DIMINISHED", 0xB6D},
    {"DOMINANT BEBOP", 0xEB5},
    {"JAP IN SEN", 0x4A3},
    {"BLUES", 0x4E9},
    {"ARABIC", 0x9B3},
    {"ENIGMATIC", 0xD53},
    {"NEAPOLITAN", 0xAAB},
    {"DORIAN", 0x6AD},
    {"PHRYGIAN", 0x5AB},
    {"LYDIAN", 0xAD5},
    {"MIXOLYDIAN", 0x6B5},
    {"LOCRIAN", 0x56B},
};

} // namespace qvl::plugin
