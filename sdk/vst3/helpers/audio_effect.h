#pragma once

// The base of an audio processor: a Component that is also IAudioProcessor and
// IProcessContextRequirements, keeping the latest accepted ProcessSetup.

#include "sdk/vst3/helpers/component.h"

namespace Steinberg::Vst {

class AudioEffect : public Component, public IAudioProcessor, public IProcessContextRequirements {
public:
    AudioEffect() = default;

    tresult queryInterface(const TUID _iid, void** obj) override;
    uint32 addRef() override { return Component::addRef(); }
    uint32 release() override { return Component::release(); }

    // Accepts one arrangement per audio bus: the counts must equal the bus counts.
    // Each bus then takes its arrangement; the answer is kResultTrue.
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    // kSample32 only.
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override { return 0; }
    // Keeps a copy of the setup unless its sample size cannot be processed.
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override; // kNotImplemented
    tresult process(ProcessData& data) override; // kNotImplemented
    uint32 getTailSamples() override { return kNoTail; }

    uint32 getProcessContextRequirements() override { return processContextRequirements; }

protected:
    ProcessSetup processSetup{kRealtime, kSample32, 1024, 44100.0};
    uint32 processContextRequirements = 0; // IProcessContextRequirements::Flags
};

} // namespace Steinberg::Vst
