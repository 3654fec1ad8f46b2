/*
 * Stores the plug-in's normalized parameter values with interlocks between them, and relays the
 * user's MIDI and percussion actions to the processor as messages. Every incoming write is
 * clamped, snapped to its parameter's steps and checked against related parameters, and the result
 * is stored through setBaseValue, which skips those rules. The MIDI output switch is not stored on
 * write: the processor's status reply, handled in notify, sets it. A percussion command first
 * updates the local learned-pad and recording values, then goes to the processor through
 * sendRequest.
 */
#include "plugin/controller.h"

#include "plugin/editor/editor.h"
#include "plugin/editor/open_link.h"
#include "plugin/message_ids.h"
#include "plugin/param_ids.h"
#include "plugin/parameter_table.h"
#include "sdk/vst3/helpers/strings.h"
#include "sdk/vst3/helpers/unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvl::plugin {

using Steinberg::int32;
using Steinberg::int64;
using Steinberg::kInvalidArgument;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

namespace {

constexpr ParamID kPercussionID = toParamID(ParamId::percussion);
constexpr ParamID kPolyphonyID = toParamID(ParamId::polyphony);
constexpr ParamID kChordEnabledID = toParamID(ParamId::chordEnabled);
constexpr ParamID kInputMinimumID = toParamID(ParamId::inputMinimum);
constexpr ParamID kInputMaximumID = toParamID(ParamId::inputMaximum);
constexpr ParamID kMidiDeviceOutID = toParamID(ParamId::midiDeviceOut);
constexpr ParamID kLearnedPadsID = toParamID(ParamId::learnedPercussionSounds);
constexpr ParamID kRecordingPadID = toParamID(ParamId::recordingPercussionSound);

constexpr double kRecordingPadScale = 12.0; // "Recording percussion sound" holds (pad + 1) / 12

// Exactly 0.5 already counts as on.
bool isOn(ParamValue value) { return value >= 0.5; }

// value rounded half away from zero to the nearest of stepCount + 1 even steps.
ParamValue snapToSteps(ParamValue value, double stepCount) { return std::round(value * stepCount) / stepCount; }

} // namespace

Controller::Controller() = default;

Controller::~Controller() = default;

Steinberg::FUnknown* Controller::createInstance(void*) {
    // The cast picks the IEditController base, so the FUnknown pointer is reached through one
    // unambiguous path.
    return static_cast<Steinberg::Vst::IEditController*>(new Controller());
}

tresult Controller::initialize(Steinberg::FUnknown* context) {
    const tresult result = EditControllerEx1::initialize(context);
    if (result != kResultOk) {
        return result;
    }
    addUnit(new Steinberg::Vst::Unit(Steinberg::UString128("Root"), Steinberg::Vst::kRootUnitId,
                                     Steinberg::Vst::kNoParentUnitId, Steinberg::Vst::kNoProgramListId));
    registerParameters(parameters);
    return kResultOk;
}

tresult Controller::terminate() { return EditControllerEx1::terminate(); }

Steinberg::IPlugView* Controller::createView(Steinberg::FIDString name) {
    if (name == nullptr || std::strcmp(name, Steinberg::Vst::ViewType::kEditor) != 0) {
        return nullptr;
    }
    return new Editor(this, openLink);
}

tresult Controller::setParamNormalized(ParamID id, ParamValue value) {
    // This check runs before the clamp because std::clamp passes NaN through unchanged. Infinity
    // is refused here too, though clamping would have accepted it.
    if (!std::isfinite(value)) {
        return kInvalidArgument;
    }
    const ParamValue v = std::clamp(value, 0.0, 1.0);
    switch (static_cast<ParamId>(id)) {
        // Returns kResultOk without storing anything. The shown value changes only when notify
        // gets the processor's answer, or at once to 0 when the request cannot be delivered.
        case ParamId::midiDeviceOut:
            // The value follows the processor's status answer, not the write.
            if (!requestMidiEnabled(isOn(v))) {
                markMidiFailed();
            }
            return kResultOk;
        case ParamId::percussion:
            // Switching percussion on forces polyphony off first, so the two never both read on.
            if (isOn(v)) {
                setBaseValue(kPolyphonyID, 0.0);
                return setBaseValue(id, 1.0);
            }
            return setBaseValue(id, 0.0);
        case ParamId::polyphony:
            // Polyphony turns on only while percussion is off, and it turns chord off. Writing 1.0
            // while percussion is on stores 0.
            if (isOn(v) && !isOn(getParamNormalized(kPercussionID))) {
                setBaseValue(kChordEnabledID, 0.0);
                return setBaseValue(id, 1.0);
            }
            return setBaseValue(id, 0.0);
        case ParamId::chordEnabled:
            // Chord can be on only while polyphony reads exactly 0.
            return setBaseValue(id, isOn(v) && getParamNormalized(kPolyphonyID) == 0.0 ? 1.0 : 0.0);
        case ParamId::inputMinimum: {
            // Snaps to 0, 1/3, 2/3 or 1; for example 0.4 gives round(1.2) = 1, which stores 1/3.
            // The maximum is raised to match, so the minimum never exceeds it.
            const ParamValue lowest = snapToSteps(v, 3);
            if (lowest > getParamNormalized(kInputMaximumID)) {
                setBaseValue(kInputMaximumID, lowest);
            }
            return setBaseValue(id, lowest);
        }
        case ParamId::inputMaximum: {
            const ParamValue highest = snapToSteps(v, 3);
            // This mirrors the minimum: a lower maximum drags the minimum down with it.
            if (highest < getParamNormalized(kInputMinimumID)) {
                setBaseValue(kInputMinimumID, highest);
            }
            return setBaseValue(id, highest);
        }
        // Eleven steps give twelve possible values, from 0 to 1 in steps of 1/11.
        case ParamId::maximumPolyphony: return setBaseValue(id, snapToSteps(v, 11));
        case ParamId::minimumDuration: return setBaseValue(id, snapToSteps(v, 150));
        case ParamId::hold: return setBaseValue(id, snapToSteps(v, 250));
        case ParamId::chord: return setBaseValue(id, snapToSteps(v, 65));
        // Quarter steps: 0.6 gives round(2.4) = 2, which stores 0.5.
        case ParamId::shiftOctave: return setBaseValue(id, std::round(v * 4.0) * 0.25);
        case ParamId::highQualityPolyphony:
        case ParamId::velocity:
        case ParamId::retrigger: return setBaseValue(id, isOn(v) ? 1.0 : 0.0);
        default: return setBaseValue(id, v);
    }
}

