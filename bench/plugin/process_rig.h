/*
 * Builds a Processor around a backend from midi::createBackend, initialises it, sets it up for
 * real-time 32-bit processing at the given block size and rate, and switches it active and
 * processing. It then points one two-channel input bus and one two-channel output bus at the rig's
 * own fixed buffers, and gives the ProcessData an output event list that keeps nothing. run copies
 * the caller's channels into those buffers one block at a time and calls process on each. A
 * refused set-up leaves processor empty, so test the rig before calling run.
 */
#pragma once

// A processor made in the benchmark itself and the fixed buffers that feed it stereo blocks,
// as a host does that drains its event list every block.

#include "midi/backend.h"
#include "plugin/processor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace qvl::bench {

// Reports no events and accepts every added event without keeping it; addRef and release always
// return 1 because the rig holds it as a plain member, not through reference counting.
class DiscardingEventList final : public Steinberg::Vst::IEventList {
public:
    Steinberg::tresult queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 addRef() override { return 1; }
    Steinberg::uint32 release() override { return 1; }
    Steinberg::int32 getEventCount() override { return 0; }
    Steinberg::tresult getEvent(Steinberg::int32, Steinberg::Vst::Event&) override { return Steinberg::kResultFalse; }
    Steinberg::tresult addEvent(Steinberg::Vst::Event&) override { return Steinberg::kResultOk; }
};

struct ReleaseProcessor {
    // The unique_ptr ends the processor through release rather than delete, so its reference count
    // decides when it goes.
    void operator()(plugin::Processor* p) const { static_cast<Steinberg::Vst::IAudioProcessor*>(p)->release(); }
};

class ProcessRig {
public:
    // A real-time processor set up and processing at sampleRate, or none (message printed).
    ProcessRig(Steinberg::int32 blockSize, double sampleRate)
        : block(blockSize),
          processor(new plugin::Processor(midi::createBackend())),
          inLeft(static_cast<std::size_t>(blockSize)),
          inRight(inLeft.size()),
          outLeft(inLeft.size()),
          outRight(inLeft.size()) {
        processor->initialize(nullptr);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, sampleRate};
        if (processor->setupProcessing(setup) != Steinberg::kResultOk) {
            std::fprintf(stderr, "set-up refused\n");
            // Releases the processor at once, so operator bool reports false and the bus wiring
            // below is skipped.
            processor.reset();
            return;
        }
        processor->setActive(true);
        processor->setProcessing(true);
        input.numChannels = 2;
        input.channelBuffers32 = inChannels;
        output.numChannels = 2;
        output.channelBuffers32 = outChannels;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numInputs = 1;
        data.inputs = &input;
        data.numOutputs = 1;
        data.outputs = &output;
        data.outputEvents = &events;
    }

    explicit operator bool() const noexcept { return processor != nullptr; }

    // Processes the two channels (of equal length) block by block.
    void run(const std::vector<float>& left, const std::vector<float>& right) {
        const auto total = static_cast<Steinberg::int32>(left.size());
        // The last block may be short: 48000 samples in blocks of 4096 give eleven full blocks and
        // one of 2944. Only count samples are copied, the rest of each buffer keeping the previous
        // block's samples, and numSamples tells process how many count.
        for (Steinberg::int32 start = 0; start < total; start += block) {
            const Steinberg::int32 count = std::min(block, total - start);
            const auto bytes = sizeof(float) * static_cast<std::size_t>(count);
            std::memcpy(inLeft.data(), left.data() + start, bytes);
            std::memcpy(inRight.data(), right.data() + start, bytes);
            data.numSamples = count;
            // The output lands in outLeft and outRight, which nothing here reads.
            processor->process(data);
        }
    }

    Steinberg::int32 block;
    std::unique_ptr<plugin::Processor, ReleaseProcessor> processor;

private:
    std::vector<float> inLeft, inRight, outLeft, outRight;
    // These pointers come from vectors declared above them and already sized by the constructor;
    // declared before the vectors, they would be taken from vectors not yet constructed.
    float* inChannels[2] = {inLeft.data(), inRight.data()};
    float* outChannels[2] = {outLeft.data(), outRight.data()};
    Steinberg::Vst::AudioBusBuffers input{};
    Steinberg::Vst::AudioBusBuffers output{};
    DiscardingEventList events;
    Steinberg::Vst::ProcessData data;
};

} // namespace qvl::bench
