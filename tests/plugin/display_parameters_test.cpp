// The display values the processor writes after each block: their order, sources, scaling and
// clamping, hosts that refuse a queue, and what a processed tone or chord shows.

#include "plugin/display_parameters.h"

#include "tests/host/test_host.h"
#include "tests/support/fixed_host_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::NoteList;
using qvl::NoteSlot;
using qvl::plugin::DisplaySources;
using qvl::plugin::writeDisplayParameters;
using qvl::test::FixedParameterChanges;

// Any offset works. write checks that every point carries exactly this one.
constexpr int32 kOffset = 99;

// noteId is set to the pitch, so each note in a list has its own id.
NoteSlot note(int pitch, float exactPitch, float confidence) {
    NoteSlot slot;
    slot.noteId = pitch;
    slot.pitch = static_cast<std::int16_t>(pitch);
    slot.exactPitch = exactPitch;
    slot.confidence = confidence;
    return slot;
}

// Keeps the order given, which the strongest-note cases depend on.
NoteList listOf(std::initializer_list<NoteSlot> slots) {
    NoteList list;
    for (const NoteSlot& slot : slots)
        list.append(slot);
    return list;
}

// The ids in the order they are written; Polyphony only while Percussion is on.
std::vector<ParamID> writeOrder(bool percussionOn) {
    // 203 and 205 come first, then 23 when it is written, then 270 to 274 with 274 before 273,
    // then the pad enables 121 to 131. Next come the three ids of each of the 12 voices (210 + v,
    // 250 + v, 230 + v), and last 200, 204, 201 and 202. That makes 58 ids, or 59 with 23.
    std::vector<ParamID> ids = {203, 205};
    if (percussionOn)
        ids.push_back(23);
    for (ParamID id : {270, 271, 272, 274, 273})
        ids.push_back(id);
    for (ParamID pad = 121; pad <= 131; ++pad)
        ids.push_back(pad);
    for (ParamID voice = 0; voice < 12; ++voice)
        for (ParamID first : {210, 250, 230})
            ids.push_back(first + voice);
    for (ParamID id : {200, 204, 201, 202})
        ids.push_back(id);
    return ids;
}

struct Written {
    std::vector<ParamID> order;
    std::map<ParamID, ParamValue> values;
};

// Runs the writer into an empty fixed list. It expects one point per queue, and records the ids in
// the order their queues were added together with each value.
Written write(const DisplaySources& sources) {
    FixedParameterChanges changes;
    writeDisplayParameters(changes, kOffset, sources);
    Written result;
    for (int32 i = 0; i < changes.getParameterCount(); ++i) {
        IParamValueQueue* queue = changes.getParameterData(i);
        EXPECT_EQ(queue->getPointCount(), 1) << "parameter " << queue->getParameterId();
        int32 offset = -1;
        ParamValue value = -1.0;
        queue->getPoint(0, offset, value);
        EXPECT_EQ(offset, kOffset);
        result.order.push_back(queue->getParameterId());
        result.values[queue->getParameterId()] = value;
    }
    return result;
}

// One note fills voice 0 with 69.25/127, 69/127 and 0.8. Voices 1 to 11 are written as 0, so
// values from an earlier block do not linger. 202 shows the note count over 12, here 1/12.
TEST(DisplayParameters, WritesEveryValueOnceInItsOrderAndClearsStaleVoices) {
    DisplaySources sources;
    sources.notes = listOf({note(69, 69.25f, 0.8f)});
    sources.envelope = 0.3f;
    const Written written = write(sources);
    EXPECT_EQ(written.order, writeOrder(false));
    const std::map<ParamID, ParamValue> expected = {
        {203, 0.3f},
        {205, 0.0},
        {270, 0.0},
        {271, 0.0},
        {272, 0.0},
        {274, 0.0},
        {273, 0.0},
        {121, 0.0},
        {131, 0.0},
        {210, 69.25f / 127.0},
        {250, 69.0 / 127.0},
        {230, 0.8f},
        {211, 0.0},
        {251, 0.0},
        {231, 0.0},
        {221, 0.0},
        {261, 0.0},
        {241, 0.0},
        {200, 69.25f / 127.0},
        {204, 69.0 / 127.0},
        {201, 0.8f},
        {202, 1.0 / 12.0},
    };
    for (const auto& [id, value] : expected)
        EXPECT_DOUBLE_EQ(written.values.at(id), value) << "parameter " << id;

    sources.percussionOn = true;
    EXPECT_EQ(write(sources).order, writeOrder(true));
}

