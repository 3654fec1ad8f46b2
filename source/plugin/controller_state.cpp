/*
 * Loads a saved processor state into the controller's parameters, so the editor and host show what
 * the processor will use. setComponentState reads the stream into a heap-allocated ProcessorState.
 * It then writes each field as a normalised value, some through setParamNormalized and the rest
 * through setBaseValueIfFinite, which drops NaN and infinities. The local helpers clamp values,
 * map stored units onto a parameter's steps, or reduce a value or mask bit to 0 or 1. The order of
 * writes matters, since the polyphony choice reads back the percussion value written before it.
 */
#include "plugin/controller.h"

#include "plugin/param_ids.h"
#include "plugin/processor_state.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qvl::plugin {

using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

namespace {

ParamValue clamped(double value) { return std::clamp(value, 0.0, 1.0); }

// A value in its unit (0 to stepCount) as a normalised value on its steps.
ParamValue onSteps(double units, double stepCount) {
    // Example: a hold of 100.4 ms on 250 steps gives 100.4/250 = 0.4016, which times 250 rounds to
    // 100, so 0.4. Units past stepCount clamp to 1 and negative units clamp to 0.
    return std::round(clamped(units / stepCount) * stepCount) / stepCount;
}

// Any value from 0.5 up counts as on; NaN fails the comparison and gives 0.
ParamValue onOff(double value) { return clamped(value) >= 0.5 ? 1.0 : 0.0; }

// Example: mask 0b1000 gives 1.0 for bit 3 and 0.0 for every other bit.
ParamValue bitValue(std::int32_t mask, int bit) { return (mask >> bit & 1) != 0 ? 1.0 : 0.0; }

} // namespace

tresult Controller::setComponentState(Steinberg::IBStream* stream) {
    std::unique_ptr<ProcessorState> read;
    try {
        // An allocation failure is caught and reported as kResultFalse, so no exception leaves the
        // method.
        read = std::make_unique<ProcessorState>();
    } catch (...) {
        return kResultFalse;
    }
    // A failed read returns before any parameter is written, so the previous values stay as a
    // whole.
    if (!readProcessorState(stream, *read)) {
        return kResultFalse;
    }
    const ProcessorState& s = *read;

    // The order matters: each interlock sees the values written before it.
    setParamNormalized(toParamID(ParamId::percussion), s.percussion);
    setParamNormalized(toParamID(ParamId::percussionSingleChannel), s.percussionSingleChannel);
    setParamNormalized(toParamID(ParamId::learnedPercussionSounds), normalizedFromLearnedMask(s.kit.learnedMask));
    // These status values describe a recording or detection in progress, so a loaded state starts
    // them all at 0.
    for (ParamId status : {ParamId::recordingPercussionSound, ParamId::recordedPercussionExamples,
                           ParamId::detectedPercussionSound, ParamId::percussionWaitingForQuiet}) {
        setParamNormalized(toParamID(status), 0.0);
    }
    // Pad 0 has no enable parameter; pads 1 up to kPercussionPadCount - 1 take the matching bit of
    // the saved mask.
    for (int pad = 1; pad < kPercussionPadCount; ++pad) {
        setParamNormalized(percussionEnableID(pad), bitValue(s.percussionEnableMask, pad));
    }

    setBaseValueIfFinite(toParamID(ParamId::inputProfile), clamped(s.inputProfile));
    // The stored count starts at 1. A polyphony of 4 gives onSteps(3, 11) = 3/11, and counts above
    // 12 clamp to 1.
    setBaseValueIfFinite(toParamID(ParamId::maximumPolyphony), onSteps(s.maximumPolyphony - 1, 11));
    // This reads back the value written above rather than s.percussion, so it sees that parameter
    // as it was stored.
    const bool percussionOn = getParamNormalized(toParamID(ParamId::percussion)) >= 0.5;
    // Polyphony is restored only when percussion is off. Turning it on clears chordEnabled first,
    // and percussion being on forces polyphony to 0.
    if (clamped(s.polyphony) >= 0.5 && !percussionOn) {
        setBaseValueIfFinite(toParamID(ParamId::chordEnabled), 0.0);
        setBaseValueIfFinite(toParamID(ParamId::polyphony), 1.0);
    } else {
        setBaseValueIfFinite(toParamID(ParamId::polyphony), 0.0);
    }
    setBaseValueIfFinite(toParamID(ParamId::highQualityPolyphony), onOff(s.highQualityPolyphony));
    setBaseValueIfFinite(toParamID(ParamId::inputThreshold), clamped(s.inputThreshold));
    // Stability is stored on 0..3, so 1.5 becomes 0.5.
    setBaseValueIfFinite(toParamID(ParamId::stability), clamped(s.stability / 3.0));
    // The reader guarantees 0 <= minimum <= maximum <= 3: no partner adjustment is needed.
    setBaseValueIfFinite(toParamID(ParamId::inputMinimum), s.inputMinimum / 3.0);
    setBaseValueIfFinite(toParamID(ParamId::inputMaximum), s.inputMaximum / 3.0);
    setBaseValueIfFinite(toParamID(ParamId::velocity), onOff(s.velocityEnabled));
    setBaseValueIfFinite(toParamID(ParamId::retrigger), onOff(s.retrigger));
    // A minimum duration of 30 ms on 150 steps becomes 0.2.
    setBaseValueIfFinite(toParamID(ParamId::minimumDuration), onSteps(s.minimumDurationMs, 150));
    setBaseValueIfFinite(toParamID(ParamId::hold), onSteps(s.holdMs, 250));
    // The octave shift runs from -2 to +2 and is offset by 2 onto 4 steps: -1 becomes 0.25 and 0
    // becomes the centre, 0.5.
    setBaseValueIfFinite(toParamID(ParamId::shiftOctave), onSteps(s.shiftOctave + 2, 4));
    setBaseValueIfFinite(toParamID(ParamId::chord), onSteps(s.chordIndex, 65));
    setParamNormalized(toParamID(ParamId::chordEnabled), s.chordEnabled);
    // Each pitch class takes the matching bit of the scale mask, so bit 0 drives the first
    // pitch-class parameter.
    for (int pitchClass = 0; pitchClass < kPitchClassCount; ++pitchClass) {
        setParamNormalized(toParamID(ParamId::enablePitchClassFirst, pitchClass), bitValue(s.scaleMask, pitchClass));
    }
    return kResultOk;
}

void Controller::setBaseValueIfFinite(ParamID id, ParamValue value) {
    // clamped and onSteps pass NaN through, because std::clamp and std::round keep it. This check
    // is what leaves such a parameter at its current value.
    if (std::isfinite(value)) {
        setBaseValue(id, value);
    }
}

} // namespace qvl::plugin
