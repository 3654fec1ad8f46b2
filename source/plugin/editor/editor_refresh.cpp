// The editor's views brought in line with the controller on every tick and after every
// action. Values are stored without reaching the control listener, so a refresh never
// edits a parameter; a view is redrawn only when what it shows changed.

#include "plugin/editor/editor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/chord_shapes.h"
#include "midi/midi_device_status.h"
#include "plugin/controller.h"
#include "plugin/editor/edge_knob.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/light_button.h"
#include "plugin/editor/note_segment.h"
#include "plugin/editor/pitch_display.h"
#include "plugin/editor/scale_table.h"
#include "plugin/message_ids.h"

#include "sdk/vstgui/cframe.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

constexpr std::chrono::milliseconds kBlinkPeriod(500);
constexpr double kPadScale = 12;
constexpr long kMostExamples = 12;
constexpr long kLastChordRow = static_cast<long>(kChordShapeCount) - 1;
// Pads 1 to 11: pad 0 is never learned, so it never keeps the preview running.
constexpr long kPlayablePads = 0xFFE;
constexpr int kPolyphonyGridRow = 10;
constexpr int kPercussionLabel = 2;

// The display values the pitch display draws from.
constexpr ParamId kPitchDisplaySingles[] = {
    ParamId::percussion,
    ParamId::recordingPercussionSound,
    ParamId::detectedPercussionSound,
    ParamId::polyphony,
    ParamId::chordEnabled,
    ParamId::detectedPitch,
    ParamId::detectionConfidence,
    ParamId::detectedNoteCount,
    ParamId::outputNote,
    ParamId::polyphonicStandby,
};
constexpr ParamId kPitchDisplayVoiceRuns[] = {ParamId::detectedPitchFirst, ParamId::confidenceFirst,
                                              ParamId::outputNoteFirst};
static_assert(std::size(kPitchDisplaySingles) + std::size(kPitchDisplayVoiceRuns) * kVoiceCount ==
              kPitchDisplayInputCount);

double valueOf(Controller& controller, ParamId id, int offset = 0) {
    return controller.getParamNormalized(toParamID(id, offset));
}

// Stores the value unless a gesture on the control is in progress; redraws on a change.
void showValue(CControl& control, float value) {
    if (control.isEditing() || control.getValue() == value) {
        return;
    }
    control.setValue(value);
    control.invalid();
}

void showNormalized(CControl& control, double normalized) {
    if (control.isEditing()) {
        return;
    }
    const float before = control.getValue();
    control.setValueNormalized(static_cast<float>(normalized));
    if (control.getValue() != before) {
        control.invalid();
    }
}

// The button's own setters redraw; they are called only for a change.
void showTitle(CTextButton& button, const char* title) {
    if (button.getTitle() != title) {
        button.setTitle(title);
    }
}

void showTextColour(CTextButton& button, const CColor& colour) {
    if (!(button.getTextColor() == colour)) {
        button.setTextColor(colour);
    }
}

} // namespace

void Editor::refreshFromController() {
    if (frame == nullptr || closed) {
        return;
    }
    const bool running = controller->getMidiStatus() == static_cast<Steinberg::int64>(midi::MidiDeviceStatus::running);
    showValue(*midiToggle, running ? 1.f : 0.f);

    const bool percussionOn = valueOf(*controller, ParamId::percussion) > 0.5;
    const long learnedMask = learnedMaskFromNormalized(valueOf(*controller, ParamId::learnedPercussionSounds));
    const long recordingPad =
        percussionOn ? std::lround(valueOf(*controller, ParamId::recordingPercussionSound) * kPadScale) - 1 : -1;
    const long recordedExamples =
        recordingPad >= 0
            ? std::clamp(std::lround(valueOf(*controller, ParamId::recordedPercussionExamples) * kPadScale), 0L,
                         kMostExamples)
            : -1;

    if (previewPlaying && (!percussionOn || recordingPad >= 0 || (learnedMask & kPlayablePads) == 0)) {
        previewPlaying = false;
        controller->sendPercussionPlay(kPercussionPreviewLeave);
    }

    const std::uint16_t enabledMask =
        refreshSegments(percussionOn, learnedMask, static_cast<std::int32_t>(recordedExamples));
    showTextColour(*scaleNameButton,
                   enabledMask == kScaleTable[scaleIndex].pitchClassMask ? kAccentColour : kTextColour);
    refreshControlPanel(percussionOn);
    refreshChordButton(enabledMask);
    refreshThresholdKnob(recordingPad >= 0 && valueOf(*controller, ParamId::percussionWaitingForQuiet) > 0.5);
    refreshPitchDisplay();
    shown.valid = true;
}

