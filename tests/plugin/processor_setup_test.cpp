// The processor's set-up and activation calls, through a loaded bundle as hosts make them.

#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Loads the plug-in bundle through a test host and checks the processor's set-up calls as a host
// makes them. It covers which rates, sample sizes and block sizes are accepted, which bus layouts
// are taken, the buses declared, latency and tail, and repeated start and stop. Refused calls are
// checked to leave the earlier settings in place.
constexpr SpeakerArrangement kMono = SpeakerArr::kMono;
constexpr SpeakerArrangement kStereo = SpeakerArr::kStereo;

class ProcessorSetup : public ::testing::Test {
protected:
    // Google Test builds a fresh fixture for each test, so every test loads its own host and no
    // set-up carries over.
    PluginHost host{QVL_BUNDLE_PATH};
};

TEST_F(ProcessorSetup, AcceptsOnly32BitSamplesSupportedRatesAndPositiveBlocks) {
    struct Case {
        double sampleRate;
        int32 maxBlock;
        int32 sampleSize;
        tresult expected;
    };
    // 44.1, 48, 88.2 and 96 kHz pass with any positive block, even 1. 22050 Hz, the fractional
    // 44100.5 Hz, 64-bit samples and blocks of 0 or -1 are refused.
    const Case cases[] = {
        {48000.0, 512, kSample32, kResultOk},    {44100.0, 32, kSample32, kResultOk},
        {88200.0, 4096, kSample32, kResultOk},   {96000.0, 1, kSample32, kResultOk},
        {22050.0, 512, kSample32, kResultFalse}, {44100.5, 512, kSample32, kResultFalse},
        {48000.0, 512, kSample64, kResultFalse}, {48000.0, 0, kSample32, kResultFalse},
        {48000.0, -1, kSample32, kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sampleRate) + " Hz, block " + std::to_string(c.maxBlock) + ", size " +
                     std::to_string(c.sampleSize));
        EXPECT_EQ(host.setupProcessing(c.sampleRate, c.maxBlock, kRealtime, c.sampleSize), c.expected);
    }
}

TEST_F(ProcessorSetup, OffersOnly32BitProcessing) {
    EXPECT_EQ(host.processor().canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(host.processor().canProcessSampleSize(kSample64), kResultFalse);
    // A value that is no sample size at all is refused, just like 64-bit.
    EXPECT_EQ(host.processor().canProcessSampleSize(7), kResultFalse);
}

TEST_F(ProcessorSetup, AcceptsMatchingMonoOrStereoBusesOnly) {
    SpeakerArrangement stereo = kStereo;
    SpeakerArrangement mono = kMono;
    SpeakerArrangement surround = SpeakerArr::k51;
    SpeakerArrangement twoBuses[] = {kStereo, kStereo};
    IAudioProcessor& processor = host.processor();

    // Refused layouts: input and output of different widths, two buses on either side, 5.1, a null
    // array and zero buses.
    EXPECT_EQ(processor.setBusArrangements(&mono, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(&stereo, 1, &mono, 1), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(twoBuses, 2, &stereo, 1), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(&stereo, 1, twoBuses, 2), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(&surround, 1, &surround, 1), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(nullptr, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(&stereo, 1, nullptr, 1), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(&stereo, 0, &stereo, 0), kResultFalse);

    // A refusal changes nothing.
    SpeakerArrangement arrangement = 0;
    // After all those refusals the input is still the default stereo.
    ASSERT_EQ(processor.getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kStereo);

    // Matching mono in and out is taken, and stereo can be set back afterwards.
    EXPECT_EQ(host.setBusArrangements(kMono, kMono), kResultOk);
    ASSERT_EQ(processor.getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kMono);
    ASSERT_EQ(processor.getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kMono);

    EXPECT_EQ(host.setBusArrangements(kStereo, kStereo), kResultOk);
    ASSERT_EQ(processor.getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kStereo);
}

TEST_F(ProcessorSetup, DeclaresAudioInputThroughAndNoteOutput) {
    IComponent& component = host.component();
    // One audio bus in, one audio bus out, and one event output for the detected notes, with no
    // event input.
    ASSERT_EQ(component.getBusCount(kAudio, kInput), 1);
    ASSERT_EQ(component.getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(component.getBusCount(kEvent, kInput), 0);
    ASSERT_EQ(component.getBusCount(kEvent, kOutput), 1);

    struct Case {
        MediaType type;
        BusDirection direction;
        const char* name;
        int32 channels;
    };
    const Case cases[] = {
        {kAudio, kInput, "Audio input", 2},
        {kAudio, kOutput, "Audio through", 2},
        {kEvent, kOutput, "Detected notes", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusInfo info{};
        ASSERT_EQ(component.getBusInfo(c.type, c.direction, 0, info), kResultOk);
        EXPECT_EQ(toUtf8(info.name), c.name);
        EXPECT_EQ(info.mediaType, c.type);
        EXPECT_EQ(info.direction, c.direction);
        EXPECT_EQ(info.channelCount, c.channels);
        EXPECT_EQ(info.busType, kMain);
        EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
    }

    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(host.processor().getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kStereo);
    ASSERT_EQ(host.processor().getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kStereo);
}

TEST_F(ProcessorSetup, ReportsNoLatencyAndAFourSecondTail) {
    EXPECT_EQ(host.processor().getLatencySamples(), 0u);
    // The tail is four seconds of samples: 4 × 44100 = 176400 before any set-up, then 4 × 48000 =
    // 192000 and 4 × 96000 = 384000.
    EXPECT_EQ(host.processor().getTailSamples(), 176400u) << "before set-up the default 44.1 kHz applies";

    struct Case {
        double sampleRate;
        uint32 tail;
    };
    for (const Case& c : {Case{44100.0, 176400u}, Case{48000.0, 192000u}, Case{96000.0, 384000u}}) {
        SCOPED_TRACE(c.sampleRate);
        ASSERT_EQ(host.setupProcessing(c.sampleRate, 512), kResultOk);
        EXPECT_EQ(host.processor().getTailSamples(), c.tail);
    }

    // A refused set-up keeps the rate of the last accepted one.
    ASSERT_EQ(host.setupProcessing(22050.0, 512), kResultFalse);
    // The refused 22050 Hz set-up leaves the 96 kHz tail of 384000 in place.
    EXPECT_EQ(host.processor().getTailSamples(), 384000u);
}

TEST_F(ProcessorSetup, StartsAndStopsRepeatedly) {
    host.startProcessing(48000.0, 512);
    // Stopping twice in a row is accepted, and a block runs after each restart, including after
    // deactivating and activating again.
    EXPECT_EQ(host.setProcessing(false), kResultOk);
    EXPECT_EQ(host.setProcessing(false), kResultOk);
    EXPECT_EQ(host.setProcessing(true), kResultOk);
    EXPECT_EQ(host.processBlock(512, {}).result, kResultOk);
    EXPECT_EQ(host.setProcessing(false), kResultOk);
    EXPECT_EQ(host.setActive(false), kResultOk);
    EXPECT_EQ(host.setActive(true), kResultOk);
    EXPECT_EQ(host.setProcessing(true), kResultOk);
    EXPECT_EQ(host.processBlock(64, {}).result, kResultOk);
}

} // namespace
