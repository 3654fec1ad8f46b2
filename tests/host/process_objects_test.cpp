/*
 * Drives the host's process objects through the same VST 3 calls a plug-in makes and reads back
 * what they kept. The objects are the event list with its refusal switches, the parameter changes
 * with one point queue per id, and the audio bus passed to a processor by callProcess.
 * DoublingProcessor copies the ProcessData it receives into `seen`, so the audio test can check
 * what callProcess built from the Block as well as what came back on the bus.
 */
#include "tests/host/audio_bus.h"
#include "tests/host/event_list.h"
#include "tests/host/parameter_changes.h"

#include <gtest/gtest.h>

namespace qvl::test_host {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(EventList, RefusesOnDemandAndKeepsOnlyWhatItAccepted) {
    EventList list;
    Event on = makeNoteOn(0, 60, 0.5f, 1);
    Event off = makeNoteOff(10, 60, 1);

    // Only note-offs are refused here, so the note-on goes in and the note-off is answered with
    // kResultFalse.
    list.refuseNoteOffs();
    EXPECT_EQ(list.addEvent(on), kResultOk);
    EXPECT_EQ(list.addEvent(off), kResultFalse);

    // After this the second note-on is kept and the note-off refused again, so the list holds two
    // events and refusedCount counts both refusals, the earlier one included.
    list.refuseAfter(2);
    EXPECT_EQ(list.addEvent(on), kResultOk);
    EXPECT_EQ(list.addEvent(off), kResultFalse);
    EXPECT_EQ(list.getEventCount(), 2);
    EXPECT_EQ(list.refusedCount(), 2);

    // Once the refusals are lifted, the note-off lands at index 2 with its fields intact. Index 3
    // is one past the end and gets kInvalidArgument.
    list.acceptAll();
    EXPECT_EQ(list.addEvent(off), kResultOk);
    Event back{};
    ASSERT_EQ(list.getEvent(2, back), kResultOk);
    EXPECT_EQ(back.type, Event::kNoteOffEvent);
    EXPECT_EQ(back.sampleOffset, 10);
    EXPECT_EQ(back.noteOff.noteId, 1);
    EXPECT_EQ(list.getEvent(3, back), kInvalidArgument);
}

TEST(ParameterChanges, KeepsOneOrderedQueuePerParameter) {
    ParameterChanges changes;
    // add returns the object itself, so calls chain. Both points for id 4 go into one queue in the
    // order added, so there are two queues, indexed by first appearance: id 4 at 0 and id 9 at 1.
    changes.add(4, 0, 0.25).add(9, 3, 1.0).add(4, 100, 0.75);
    ASSERT_EQ(changes.getParameterCount(), 2);

    IParamValueQueue* first = changes.getParameterData(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getParameterId(), 4u);
    ASSERT_EQ(first->getPointCount(), 2);
    int32 offset = 0;
    ParamValue value = 0.0;
    ASSERT_EQ(first->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 100);
    EXPECT_EQ(value, 0.75);
    // Point index 2 is past the queue's two points, and queue index 2 is past the two queues,
    // which gives nullptr.
    EXPECT_EQ(first->getPoint(2, offset, value), kInvalidArgument);
    EXPECT_EQ(changes.getParameterData(2), nullptr);

    // The plug-in's output side: the same id finds the same queue; points stay in order.
    int32 index = -1;
    // An id that already has a queue gets that queue and its index back, so no third queue is
    // made.
    IParamValueQueue* again = changes.addParameterData(9, index);
    EXPECT_EQ(index, 1);
    int32 pointIndex = -1;
    // Offset 2 lies before the queue's existing point at offset 3 and is refused. An equal offset
    // of 3 is accepted as point index 1.
    EXPECT_EQ(again->addPoint(2, 0.5, pointIndex), kResultFalse);
    EXPECT_EQ(again->addPoint(3, 0.5, pointIndex), kResultOk);
    EXPECT_EQ(pointIndex, 1);
    ParamValue last = 0.0;
    // lastValue reads the final point of the id's queue, so 0.5 rather than the earlier 1.0. An id
    // with no queue answers false.
    ASSERT_TRUE(changes.lastValue(9, last));
    EXPECT_EQ(last, 0.5);
    EXPECT_FALSE(changes.lastValue(5, last));
}

// Doubles the first input channel into every output channel and flags output channel 1 silent.
class DoublingProcessor final : public IAudioProcessor {
public:
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override { return kResultFalse; }
    tresult getBusArrangement(BusDirection, int32, SpeakerArrangement&) override { return kResultFalse; }
    tresult canProcessSampleSize(int32) override { return kResultTrue; }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult setProcessing(TBool) override { return kResultOk; }
    // The copy into `seen` comes first, so the test sees the ProcessData exactly as callProcess
    // built it. Channels handed over without a buffer are skipped.
    tresult process(ProcessData& data) override {
        seen = data;
        AudioBusBuffers& out = data.outputs[0];
        for (int32 c = 0; c < out.numChannels; ++c) {
            if (out.channelBuffers32[c] == nullptr) {
                continue;
            }
            for (int32 i = 0; i < data.numSamples; ++i) {
                out.channelBuffers32[c][i] = 2.0f * data.inputs[0].channelBuffers32[0][i];
            }
        }
        // The value 2 sets bit 1, which flags output channel 1 as silent.
        out.silenceFlags = 2;
        return kResultOk;
    }
    uint32 getTailSamples() override { return 0; }
    ProcessData seen;
};

TEST(AudioBus, HandsChannelsToProcessAndTakesTheSilenceFlagsBack) {
    AudioBus in(1, 4);
    AudioBus out(3, 4);
    const float samples[] = {0.5f, -0.25f};
    in.setChannel(0, samples);
    in.setSilenceFlags(0);
    // Channel 2 gets no buffer, and the 9.0 fill shows which samples the processor wrote.
    out.setChannelMissing(2);
    out.fill(9.0f);

    DoublingProcessor processor;
    Block block;
    block.numSamples = 4;
    block.inputs = {&in};
    block.outputs = {&out};
    block.processMode = kOffline;
    ASSERT_EQ(callProcess(processor, block), kResultOk);

    EXPECT_EQ(processor.seen.numInputs, 1);
    EXPECT_EQ(processor.seen.numOutputs, 1);
    EXPECT_EQ(processor.seen.processMode, kOffline);
    EXPECT_EQ(processor.seen.outputEvents, nullptr);
    // Every output channel doubles input channel 0, so 0.5 becomes 1.0 in channel 0 and -0.25
    // becomes -0.5 in channel 1.
    EXPECT_EQ(out.channel(0)[0], 1.0f);
    EXPECT_EQ(out.channel(1)[1], -0.5f);
    EXPECT_EQ(out.channel(1)[3], 0.0f); // setChannel zero-fills the rest of the input
    EXPECT_EQ(out.channel(2)[0], 9.0f); // no buffer handed over for the missing channel
    // The flags the processor set during the call are read back from the output bus.
    EXPECT_EQ(out.silenceFlags(), 2u);
}

} // namespace
} // namespace qvl::test_host
