#pragma once

// The editor's own control tags. Controls bound to a parameter carry its ParamId as their tag;
// these are the others, plus the bases of the wheel's segment tags.

#include <cstdint>

namespace qvl::plugin {

namespace ControlTag {
// Segment i in pitch mode: pitchClassBase + i (the pitch class's enable parameter).
inline constexpr int32_t pitchClassBase = 100;
// Segment i (1..11) in percussion mode: percussionPadBase + i (the pad's enable parameter);
// the base itself is never a tag.
inline constexpr int32_t percussionPadBase = 120;
inline constexpr int32_t profileGeneral = 1010;
inline constexpr int32_t profilePlucked = 1011;
inline constexpr int32_t more = 1101;
inline constexpr int32_t back = 1102;
inline constexpr int32_t midiDeviceOut = 1103;
inline constexpr int32_t makerLink = 1105;
inline constexpr int32_t supportLink = 1108;
inline constexpr int32_t percussionPreview = 1140;
inline constexpr int32_t scalePrevious = 1200;
inline constexpr int32_t scaleName = 1201;
inline constexpr int32_t scaleNext = 1202;
inline constexpr int32_t chordPrevious = 1203;
// No 1204: the chord name button carries ParamId::chordEnabled.
inline constexpr int32_t chordNext = 1205;
} // namespace ControlTag

} // namespace qvl::plugin