std::uint16_t Editor::refreshSegments(bool percussionOn, long learnedMask, std::int32_t recordedExamples) {
    const auto now = std::chrono::steady_clock::now();
    const auto sinceToggle = now.time_since_epoch() - std::chrono::nanoseconds(previewToggleTime);
    const bool blinkPhase = (sinceToggle / kBlinkPeriod) % 2 != 0;
    std::uint16_t enabledMask = 0;
    for (int i = 0; i < kPitchClassCount; ++i) {
        NoteSegment& segment = *segments[i];
        const bool pitchOn = valueOf(*controller, ParamId::enablePitchClassFirst, i) > 0.5;
        // There is no parameter 120: pad 0's enable reads as 0.
        const bool padEnabled = i > 0 && controller->getParamNormalized(percussionEnableID(i)) > 0.5;
        const bool learned = (learnedMask >> i & 1) != 0;
        enabledMask |= pitchOn ? 1u << i : 0u;
        const bool previewActive = previewPlaying && (i == 0 || learned);
        // The blink shows only on a segment of the preview: elsewhere its phase changes nothing.
        const SegmentState state{percussionOn,     learned,       percussionOn && learned && !padEnabled,
                                 recordedExamples, previewActive, previewActive && blinkPhase};
        // The segment redraws itself whenever it is given a state.
        if (!shown.valid || !(state == shown.segmentStates[i])) {
            segment.setState(state.percussionMode, state.learned, state.learnedDisabled, state.recordedExamples,
                             state.previewActive, state.blinkPhase);
            shown.segmentStates[i] = state;
        }
        const bool on = !percussionOn ? pitchOn : i == 0 ? previewPlaying : learned && padEnabled;
        showValue(segment, on ? 1.f : 0.f);
        // The next example to record blinks on the clock.
        const NoteSegment::Look look = segment.look(now);
        const SegmentLook drawn{look.lit, look.accent};
        if (shown.valid && !(drawn == shown.segmentLooks[i])) {
            segment.invalid();
        }
        shown.segmentLooks[i] = drawn;
    }
    return enabledMask;
}

void Editor::refreshControlPanel(bool percussionOn) {
    const long profile = std::lround(valueOf(*controller, ParamId::inputProfile));
    for (int j = 0; j < static_cast<int>(profileLabels.size()); ++j) {
        const bool lit = j == kPercussionLabel ? percussionOn : !percussionOn && profile == j;
        showValue(*profileLabels[j], lit ? 1.f : 0.f);
    }
    for (int row = 0; row < kGridRowCount; ++row) {
        if (row != kMidiGridRow) {
            const auto id = static_cast<Steinberg::Vst::ParamID>(kKnobGridLayout.tag[row]);
            showNormalized(*gridControls[row], controller->getParamNormalized(id));
        }
    }
    // Polyphony is forced off while Percussion is on: it takes neither clicks nor the focus.
    CControl& polyphonyToggle = *gridControls[kPolyphonyGridRow];
    if (percussionOn && frame->getFocusView() == &polyphonyToggle) {
        frame->setFocusView(nullptr);
    }
    polyphonyToggle.setMouseEnabled(!percussionOn);
    polyphonyToggle.setWantsFocus(!percussionOn);
}

void Editor::refreshChordButton(std::uint16_t enabledMask) {
    const long row = std::clamp(std::lround(valueOf(*controller, ParamId::chord) * kLastChordRow), 0L, kLastChordRow);
    const char* name = kChordShapes[row].name;
    // A chord sounds only from monophonic notes, and only with a pitch class to land on.
    const bool lit = valueOf(*controller, ParamId::chordEnabled) > 0.5 &&
                     valueOf(*controller, ParamId::polyphony) == 0 && enabledMask != 0;
    showTitle(*chordButton, name);
    showValue(*chordButton, lit ? 1.f : 0.f);
    showTextColour(*chordButton, lit ? kAccentColour : kTextColour);
    chordButton->setTooltipText(name);
}

void Editor::refreshThresholdKnob(bool waitingForQuiet) {
    showNormalized(*thresholdKnob, valueOf(*controller, ParamId::inputThreshold));
    // The knob's own setters redraw: they are called for a change only.
    const double envelope = valueOf(*controller, ParamId::inputEnvelope);
    if (thresholdKnob->getInputEnvelope() != envelope) {
        thresholdKnob->setInputEnvelope(envelope);
    }
    if (thresholdKnob->isWaitingForQuiet() != waitingForQuiet) {
        thresholdKnob->setWaitingForQuiet(waitingForQuiet);
    } else if (waitingForQuiet) {
        thresholdKnob->invalid(); // its threshold arc blinks on the clock
    }
}

void Editor::refreshPitchDisplay() {
    // It draws from the controller's values; it is redrawn when one of them moved.
    std::array<double, kPitchDisplayInputCount> inputs{};
    auto next = inputs.begin();
    for (const ParamId id : kPitchDisplaySingles) {
        *next++ = valueOf(*controller, id);
    }
    for (const ParamId first : kPitchDisplayVoiceRuns) {
        for (int voice = 0; voice < kVoiceCount; ++voice) {
            *next++ = valueOf(*controller, first, voice);
        }
    }
    if (shown.valid && inputs != shown.pitchDisplayInputs) {
        pitchDisplay->invalid();
    }
    shown.pitchDisplayInputs = inputs;
}

} // namespace qvl::plugin
