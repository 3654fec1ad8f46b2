// What the editor does when the user works a control: parameter writes through the
// controller with its interlocks, told to the host as complete gestures; the percussion
// pads and their preview; the MIDI device toggle; the scale and chord selectors; the
// secondary actions and the reset to defaults.

#include "plugin/editor/editor.h"

#include <chrono>
#include <cmath>
#include <optional>

#include "engine/chord_shapes.h"
#include "plugin/controller.h"
#include "plugin/editor/about_links.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/scale_table.h"
#include "plugin/editor/tag_to_parameter.h"
#include "plugin/message_ids.h"
#include "plugin/param_ids.h"

namespace qvl::plugin {

using Steinberg::int32;
using Steinberg::Vst::ParamID;

namespace {

// The parameters this file reads and writes, as IDs taken from ParamId.
constexpr ParamID kInputProfileID = toParamID(ParamId::inputProfile);
constexpr ParamID kInputThresholdID = toParamID(ParamId::inputThreshold);
constexpr ParamID kInputMinimumID = toParamID(ParamId::inputMinimum);
constexpr ParamID kInputMaximumID = toParamID(ParamId::inputMaximum);
constexpr ParamID kChordID = toParamID(ParamId::chord);
constexpr ParamID kChordEnabledID = toParamID(ParamId::chordEnabled);
constexpr ParamID kPercussionID = toParamID(ParamId::percussion);
constexpr ParamID kPolyphonyID = toParamID(ParamId::polyphony);
constexpr ParamID kMidiDeviceOutID = toParamID(ParamId::midiDeviceOut);
constexpr ParamID kLearnedPadsID = toParamID(ParamId::learnedPercussionSounds);
constexpr ParamID kRecordingPadID = toParamID(ParamId::recordingPercussionSound);
constexpr ParamID kRecordedExamplesID = toParamID(ParamId::recordedPercussionExamples);
constexpr ParamID kDetectedPadID = toParamID(ParamId::detectedPercussionSound);

// The chord parameter holds row / (rows - 1), so the last row is 1.0.
constexpr int kChordRows = static_cast<int>(kChordShapeCount);
constexpr double kLastChordRow = kChordRows - 1;
constexpr double kRecordingPadScale = 12.0; // "Recording percussion sound" holds (pad + 1) / 12
constexpr long kLearnablePads = 0xFFE;      // pads 1 to 11; pad 0 is the preview segment

// A modulo that stays in 0 to count - 1 for negative input as well: wrapped(-1, 12) gives 11.
int wrapped(int index, int count) { return ((index % count) + count) % count; }

// The bounds are strict, so percussionPadBase itself, the preview's pad 0, is not counted as a
// pad.
bool isPadTag(int32 tag) {
    return tag > ControlTag::percussionPadBase && tag < ControlTag::percussionPadBase + kPercussionPadCount;
}

// The "PERC" label's tag is the percussion parameter's own ID; the two profile labels have control
// tags.
bool isProfileTag(int32 tag) {
    return tag == static_cast<int32>(kPercussionID) || tag == ControlTag::profileGeneral ||
           tag == ControlTag::profilePlucked;
}

// The parameter whose value the controller's interlock may move along with id's.
std::optional<ParamID> interlockPartner(ParamID id) {
    // Only inputMinimum and inputMaximum move each other; polyphony reports chordEnabled and
    // percussion reports polyphony, but not the other way round.
    switch (static_cast<ParamId>(id)) {
        case ParamId::inputMinimum: return kInputMaximumID;
        case ParamId::inputMaximum: return kInputMinimumID;
        case ParamId::polyphony: return kChordEnabledID;
        case ParamId::percussion: return kPolyphonyID;
        default: return std::nullopt;
    }
}

// The value a control reports, brought to the steps its parameter is written with.
double valueToWrite(int32 tag, double v) {
    // The profile labels write their offset from profileGeneral, which selectProfile compares with
    // the rounded input profile. The others snap: maximum polyphony to elevenths (0.5 becomes
    // 6/11), stability to thirds (0.4 becomes 1/3), high-quality polyphony to 0 or 1.
    switch (tag) {
        case ControlTag::profileGeneral:
        case ControlTag::profilePlucked: return tag - ControlTag::profileGeneral;
        case static_cast<int32>(ParamId::maximumPolyphony): return std::round(v * 11) / 11;
        case static_cast<int32>(ParamId::stability): return std::round(v * 3) / 3;
        case static_cast<int32>(ParamId::highQualityPolyphony): return v >= 0.5 ? 1.0 : 0.0;
        default: return v;
    }
}

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Only tags that map to a parameter reach the controller; the others have no gesture.
void Editor::beginEdit(int32 tag) {
    if (const int32 id = tagToParameter(tag); id >= 0) {
        controller->beginEdit(static_cast<ParamID>(id));
    }
}

void Editor::endEdit(int32 tag) {
    if (const int32 id = tagToParameter(tag); id >= 0) {
        controller->endEdit(static_cast<ParamID>(id));
    }
}

// Action tags are handled in the switch and return; the rest are pads, profile labels or plain
// parameters.
void Editor::valueChanged(VSTGUI::CControl* control) {
    if (closed || control == nullptr) {
        return;
    }
    // Kick-style buttons report a press and a release; only the press acts.
    const bool press = control->getValue() > 0.5f;
    const int32 tag = control->getTag();
    switch (tag) {
        case ControlTag::percussionPreview: togglePreview(control); return;
        case ControlTag::chordPrevious:
        case ControlTag::chordNext:
            if (press) {
                stepChord(tag == ControlTag::chordNext ? 1 : -1);
            }
            return;
        case ControlTag::scalePrevious:
        case ControlTag::scaleNext:
            if (press) {
                stepScale(tag == ControlTag::scaleNext ? 1 : -1);
            }
            return;
        case ControlTag::scaleName:
            if (press) {
                applyScaleMask();
            }
            return;
        case ControlTag::midiDeviceOut: toggleMidiDevice(); return;
        case ControlTag::more:
            if (press) {
                showAbout();
            }
            return;
        case ControlTag::back:
            if (press) {
                dismissAbout();
            }
            return;
        case ControlTag::makerLink:
        case ControlTag::supportLink:
            if (press) {
                linkOpener(tag == ControlTag::makerLink ? kMakerSiteLink : kSupportMailLink);
            }
            return;
        default: break;
    }
    if (isPadTag(tag)) {
        clickPad(control);
    } else if (!isProfileTag(tag) || selectProfile(control)) {
        writeParameter(control);
    }
}

void Editor::togglePreview(VSTGUI::CControl* control) {
    // While a pad is recording, the preview will not toggle, and the refresh puts the segment's
    // look back.
    if (parameter(kRecordingPadID) > 0) {
        refreshFromController(); // a recording runs: only the segment's look goes back
        return;
    }
    // Preview starts only when at least one of pads 1 to 11 is learned; otherwise the control
    // drops back to off.
    if ((learnedPads() & kLearnablePads) != 0) {
        previewPlaying = !previewPlaying;
        previewToggleTime = steadyNanoseconds();
        if (previewPlaying) {
            // Entering the preview clears the detected pad first.
            controller->setParamNormalized(kDetectedPadID, 0.0);
        }
        controller->sendPercussionPlay(previewPlaying ? kPercussionPreviewEnter : kPercussionPreviewLeave);
    } else {
        control->setValue(0);
    }
    refreshFromController();
}

void Editor::clickPad(VSTGUI::CControl* control) {
    const int32 tag = control->getTag();
    // For pad 3, a click plays it during the preview; when it is not learned, it starts recording
    // with command 4 and sets "Recording percussion sound" to 4/12, and the examples count goes to
    // 0.
    const int pad = tag - ControlTag::percussionPadBase;
    const bool learned = ((learnedPads() >> pad) & 1) != 0;
    if (previewPlaying) {
        if (learned) {
            controller->sendPercussionPlay(pad);
        }
        refreshFromController();
        return;
    }
    if (!learned) {
        controller->sendPercussionCommand(pad + 1);
        controller->setParamNormalized(kRecordingPadID, (pad + 1) / kRecordingPadScale);
        controller->setParamNormalized(kRecordedExamplesID, 0.0);
        refreshFromController();
        return;
    }
    // A learned pad's click flips its enable relative to what the controller holds.
    control->setValueNormalized(parameter(static_cast<ParamID>(tag)) > 0.5 ? 0.f : 1.f);
    writeParameter(control);
}

void Editor::toggleMidiDevice() {
    // Only a running device is switched off; any other status asks again to switch it on.
    const bool running = controller->getMidiStatus() == static_cast<Steinberg::int64>(midi::MidiDeviceStatus::running);
    // Announce reports the value the controller now holds, not the one requested.
    controller->sendMidiEnabled(!running);
    announce(kMidiDeviceOutID);
    refreshFromController();
}

bool Editor::selectProfile(VSTGUI::CControl* control) {
    const int32 tag = control->getTag();
    const bool percussionOn = parameter(kPercussionID) > 0.5;
    // The "PERC" label counts as selected while percussion is on; a profile label counts only
    // while percussion is off and the rounded input profile equals its offset.
    const bool alreadySelected =
        tag == static_cast<int32>(kPercussionID)
            ? percussionOn
            : !percussionOn && std::lround(parameter(kInputProfileID)) == tag - ControlTag::profileGeneral;
    if (alreadySelected) {
        // Percussion is left only by choosing a profile; a selected label stays lit.
        control->setValue(1);
        refreshFromController();
        return false;
    }
    if (percussionOn && tag != static_cast<int32>(kPercussionID)) {
        // Picking a profile while in percussion mode first switches percussion off as its own
        // gesture, and then the profile is written.
        editParameter(kPercussionID, 0.0);
    }
    return true;
}

void Editor::writeParameter(VSTGUI::CControl* control) {
    const int32 tag = control->getTag();
    const int32 parameterId = tagToParameter(tag);
    if (parameterId < 0) {
        return;
    }
    const auto id = static_cast<ParamID>(parameterId);
    const double v = valueToWrite(tag, control->getValueNormalized());
    std::optional<ParamID> partner;
    // Turning the chord on with polyphony set clears polyphony first, and then no partner is
    // tracked; in every other case the interlock partner's value is read before the write.
    if (id == kChordEnabledID && v > 0.5 && parameter(kPolyphonyID) != 0) {
        editParameter(kPolyphonyID, 0.0); // a chord needs the monophonic path
    } else {
        partner = interlockPartner(id);
    }
    const double partnerBefore = partner ? parameter(*partner) : 0.0;
    controller->setParamNormalized(id, v);
    announce(id);
    // If the controller's store moved the partner, for example inputMaximum when inputMinimum was
    // written, the partner is told to the host in its own begin/perform/end.
    if (partner && parameter(*partner) != partnerBefore) {
        controller->beginEdit(*partner);
        announce(*partner);
        controller->endEdit(*partner);
    }
    refreshFromController();
}

void Editor::editParameter(ParamID id, double value) {
    // The store comes before performEdit, so the value sent is the one the controller holds with
    // its interlocks.
    controller->beginEdit(id);
    controller->setParamNormalized(id, value);
    controller->performEdit(id, value);
    controller->endEdit(id);
}

// The value is read back from the controller, so a value the interlocks changed is reported as it
// now stands.
void Editor::announce(ParamID id) { controller->performEdit(id, parameter(id)); }

double Editor::parameter(ParamID id) const { return controller->getParamNormalized(id); }

// Rounds the normalized chord value to the nearest row, the inverse of what stepChord writes.
int Editor::chordRow() const { return static_cast<int>(std::lround(parameter(kChordID) * kLastChordRow)); }

long Editor::learnedPads() const { return learnedMaskFromNormalized(parameter(kLearnedPadsID)); }

void Editor::stepChord(int delta) {
    // Stepping past the last row lands on row 0, and before row 0 on the last row, as one edit.
    editParameter(kChordID, wrapped(chordRow() + delta, kChordRows) / kLastChordRow);
    refreshFromController();
}

void Editor::stepScale(int delta) {
    // Changes only scaleIndex and the name button's title and tooltip; no parameter moves until
    // applyScaleMask runs.
    scaleIndex = wrapped(scaleIndex + delta, static_cast<int>(kScaleCount));
    if (scaleNameButton != nullptr) {
        const char* name = kScaleTable[scaleIndex].name;
        scaleNameButton->setTitle(name);
        scaleNameButton->setTooltipText(name);
        scaleNameButton->invalid();
    }
    refreshFromController();
}

void Editor::applyScaleMask() {
    const unsigned mask = kScaleTable[scaleIndex].pitchClassMask;
    // Bit i of the scale's mask turns pitch class i on or off, each as its own gesture.
    for (int i = 0; i < kPitchClassCount; ++i) {
        editParameter(toParamID(ParamId::enablePitchClassFirst, i), ((mask >> i) & 1U) != 0 ? 1.0 : 0.0);
    }
    refreshFromController();
}

void Editor::resetParameters(ParamID first, int count) {
    // IDs without a parameter object are skipped; each of the others goes to its default as its
    // own edit.
    for (ParamID id = first; id < first + static_cast<ParamID>(count); ++id) {
        if (const Steinberg::Vst::Parameter* p = controller->getParameterObject(id)) {
            editParameter(id, p->getInfo().defaultNormalizedValue);
        }
    }
    refreshFromController();
}

void Editor::segmentSecondaryAction(int segment) {
    // Outside percussion mode every pitch class is reset; while recording, the recording is
    // cancelled instead.
    if (parameter(kPercussionID) <= 0.5) {
        resetParameters(toParamID(ParamId::enablePitchClassFirst), kPitchClassCount);
    } else if (parameter(kRecordingPadID) > 0) {
        controller->sendPercussionCommand(kPercussionCancelRecording);
        refreshFromController();
    } else if (segment >= 1) {
        controller->sendPercussionCommand(-(segment + 1)); // forget the pad
        controller->setParamNormalized(percussionEnableID(segment), 0.0);
    }
}

// Label 2 resets percussion; labels 0 and 1 both reset the input profile.
void Editor::profileSecondaryAction(int label) { resetParameters(label == 2 ? kPercussionID : kInputProfileID, 1); }

void Editor::gridSecondaryAction(int32 tag) {
    // The MIDI toggle asks for the device to be switched on; any other non-negative tag is reset
    // as a parameter ID.
    if (tag == ControlTag::midiDeviceOut) {
        controller->sendMidiEnabled(true);
        refreshFromController();
    } else if (tag >= 0) {
        resetParameters(static_cast<ParamID>(tag), 1);
    }
}

void Editor::thresholdSecondaryAction() { resetParameters(kInputThresholdID, 1); }

// Stepping back by the current index lands on scale 0.
void Editor::scaleSecondaryAction() { stepScale(-scaleIndex); }

void Editor::scaleMenuAction() { showPickerMenu(false); }

// Resets the two IDs from kChordID on.
void Editor::chordSecondaryAction() { resetParameters(kChordID, 2); }

void Editor::chordMenuAction() { showPickerMenu(true); }

} // namespace qvl::plugin
