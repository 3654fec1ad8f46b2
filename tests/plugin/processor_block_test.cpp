// The processing block as a host drives it: refusals, pass-through of the input, silence
// flags and blocks without samples.

#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Also the maximum block size that SetUp gives the host.
constexpr int32 kBlock = 256;

// Each sample gets a distinct value, so a misplaced copy shows up: ramp(3, -0.5f, 0.003f) gives
// -0.5, -0.497, -0.494.
std::vector<float> ramp(int32 count, float start, float step) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int32 i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = start + step * static_cast<float>(i);
    return samples;
}

// The host loads the bundle when the fixture is built, and SetUp starts processing at 48 kHz. Each
// test therefore begins with processing already on.
class ProcessorBlock : public ::testing::Test {
protected:
    void SetUp() override { host.startProcessing(48000.0, kBlock); }

    // A null bus leaves that side of the Block empty, which is how the tests present a host with
    // no input or output bus.
    tresult run(AudioBus* input, AudioBus* output, int32 numSamples, int32 sampleSize = kSample32,
                IEventList* events = nullptr) {
        Block block;
        block.numSamples = numSamples;
        if (input != nullptr)
            block.inputs = {input};
        if (output != nullptr)
            block.outputs = {output};
        block.outputEvents = events;
        block.symbolicSampleSize = sampleSize;
        return host.process(block);
    }

    PluginHost host{QVL_BUNDLE_PATH};
};

TEST_F(ProcessorBlock, RefusesWrongSampleSizeAndNegativeCountsLeavingTheOutputUntouched) {
    struct Case {
        int32 sampleSize;
        int32 numSamples;
    };
    // A 64-bit sample size, a negative count, and both together: each must be refused with
    // kInvalidArgument.
    for (const Case& c : {Case{kSample64, kBlock}, Case{kSample32, -1}, Case{kSample64, -5}}) {
        SCOPED_TRACE(c.numSamples);
        AudioBus input(2, kBlock);
        input.fill(0.25f);
        AudioBus output(2, kBlock);
        output.fill(0.75f);
        // The output is set to values and flags the processor would not write, so any change to
        // the buffer shows.
        output.setSilenceFlags(0x5);
        EventList events;
        EXPECT_EQ(run(&input, &output, c.numSamples, c.sampleSize, &events), kInvalidArgument);
        for (int32 channel = 0; channel < 2; ++channel)
            for (float sample : output.channel(channel))
                ASSERT_EQ(sample, 0.75f);
        EXPECT_EQ(output.silenceFlags(), 0x5u);
        EXPECT_TRUE(events.events().empty());
    }
}

TEST_F(ProcessorBlock, CopiesTheInputThrough) {
    const std::vector<float> left = ramp(kBlock, -0.5f, 0.003f);
    const std::vector<float> right = ramp(kBlock, 0.9f, -0.002f);
    const BlockResult result = host.processBlock(kBlock, {left, right});
    ASSERT_EQ(result.result, kResultOk);
    ASSERT_EQ(result.outputs.size(), 2u);
    EXPECT_EQ(result.outputs[0], left);
    EXPECT_EQ(result.outputs[1], right);
    EXPECT_EQ(result.outputSilenceFlags, 0u);
}

// The same bus serves as input and output, so the processor must read each sample before it
// overwrites it.
TEST_F(ProcessorBlock, ProcessesInPlace) {
    AudioBus bus(2, kBlock);
    bus.setChannel(0, ramp(kBlock, 0.1f, 0.001f));
    bus.setChannel(1, ramp(kBlock, -0.1f, -0.001f));
    ASSERT_EQ(run(&bus, &bus, kBlock), kResultOk);
    EXPECT_EQ(bus.channel(0)[100], 0.1f + 0.001f * 100.0f);
    EXPECT_EQ(bus.channel(1)[100], -0.1f - 0.001f * 100.0f);
}

