/*
 * Maps an editor control tag to the parameter id it edits. A few controls have tags of their own,
 * and both profile buttons share the input profile parameter. Plain parameter controls and the
 * pitch-class and pad segment runs use the id itself as their tag. Everything else gives -1.
 */
#include "plugin/editor/tag_to_parameter.h"

#include "plugin/editor/control_tag.h"
#include "plugin/param_ids.h"

namespace qvl::plugin {

namespace {

// constexpr so that the result can serve as a case label in the switch below.
constexpr std::int32_t id(ParamId parameter) noexcept { return static_cast<std::int32_t>(toParamID(parameter)); }

// Half-open: base is included and base + kPitchClassCount is not, so the run covers
// kPitchClassCount tags.
bool isInRun(std::int32_t tag, std::int32_t base) noexcept { return tag >= base && tag < base + kPitchClassCount; }

} // namespace

std::int32_t tagToParameter(std::int32_t tag) noexcept {
    switch (tag) {
        case ControlTag::midiDeviceOut: return id(ParamId::midiDeviceOut);
        // Both profile buttons edit the one input profile parameter.
        case ControlTag::profileGeneral:
        case ControlTag::profilePlucked: return id(ParamId::inputProfile);
        case id(ParamId::inputThreshold):
        case id(ParamId::stability):
        case id(ParamId::maximumPolyphony):
        case id(ParamId::highQualityPolyphony):
        case id(ParamId::inputMinimum):
        case id(ParamId::inputMaximum):
        case id(ParamId::velocity):
        case id(ParamId::retrigger):
        case id(ParamId::minimumDuration):
        case id(ParamId::hold):
        case id(ParamId::shiftOctave):
        case id(ParamId::chordEnabled):
        case id(ParamId::percussion):
        case id(ParamId::percussionSingleChannel):
        // These controls are tagged with their parameter's id, so the tag is returned unchanged.
        case id(ParamId::polyphony): return tag;
        default: break;
    }
    // The segments: pitch-class enables, and the pad enables (whose base, 120, is no parameter).
    if (isInRun(tag, ControlTag::pitchClassBase) || isInRun(tag, ControlTag::percussionPadBase)) {
        return tag;
    }
    return -1;
}

} // namespace qvl::plugin
