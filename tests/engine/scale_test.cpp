#include "engine/scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qvl {
namespace {

TEST(QuantizeToScale, ChoosesTheNearestAllowedNoteTheHigherOnATie) {
    constexpr std::uint16_t kCMajor = 0xAB5;
    struct Case {
        float exactPitch;
        std::uint16_t mask;
        std::int32_t lowest, highest;
        std::int32_t expected;
    };
    const Case cases[] = {
        {61.4f, kCMajor, 40, 88, 62}, // D at 0.6 beats C at 1.4
        {60.6f, kCMajor, 40, 88, 60}, // C at 0.6 beats D at 1.4
        {61.0f, 0x005, 40, 88, 62},   // C and D both 1.0 away: the higher
        {60.2f, 0x040, 40, 88, 66},   // F sharp: 54 at 6.2, 66 at 5.8
        {60.2f, 0x040, 40, 63, 54},   // the range ends the window at 63
        {40.3f, 0x200, 40, 88, 45},   // only A: 33 is below the range
        {64.0f, 0x001, 40, 88, 60},   // window 53 .. 76 holds C 60 and C 72; 60 is nearer
        {66.0f, 0x001, 40, 88, 72},   // 60 and 72 both 6 away: the higher
        {127.0f, 0x001, 0, 127, 120}, // the MIDI range cuts the window at 127
        {0.0f, 0x800, 0, 127, 11},    // the window starts at 0
        {60.0f, 0xF001, 40, 88, 60},  // bits 12 to 15 mean nothing
        {60.0f, 0xFFF, 70, 60, -1},   // lowest above highest: empty window
        {20.0f, 0xFFF, 40, 88, -1},   // far below the range: empty window
        {99.0f, 0xFFF, 40, 88, 88},   // the window shrinks to 88 alone
        {100.0f, 0xFFF, 40, 88, -1},  // the window starts at 89, above the range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exactPitch << " mask " << c.mask << " range " << c.lowest << ".."
                                        << c.highest);
        EXPECT_EQ(quantizeToScale(c.exactPitch, c.mask, c.lowest, c.highest), c.expected);
    }
}

TEST(QuantizeToScale, RefusesNoScaleAndPitchesOutsideTheMidiRange) {
    const float pitches[] = {-0.5f, 127.5f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (const float pitch : pitches) {
        SCOPED_TRACE(pitch);
        EXPECT_EQ(quantizeToScale(pitch, 0xFFF, 0, 127), -1);
    }
    for (const std::uint16_t mask : {std::uint16_t{0}, std::uint16_t{0xF000}}) {
        for (float pitch = 0.0f; pitch <= 127.0f; pitch += 0.5f) {
            EXPECT_EQ(quantizeToScale(pitch, mask, 0, 127), -1) << pitch << " mask " << mask;
        }
    }
}

TEST(QuantizeToScale, AnySingleClassIsFoundWithinHalfAnOctaveOrSo) {
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass) {
        const auto mask = static_cast<std::uint16_t>(1u << pitchClass);
        for (float pitch = 30.0f; pitch <= 100.0f; pitch += 0.25f) {
            const std::int32_t note = quantizeToScale(pitch, mask, 0, 127);
            ASSERT_GE(note, 0) << pitch;
            EXPECT_EQ(note % 12, pitchClass);
            EXPECT_LE(std::fabs(pitch - static_cast<float>(note)), 6.0f) << pitch;
        }
    }
}

} // namespace
} // namespace qvl