TEST_F(ProcessorBlock, SilencesFlaggedAndNonFiniteInputSamples) {
    AudioBus input(2, kBlock);
    input.fill(0.5f);
    // Positive infinity, negative infinity and NaN at samples 3 to 5 must come out as zero.
    input.channel(0)[3] = std::numeric_limits<float>::infinity();
    input.channel(0)[4] = -std::numeric_limits<float>::infinity();
    input.channel(0)[5] = std::nanf("");
    input.setSilenceFlags(0x2); // right channel flagged silent although it holds 0.5
    AudioBus output(2, kBlock);
    output.fill(0.3f);
    ASSERT_EQ(run(&input, &output, kBlock), kResultOk);

    for (int32 i = 0; i < kBlock; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(output.channel(0)[i], i >= 3 && i <= 5 ? 0.0f : 0.5f);
        EXPECT_EQ(output.channel(1)[i], 0.0f);
    }
    EXPECT_EQ(output.silenceFlags(), 0x2u) << "the output copies the input's flags";
}

// A mono input into a stereo output: the second channel is zeroed even though it held 0.9.
TEST_F(ProcessorBlock, ZeroesOutputChannelsWithoutAnInputCounterpart) {
    AudioBus input(1, kBlock);
    input.fill(0.4f);
    AudioBus output(2, kBlock);
    output.fill(0.9f);
    ASSERT_EQ(run(&input, &output, kBlock), kResultOk);
    for (int32 i = 0; i < kBlock; ++i) {
        ASSERT_EQ(output.channel(0)[i], 0.4f);
        ASSERT_EQ(output.channel(1)[i], 0.0f);
    }
}

TEST_F(ProcessorBlock, CopesWithMissingBusesAndChannels) {
    AudioBus output(2, kBlock);
    output.fill(0.9f);
    // With no input bus, every output channel is zeroed and flagged silent; 3 sets the bits for
    // both channels.
    ASSERT_EQ(run(nullptr, &output, kBlock), kResultOk);
    EXPECT_EQ(output.channel(0)[0], 0.0f);
    EXPECT_EQ(output.channel(1)[kBlock - 1], 0.0f);
    EXPECT_EQ(output.silenceFlags(), 3u) << "without an input every channel is silent";

    AudioBus input(2, kBlock);
    input.fill(0.2f);
    // The input's channel 0 is marked missing, and the output's channel 0 must then come out
    // zeroed.
    input.setChannelMissing(0);
    AudioBus partialOutput(2, kBlock);
    partialOutput.setChannelMissing(1);
    ASSERT_EQ(run(&input, &partialOutput, kBlock), kResultOk);
    EXPECT_EQ(partialOutput.channel(0)[10], 0.0f);

    // Neither a missing output bus nor missing buses on both sides may make process() fail.
    ASSERT_EQ(run(&input, nullptr, kBlock), kResultOk);
    ASSERT_EQ(run(nullptr, nullptr, kBlock), kResultOk);
}

TEST_F(ProcessorBlock, LeavesTheBuffersAloneInABlockWithoutSamples) {
    AudioBus input(2, 8);
    input.fill(0.5f);
    AudioBus output(2, 8);
    output.fill(0.7f);
    output.setSilenceFlags(0x1);
    // A block of zero samples must return kResultOk while leaving the output's samples and flags
    // as they were.
    ASSERT_EQ(run(&input, &output, 0), kResultOk);
    EXPECT_EQ(output.channel(0)[0], 0.7f);
    EXPECT_EQ(output.silenceFlags(), 0x1u);
    EXPECT_EQ(host.processBlock(0, {}).result, kResultOk);
}

TEST_F(ProcessorBlock, RunsOfflineAndInPrefetchBlocks) {
    const std::vector<float> left = ramp(kBlock, 0.0f, 0.001f);
    for (int32 mode : {kPrefetch, kRealtime}) {
        SCOPED_TRACE(mode);
        AudioBus input(2, kBlock);
        input.setChannel(0, left);
        AudioBus output(2, kBlock);
        Block block;
        block.numSamples = kBlock;
        block.inputs = {&input};
        block.outputs = {&output};
        // Each block is marked with its own process mode; the input must still pass through,
        // ending at the ramp's last value.
        block.processMode = mode;
        ASSERT_EQ(host.process(block), kResultOk);
        EXPECT_EQ(output.channel(0)[kBlock - 1], left.back());
    }
}

} // namespace
