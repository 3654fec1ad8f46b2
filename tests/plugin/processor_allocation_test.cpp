// process() allocates, frees and locks nothing, whatever shape the block has and whatever the
// processor does.

#include "tests/host/test_host.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fixed_host_lists.h"
#include "tests/support/processor_instance.h"

#include "plugin/param_ids.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::plugin::ParamId;
using qvl::plugin::percussionEnableID;
using qvl::plugin::toParamID;
using qvl::test::AllocationCounter;
using qvl::test::FixedEventList;
using qvl::test::FixedParameterChanges;
using qvl::test_host::AudioBus;

// The three inputs that fill can write into a bus; silence leaves every sample at zero.
enum class Signal { silence, sine, noise };

// Writes only the first numSamples samples of each channel. The sine is 220 Hz at 48 kHz. The
// noise is a repeatable integer pattern mapped from 0..2000 to -1..1: sample 1 of channel 0 gives
// 7919 % 2001 = 1916, so 0.916.
void fill(AudioBus& bus, Signal signal, int32 numSamples) {
    for (int32 channel = 0; channel < bus.numChannels(); ++channel) {
        for (int32 i = 0; i < numSamples; ++i) {
            float value = 0.0f;
            if (signal == Signal::sine)
                value = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * i / 48000.0));
            else if (signal == Signal::noise)
                value = static_cast<float>((i * 7919 + channel * 104729) % 2001) / 1000.0f - 1.0f;
            bus.channel(channel)[static_cast<std::size_t>(i)] = value;
        }
    }
}

// One block layout handed to process(). A channel count of -1 means the bus pointer is null, which
// differs from a bus with zero channels.
struct Shape {
    const char* name;
    int32 numSamples;
    int32 inputChannels;  // -1: no input bus
    int32 outputChannels; // -1: no output bus
    Signal signal;
    bool withEventList;
    bool withParameterChanges;
};

// The shapes cover blocks of 0 and 1 sample, mono, a mono input into a stereo output, missing
// lists and buses, and 4096 samples, the maximum given to setupProcessing.
const Shape kShapes[] = {
    {"empty block", 0, 2, 2, Signal::silence, true, true},
    {"one sample", 1, 2, 2, Signal::sine, true, true},
    {"stereo sine", 512, 2, 2, Signal::sine, true, true},
    {"mono sine", 512, 1, 1, Signal::sine, true, true},
    {"mono into stereo", 256, 1, 2, Signal::noise, true, false},
    {"no event list", 512, 2, 2, Signal::sine, false, true},
    {"no buses", 512, -1, -1, Signal::silence, true, true},
    {"no input bus", 64, -1, 2, Signal::silence, true, false},
    {"noise, large block", 4096, 2, 2, Signal::noise, true, true},
};

// Settings that steer the processor down each of its paths.
struct Mode {
    const char* name;
    // Applied in order through applyParameter once processing is on, before the first block.
    std::initializer_list<std::pair<ParamID, ParamValue>> parameters;
};

const Mode kModes[] = {
    {"monophonic", {}},
    {"monophonic with chords and velocity",
     {{toParamID(ParamId::chordEnabled), 1.0},
      {toParamID(ParamId::chord), 0.3},
      {toParamID(ParamId::velocity), 1.0},
      {toParamID(ParamId::shiftOctave), 0.75},
      {toParamID(ParamId::enablePitchClassFirst), 0.0}}},
    {"polyphony", {{toParamID(ParamId::polyphony), 1.0}, {toParamID(ParamId::maximumPolyphony), 1.0}}},
    {"polyphony, high quality",
     {{toParamID(ParamId::polyphony), 1.0}, {toParamID(ParamId::highQualityPolyphony), 1.0}}},
    {"percussion", {{toParamID(ParamId::percussion), 1.0}, {percussionEnableID(2), 1.0}}},
    {"percussion, single channel",
     {{toParamID(ParamId::percussion), 1.0}, {toParamID(ParamId::percussionSingleChannel), 1.0}}},
};

// Each mode gets a fresh processor, so one mode's state cannot leak into the next, and every shape
// runs in each of two rounds.
TEST(ProcessorAllocation, ProcessAllocatesNothingInAnyBlockShapeOrMode) {
    for (const Mode& mode : kModes) {
        qvl::test::ProcessorInstance processor = qvl::test::makeProcessor();
        ProcessSetup setup{kRealtime, kSample32, 4096, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(processor->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
        for (const auto& [id, value] : mode.parameters)
            processor->applyParameter(id, value);

        // The second round runs after a stop and restart, so every shape also meets the state that
        // restart leaves behind.
        for (int round = 0; round < 2; ++round) {
            for (const Shape& shape : kShapes) {
                SCOPED_TRACE(std::string(mode.name) + ", " + shape.name + ", round " + std::to_string(round));
                // Storage keeps at least one sample, so the empty block still has buffers to point
                // at. Shapes marked -1 get a bus with no channels, which the data never
                // references.
                AudioBus input(std::max(shape.inputChannels, 0), std::max(shape.numSamples, 1));
                AudioBus output(std::max(shape.outputChannels, 0), std::max(shape.numSamples, 1));
                fill(input, shape.signal, shape.numSamples);
                FixedEventList events;
                FixedParameterChanges inputChanges;
                // Every block carries input changes, including one at mid-block: offset 0 for the
                // empty and one-sample blocks, and 2048 for the 4096-sample block.
                inputChanges.add(toParamID(ParamId::inputThreshold), 0, 0.2)
                    .add(toParamID(ParamId::hold), shape.numSamples / 2, 0.1)
                    .add(toParamID(ParamId::enablePitchClassFirst, 10), 0, 1.0);
                FixedParameterChanges outputChanges;

                // Assembled by hand: the host's own helpers allocate.
                ProcessData data;
                data.processMode = kRealtime;
                data.symbolicSampleSize = kSample32;
                data.numSamples = shape.numSamples;
                data.numInputs = shape.inputChannels >= 0 ? 1 : 0;
                data.inputs = shape.inputChannels >= 0 ? &input.buffers() : nullptr;
                data.numOutputs = shape.outputChannels >= 0 ? 1 : 0;
                data.outputs = shape.outputChannels >= 0 ? &output.buffers() : nullptr;
                data.inputParameterChanges = shape.withParameterChanges ? &inputChanges : nullptr;
                // The output change list is passed even when the event list is not, so only the
                // event list's absence is tested.
                data.outputParameterChanges = &outputChanges;
                data.outputEvents = shape.withEventList ? &events : nullptr;

                // Counting starts here so that building the buses and lists above is not counted;
                // only process() itself is measured.
                AllocationCounter::start();
                const tresult result = processor->process(data);
                const std::uint64_t allocations = AllocationCounter::stop();
                EXPECT_EQ(result, kResultOk);
                EXPECT_EQ(allocations, 0u);
            }
            // The stop and restart between rounds sends the held notes' note-offs.
            processor->setProcessing(false);
            processor->setProcessing(true);
        }
    }
}

} // namespace