tresult Controller::notify(Steinberg::Vst::IMessage* message) {
    // Any other message, or one with no ID, goes to the base class.
    if (message == nullptr || message->getMessageID() == nullptr ||
        std::strcmp(message->getMessageID(), kMidiStatusMessage) != 0) {
        return EditControllerEx1::notify(message);
    }
    Steinberg::Vst::IAttributeList* attributes = message->getAttributes();
    int64 status = 0;
    // An unreadable or out-of-range status is refused, and the last known status stays as it was.
    if (attributes == nullptr || attributes->getInt(kMidiStatusAttribute, status) != kResultOk ||
        !isMidiDeviceStatus(status)) {
        return kInvalidArgument;
    }
    midiStatus = status;
    const bool running = status == static_cast<int64>(midi::MidiDeviceStatus::running);
    // Only running shows as on. Any other status shows as off, while midiStatus keeps which one it
    // was.
    setBaseValue(kMidiDeviceOutID, running ? 1.0 : 0.0);
    return kResultOk;
}

void Controller::sendPercussionCommand(int32 command) {
    if (!isPercussionCommand(command)) {
        return;
    }
    if (command == kPercussionCancelRecording) {
        clearPercussionRecording();
    }
    // Marks the component state as changed, so the host saves it.
    setDirty(true);
    if (isPercussionForgetCommand(command)) {
        forgetPercussionPad(padToForget(command));
    }
    sendRequest(kPercussionMessage, kPercussionCommandAttribute, command);
}

void Controller::sendPercussionPlay(int32 slot) {
    if (isPercussionPlaySlot(slot)) {
        sendRequest(kPercussionPlayMessage, kPercussionSlotAttribute, slot);
    }
}

void Controller::queryMidiStatus() { sendRequest(kMidiQueryMessage, nullptr, 0); }

void Controller::sendMidiEnabled(bool enabled) {
    if (!requestMidiEnabled(enabled)) {
        markMidiFailed();
    }
}

bool Controller::requestMidiEnabled(bool enabled) {
    return sendRequest(kMidiSetMessage, kMidiEnabledAttribute, enabled ? 1 : 0) == kResultOk;
}

void Controller::markMidiFailed() {
    midiStatus = static_cast<int64>(midi::MidiDeviceStatus::failed);
    setBaseValue(kMidiDeviceOutID, 0.0);
}

void Controller::forgetPercussionPad(int pad) {
    // Clears this pad's bit; for example, pad 3 with mask 0b1011 leaves 0b0011.
    const long learnedMask = learnedMaskFromNormalized(getParamNormalized(kLearnedPadsID)) & ~(1L << pad);
    setBaseValue(kLearnedPadsID, std::clamp(normalizedFromLearnedMask(learnedMask), 0.0, 1.0));
    if (pad >= 1) {
        // Goes through the interlocked store, not setBaseValue, so that parameter's rules still
        // apply.
        setParamNormalized(percussionEnableID(pad), 0.0);
    }
    // The recording parameter holds (pad + 1) / 12. Pad 2 being recorded reads 0.25, and 0.25 × 12
    // rounds to 3 = pad + 1, so its recording is cleared.
    if (std::lround(getParamNormalized(kRecordingPadID) * kRecordingPadScale) == pad + 1) {
        clearPercussionRecording();
    }
}

void Controller::clearPercussionRecording() {
    setBaseValue(kRecordingPadID, 0.0);
    setBaseValue(toParamID(ParamId::recordedPercussionExamples), 0.0);
    setBaseValue(toParamID(ParamId::percussionWaitingForQuiet), 0.0);
}

tresult Controller::sendRequest(const char* messageID, const char* attribute, int64 value) {
    // owned() adopts the reference that allocateMessage returns, so the message is released when
    // this call returns.
    Steinberg::IPtr<Steinberg::Vst::IMessage> message = Steinberg::owned(allocateMessage());
    if (!message) {
        return Steinberg::kResultFalse;
    }
    message->setMessageID(messageID);
    if (attribute != nullptr) {
        Steinberg::Vst::IAttributeList* attributes = message->getAttributes();
        // If the attribute cannot be set, nothing is sent.
        if (attributes == nullptr || attributes->setInt(attribute, value) != kResultOk) {
            return Steinberg::kResultFalse;
        }
    }
    return sendMessage(message);
}

tresult Controller::setBaseValue(ParamID id, ParamValue value) {
    // Stores through the base class, without this class's interlocks, snapping or finite check.
    return EditControllerEx1::setParamNormalized(id, value);
}

} // namespace qvl::plugin
