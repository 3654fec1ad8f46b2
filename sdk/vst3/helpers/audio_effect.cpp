/*
 * Implements the audio-processor half of AudioEffect on top of Component. Interface lookup answers
 * the two processor interfaces and falls back to Component. Bus arrangements are written straight
 * into the audio buses that Component owns. setupProcessing keeps a copy of the host's setup for
 * later use, while setProcessing and process are left to a derived class.
 */
#include "sdk/vst3/helpers/audio_effect.h"

namespace Steinberg::Vst {

tresult AudioEffect::queryInterface(const TUID _iid, void** obj) {
    // Only IAudioProcessor and IProcessContextRequirements are answered here; every other id goes
    // down the chain Component, ComponentBase, FObject.
    if (obj && _iid && queryInterfaces<IAudioProcessor, IProcessContextRequirements>(this, _iid, obj))
        return kResultOk;
    return Component::queryInterface(_iid, obj);
}

tresult AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) {
    // A null array is allowed when its count is zero; a negative count or a missing array is
    // rejected before the counts are compared.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    // With one input bus and one output bus, a host offering two inputs gets kResultFalse and no
    // bus is changed.
    if (numIns != static_cast<int32>(audioInputs.size()) || numOuts != static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    // The counts now equal the list sizes, so getAudioInput(i) cannot be null here.
    for (int32 i = 0; i < numIns; ++i)
        getAudioInput(i)->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        getAudioOutput(i)->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    // A direction other than kInput or kOutput, or an index outside the list, leaves bus null.
    const AudioBus* bus = dir == kInput ? getAudioInput(index) : dir == kOutput ? getAudioOutput(index) : nullptr;
    if (!bus)
        return kInvalidArgument;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult AudioEffect::setupProcessing(ProcessSetup& setup) {
    // This goes through the virtual canProcessSampleSize, so a derived class that also accepts
    // kSample64 widens what is kept.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult AudioEffect::setProcessing(TBool /*state*/) { return kNotImplemented; }

tresult AudioEffect::process(ProcessData& /*data*/) { return kNotImplemented; }

} // namespace Steinberg::Vst
