/*
 * Holds two fixed tables of General MIDI instruments, a default set and a held-out set. Each entry
 * gives a family, a program number, a playable pitch range and an input profile. The returned
 * spans point into these static tables, so the views and the pointer from findInstrument stay
 * valid for the whole run. findInstrument matches names exactly and case-sensitively, searching
 * the default set first and then the held-out one.
 */
#include "tools/recorded/instruments.h"

#include <algorithm>

namespace qvl::recorded {

namespace {

// Guitar and bass entries use kPlucked; every other entry uses kGeneral.
constexpr std::uint8_t kGeneral = 0;
constexpr std::uint8_t kPlucked = 1;

// Ranges are the instruments' usual sounding ranges cut to E2..E6 (MIDI 40..88).
constexpr Instrument kInstruments[] = {
    {"flute", Family::Flutes, 73, 60, 88, kGeneral},
    {"ocarina", Family::Flutes, 79, 64, 88, kGeneral},
    {"whistle", Family::Flutes, 78, 67, 88, kGeneral},
    {"clarinet", Family::ReedsAndBrass, 71, 50, 84, kGeneral},
    {"alto sax", Family::ReedsAndBrass, 65, 49, 80, kGeneral},
    {"trumpet", Family::ReedsAndBrass, 56, 54, 82, kGeneral},
    {"violin", Family::BowedStrings, 40, 55, 88, kGeneral},
    {"cello", Family::BowedStrings, 42, 40, 76, kGeneral},
    {"choir", Family::Voices, 52, 48, 76, kGeneral},
    {"voice", Family::Voices, 53, 48, 76, kGeneral},
    {"nylon guitar", Family::Guitars, 24, 40, 81, kPlucked},
    {"steel guitar", Family::Guitars, 25, 40, 81, kPlucked},
    {"electric piano", Family::Keys, 4, 40, 88, kGeneral},
    {"electric bass", Family::Basses, 33, 40, 67, kPlucked},
    {"acoustic bass", Family::Basses, 32, 40, 64, kPlucked},
};

constexpr Instrument kHeldOut[] = {
    {"pan flute", Family::Flutes, 75, 60, 88, kGeneral},
    {"recorder", Family::Flutes, 74, 60, 88, kGeneral},
    {"oboe", Family::ReedsAndBrass, 68, 58, 86, kGeneral},
    {"bassoon", Family::ReedsAndBrass, 70, 40, 72, kGeneral},
    {"tenor sax", Family::ReedsAndBrass, 66, 44, 75, kGeneral},
    {"trombone", Family::ReedsAndBrass, 57, 40, 72, kGeneral},
    {"french horn", Family::ReedsAndBrass, 60, 41, 77, kGeneral},
    {"harmonica", Family::ReedsAndBrass, 22, 60, 84, kGeneral},
    {"viola", Family::BowedStrings, 41, 48, 84, kGeneral},
    {"contrabass", Family::BowedStrings, 43, 40, 62, kGeneral},
    {"synth voice", Family::Voices, 54, 48, 76, kGeneral},
    {"jazz guitar", Family::Guitars, 26, 40, 81, kPlucked},
    {"clean guitar", Family::Guitars, 27, 40, 81, kPlucked},
    {"piano", Family::Keys, 0, 40, 88, kGeneral},
    {"vibraphone", Family::Keys, 11, 53, 88, kGeneral},
    {"fretless bass", Family::Basses, 35, 40, 67, kPlucked},
};

} // namespace

// Every enumerator has a case, so "?" comes back only for a value outside the enumeration, such as
// one made by a cast.
std::string_view familyName(Family family) noexcept {
    switch (family) {
        case Family::Flutes: return "flutes";
        case Family::ReedsAndBrass: return "reeds and brass";
        case Family::BowedStrings: return "bowed strings";
        case Family::Voices: return "voices";
        case Family::Guitars: return "guitars";
        case Family::Keys: return "keys";
        case Family::Basses: return "basses";
    }
    return "?";
}

std::span<const Instrument> instruments() noexcept { return kInstruments; }

std::span<const Instrument> heldOutInstruments() noexcept { return kHeldOut; }

const Instrument* findInstrument(std::string_view name) noexcept {
    // Because the default set is searched first, a name present in both sets would resolve to its
    // default entry. "piano" is found in the held-out set, and "grand piano" gives nullptr.
    for (const std::span<const Instrument> set : {instruments(), heldOutInstruments()}) {
        const auto found =
            std::find_if(set.begin(), set.end(), [&](const Instrument& instrument) { return instrument.name == name; });
        if (found != set.end()) {
            return &*found;
        }
    }
    return nullptr;
}

} // namespace qvl::recorded