TEST(DisplayParameters, ShowsEachSourceScaledAndClamped) {
    struct Case {
        const char* name;
        DisplaySources sources;
        std::map<ParamID, ParamValue> shown;
    };
    // Starts from default sources and applies one edit, so each case sets only what it tests.
    const auto with = [](auto edit) {
        DisplaySources sources;
        edit(sources);
        return sources;
    };
    const Case cases[] = {
        {"a chord: the first of the most confident notes is the strongest",
         with([](DisplaySources& s) {
             // Confidences 0.5, 0.9 and 0.9: the first note with the highest confidence, 64.1, is
             // shown as the strongest, and the count shows 3/12.
             s.notes = listOf({note(60, 60.0f, 0.5f), note(64, 64.1f, 0.9f), note(67, 66.9f, 0.9f)});
         }),
         {{200, 64.1f / 127.0},
          {204, 64.0 / 127.0},
          {201, 0.9f},
          {202, 3.0 / 12.0},
          {212, 66.9f / 127.0},
          {252, 67.0 / 127.0},
          {232, 0.9f},
          {213, 0.0}}},
        {"notes without confidence show no strongest note",
         with([](DisplaySources& s) {
             // With every confidence at 0, 200, 204 and 201 show 0, but the voices and the count
             // are still shown.
             s.notes = listOf({note(60, 60.0f, 0.0f), note(72, 72.0f, 0.0f)});
         }),
         {{200, 0.0}, {204, 0.0}, {201, 0.0}, {202, 2.0 / 12.0}, {250, 60.0 / 127.0}, {251, 72.0 / 127.0}}},
        {"a percussion hit within its hold",
         with([](DisplaySources& s) {
             // Pad 3 shows as (3 + 1)/12 on 273 while the hold has samples left. Polyphony 23 is
             // written as 0 because percussion is on.
             s.percussionOn = true;
             s.notes = listOf({note(60, 60.0f, 1.0f)});
             s.detectedPad = 3;
             s.detectedPadHoldSamples = 1;
         }),
         {{273, 4.0 / 12.0}, {23, 0.0}, {205, 0.0}, {250, 60.0 / 127.0}}},
        {"a percussion hit after its hold",
         with([](DisplaySources& s) {
             // With the hold at 0 samples, 273 falls back to 0.
             s.percussionOn = true;
             s.detectedPad = 3;
             s.detectedPadHoldSamples = 0;
         }),
         {{273, 0.0}}},
        {"training, waiting for the input to go quiet",
         with([](DisplaySources& s) {
             // Pad 4 shows as 5/12 and five examples as 5/12. With no capture under way and not
             // armed, waiting shows 1.0.
             s.recordingPad = 4;
             s.examplesRecorded = 5;
             s.captureIndex = -1;
             s.armed = false;
         }),
         {{271, 5.0 / 12.0}, {272, 5.0 / 12.0}, {274, 1.0}}},
        {"training, a take being captured",
         with([](DisplaySources& s) {
             // Twelve examples show as 1.0 and pad 11 as 12/12. A capture index of 10 means
             // waiting shows 0.
             s.recordingPad = 11;
             s.examplesRecorded = 12;
             s.captureIndex = 10;
             s.armed = false;
         }),
         {{271, 1.0}, {272, 1.0}, {274, 0.0}}},
        {"training, armed for the next take",
         with([](DisplaySources& s) {
             // Once armed, waiting shows 0 even while a pad is being trained.
             s.recordingPad = 1;
             s.armed = true;
         }),
         {{271, 2.0 / 12.0}, {274, 0.0}}},
        {"waiting needs a pad being trained",
         with([](DisplaySources& s) { s.armed = false; }),
         {{271, 0.0}, {274, 0.0}}},
        {"only learned and enabled pads show as enabled",
         with([](DisplaySources& s) {
             // 0b0110 & 0b1010 = 0b0010: only pad 1 is both learned and enabled, so 121 shows 1.0.
             // 122 shows 0 because pad 2 is learned but not enabled, and 123 shows 0 because pad 3
             // is enabled but not learned. 270 shows the learned mask alone, 6/4095.
             s.learnedMask = 0b0110;
             s.enableMask = 0b1010;
         }),
         {{270, 6.0 / 4095.0}, {121, 1.0}, {122, 0.0}, {123, 0.0}}},
        {"every pad learned",
         with([](DisplaySources& s) {
             // 0x0FFE sets bits 1 to 11, giving 4094/4095 and every enable from 121 to 131 on.
             s.learnedMask = 0x0FFE;
             s.enableMask = 0x0FFE;
         }),
         {{270, 4094.0 / 4095.0}, {121, 1.0}, {131, 1.0}}},
        {"polyphonic standby", with([](DisplaySources& s) { s.polyphonicStandby = true; }), {{205, 1.0}}},
        {"values outside 0 to 1 clamp, NaN shows as 0",
         with([](DisplaySources& s) {
             // A NaN envelope shows 0. An exact pitch of 130 and a confidence of 1.5 clamp to 1.0,
             // and -3 clamps to 0.
             s.envelope = std::numeric_limits<float>::quiet_NaN();
             s.notes = listOf({note(127, 130.0f, 1.5f), note(0, -3.0f, 0.2f)});
         }),
         {{203, 0.0}, {210, 1.0}, {230, 1.0}, {211, 0.0}, {200, 1.0}, {201, 1.0}}},
        {"a loud envelope clamps", with([](DisplaySources& s) { s.envelope = 2.0f; }), {{203, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written written = write(c.sources);
        // Every case must also keep the write order.
        EXPECT_EQ(written.order, writeOrder(c.sources.percussionOn));
        for (const auto& [id, value] : c.shown)
            EXPECT_DOUBLE_EQ(written.values.at(id), value) << "parameter " << id;
    }
}

// Output changes of a host that keeps no queue for some ids.
class SelectiveParameterChanges final : public qvl::test::Borrowed<IParameterChanges> {
public:
    // Adds queues to a fixed list but refuses the ids given. The fixed list is public so the test
    // can read back what was added.
    explicit SelectiveParameterChanges(std::set<ParamID> refusedIds) : refused(std::move(refusedIds)) {}
    int32 getParameterCount() override { return inner.getParameterCount(); }
    IParamValueQueue* getParameterData(int32 index) override { return inner.getParameterData(index); }
    // Returns nullptr for a refused id, as a host with no queue for it would.
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override {
        return refused.count(id) != 0 ? nullptr : inner.addParameterData(id, index);
    }

    FixedParameterChanges inner;

private:
    std::set<ParamID> refused;
};

TEST(DisplayParameters, SkipsTheIdsTheHostHasNoQueueFor) {
    DisplaySources sources;
    sources.notes = listOf({note(69, 69.0f, 0.7f)});
    // The writer must skip the three refused ids and keep writing the rest in their usual order.
    SelectiveParameterChanges changes({203, 210, 202});
    writeDisplayParameters(changes, kOffset, sources);
    std::vector<ParamID> expected;
    for (ParamID id : writeOrder(false))
        if (id != 203 && id != 210 && id != 202)
            expected.push_back(id);
    std::vector<ParamID> order;
    for (int32 i = 0; i < changes.getParameterCount(); ++i)
        order.push_back(changes.getParameterData(i)->getParameterId());
    EXPECT_EQ(order, expected);
}

// Through the bundle: what a played tone leaves in the output changes of each block.
class DisplayInHost : public ::testing::Test {
protected:
    // At 48 kHz a block of 512 samples lasts about 10.7 ms, so 40 blocks are about 0.43 s.
    static constexpr int32 kBlock = 512;
    static constexpr double kRate = 48000.0;

    // Processing runs offline, and every block passes kOffline as well.
    void SetUp() override { host.startProcessing(kRate, kBlock, kOffline); }

    // One block of a sine at frequency (0: silence); the output changes of the block.
    ParameterChanges& playBlock(double frequency, ParameterChanges* inputChanges = nullptr) {
        // The sine is the same on both input channels with amplitude 0.5. Clearing the output
        // before each block means shown sees only that block's changes.
        audioIn.fill(0.0f);
        if (frequency > 0.0) {
            for (int32 i = 0; i < kBlock; ++i) {
                // Time counts from position, so the sine continues smoothly from one block to the
                // next.
                const double t = static_cast<double>(position + i) / kRate;
                const auto s = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * t));
                audioIn.channel(0)[static_cast<std::size_t>(i)] = s;
                audioIn.channel(1)[static_cast<std::size_t>(i)] = s;
            }
        }
        output.clear();
        Block block;
        block.numSamples = kBlock;
        block.inputs = {&audioIn};
        block.outputs = {&audioOut};
        block.inputChanges = inputChanges;
        block.outputChanges = &output;
        block.processMode = kOffline;
        EXPECT_EQ(host.process(block), kResultOk);
        position += kBlock;
        return output;
    }

    // Each display id must be written once per block at the last sample, kBlock - 1. It returns
    // -1.0 when the id is missing, after recording the failure.
    ParamValue shown(ParamID id) {
        const ParamValueQueue* queue = output.find(id);
        EXPECT_NE(queue, nullptr) << "parameter " << id << " not written";
        if (queue == nullptr)
            return -1.0;
        EXPECT_EQ(queue->points().size(), 1u);
        EXPECT_EQ(queue->points().back().sampleOffset, kBlock - 1);
        return queue->points().back().value;
    }

    PluginHost host{QVL_BUNDLE_PATH};
    AudioBus audioIn{2, kBlock};
    AudioBus audioOut{2, kBlock};
    ParameterChanges output;
    std::int64_t position = 0;
};

// Forty blocks of 440 Hz settle on note 69, the standard pitch of that frequency, shown both
// exactly and rounded on voice 0. Voice 1 shows nothing.
TEST_F(DisplayInHost, ADetectedToneShowsItsPitchConfidenceAndEnvelopeAtTheLastSample) {
    for (int i = 0; i < 40; ++i)
        playBlock(440.0);
    EXPECT_NEAR(shown(200) * 127.0, 69.0, 0.1);
    EXPECT_DOUBLE_EQ(shown(204), 69.0 / 127.0);
    EXPECT_GT(shown(201), 0.0);
    EXPECT_DOUBLE_EQ(shown(202), 1.0 / 12.0);
    EXPECT_GT(shown(203), 0.0);
    EXPECT_DOUBLE_EQ(shown(250), 69.0 / 127.0);
    EXPECT_DOUBLE_EQ(shown(251), 0.0);
    EXPECT_EQ(output.find(23), nullptr); // Polyphony is written only while Percussion is on

    // After 40 silent blocks the count, voice 0 and the confidence fall back to 0.
    for (int i = 0; i < 40; ++i)
        playBlock(0.0);
    EXPECT_DOUBLE_EQ(shown(202), 0.0);
    EXPECT_DOUBLE_EQ(shown(250), 0.0);
    EXPECT_DOUBLE_EQ(shown(201), 0.0);
}

// Input parameter 20, written 1.0 at offset 0 of the first block, makes a single 440 Hz tone show
// as three voices: 69, 73 and 76. Voice 3 stays empty.
TEST_F(DisplayInHost, AChordShowsEveryVoice) {
    ParameterChanges majorChord;
    majorChord.add(20, 0, 1.0);
    playBlock(440.0, &majorChord);
    for (int i = 0; i < 40; ++i)
        playBlock(440.0);
    EXPECT_DOUBLE_EQ(shown(202), 3.0 / 12.0);
    std::multiset<long> voices;
    for (ParamID v = 0; v < 3; ++v)
        voices.insert(std::lround(shown(250 + v) * 127.0));
    EXPECT_EQ(voices, (std::multiset<long>{69, 73, 76}));
    EXPECT_DOUBLE_EQ(shown(253), 0.0);
}

TEST_F(DisplayInHost, PercussionHoldsPolyphonyAtZeroInEveryBlock) {
    ParameterChanges percussionOn;
    percussionOn.add(21, 0, 1.0);
    playBlock(0.0, &percussionOn);
    // The first check reads the block that carried the change. Each later pass checks the block
    // before it plays the next one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(shown(23), 0.0);
        EXPECT_DOUBLE_EQ(shown(205), 0.0);
        playBlock(0.0);
    }
}

// A block with 0 samples adds no output changes.
TEST_F(DisplayInHost, BlocksWithoutSamplesOrWithoutOutputChangesWriteNothing) {
    playBlock(440.0);
    Block empty;
    empty.numSamples = 0;
    empty.inputs = {&audioIn};
    empty.outputs = {&audioOut};
    empty.outputChanges = &output;
    output.clear();
    EXPECT_EQ(host.process(empty), kResultOk);
    EXPECT_EQ(output.getParameterCount(), 0);

    // A block with no output changes list must still process successfully.
    Block withoutChanges;
    withoutChanges.numSamples = kBlock;
    withoutChanges.inputs = {&audioIn};
    withoutChanges.outputs = {&audioOut};
    EXPECT_EQ(host.process(withoutChanges), kResultOk);
}

} // namespace
