// The processor's getState and setState and the controller's setComponentState, through the
// built bundle as a host drives them.

#include "tests/host/test_host.h"
#include "tests/plugin/state_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvl::test;
using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::plugin::ProcessorState;

// Block length in samples, used both to start processing and for every silent block.
constexpr int32 kBlock = 256;

// What the controller shows after loading nonDefaultState().
const std::map<ParamID, ParamValue> kNonDefaultShown = {
    {1, 1.0},       {3, 0.375},
    {4, 1.0},       {6, 1.0},
    {7, 1.0},       {8, 1.0 / 3.0},
    {9, 2.0 / 3.0}, {10, 1.0},
    {11, 0.0},      {12, 1.0},
    {13, 1.0},      {18, 0.0},
    {19, 1.0},      {20, 1.0},
    {21, 1.0},      {22, 1.0},
    {23, 0.0},      {100, 1.0},
    {101, 0.0},     {102, 1.0},
    {103, 0.0},     {104, 0.0},
    {105, 1.0},     {106, 0.0},
    {107, 1.0},     {108, 0.0},
    {109, 0.0},     {110, 0.0},
    {111, 0.0},     {121, 0.0},
    {122, 0.0},     {125, 1.0},
    {131, 0.0},     {270, 36.0 / 4095.0},
    {271, 0.0},     {274, 0.0},
};

// Takes a snapshot of every parameter's normalized value, keyed by id, so the whole controller can
// be compared before and after a load.
std::map<ParamID, ParamValue> controllerValues(PluginHost& host) {
    std::map<ParamID, ParamValue> values;
    for (const ParameterRecord& p : host.parameters())
        values[p.id] = host.normalized(p.id);
    return values;
}

// Checks only the listed ids. The 1e-12 tolerance absorbs rounding in fractions such as 1/3 and
// 36/4095.
void expectShown(PluginHost& host, const std::map<ParamID, ParamValue>& expected) {
    for (const auto& [id, value] : expected)
        EXPECT_NEAR(host.normalized(id), value, 1e-12) << "parameter " << id;
}

// Each call builds its own stream, so every load reads from the first byte. pieceSize goes
// straight to setPieceSize.
tresult loadProcessor(PluginHost& host, const Bytes& bytes, int32 pieceSize = 0) {
    BufferStream stream(bytes);
    stream.setPieceSize(pieceSize);
    return host.component().setState(&stream);
}

tresult loadController(PluginHost& host, const Bytes& bytes, int32 pieceSize = 0) {
    BufferStream stream(bytes);
    stream.setPieceSize(pieceSize);
    return host.controller().setComponentState(&stream);
}

// A failed getState is reported as a test failure, but whatever bytes were written are still
// returned.
Bytes saved(PluginHost& host, int32 pieceSize = 0) {
    BufferStream stream;
    stream.setPieceSize(pieceSize);
    EXPECT_EQ(host.component().getState(&stream), kResultOk);
    return stream.bytes();
}

// Runs one block of kBlock samples with the input argument left empty, passing changes only when a
// test supplies them.
BlockResult silentBlock(PluginHost& host, ParameterChanges* changes = nullptr) {
    return host.processBlock(kBlock, {}, changes);
}

TEST(StateInHost, AFreshProcessorSavesTheDefaults) {
    PluginHost host{QVL_BUNDLE_PATH};
    // What getState writes for a plugin nobody has configured must equal the writer's image of a
    // default ProcessorState.
    EXPECT_EQ(host.processorState(), written(ProcessorState{}));
}

TEST(StateInHost, SettingsAndLearnedPadsSurviveSaveAndReloadAlsoInPieces) {
    const Bytes original = written(*nonDefaultState());
    // Piece size 5 splits most 4- and 8-byte fields across reads, on the processor side and the
    // controller side alike.
    for (int32 pieceSize : {0, 5}) {
        SCOPED_TRACE(pieceSize);
        Bytes afterBlocks;
        {
            PluginHost first{QVL_BUNDLE_PATH};
            ASSERT_EQ(loadProcessor(first, original, pieceSize), kResultOk);
            ASSERT_EQ(loadController(first, original, pieceSize), kResultOk);
            // kNonDefaultShown holds normalized values. Input minimum 1 of 0..3 shows as 1/3 on 8,
            // and learned mask 36 (pads 2 and 5) shows as 36/4095 on 270. Scale mask 0x0A5 sets
            // bits 0, 2, 5 and 7, shown as 1.0 on 100, 102, 105 and 107.
            expectShown(first, kNonDefaultShown);
            // Saved before any block, the kit is the one just loaded.
            EXPECT_EQ(saved(first, pieceSize), original);

            // Four silent blocks at 48 kHz must change neither a setting nor the learned kit, so
            // the state saved afterwards is still the loaded one byte for byte.
            first.startProcessing(48000.0, kBlock);
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(silentBlock(first).result, kResultOk);
            afterBlocks = saved(first);
            EXPECT_EQ(afterBlocks, original);
        }
        // A second host loaded only through setProcessorState must show the same controller values
        // and save the same bytes.
        PluginHost second{QVL_BUNDLE_PATH};
        ASSERT_EQ(second.setProcessorState(afterBlocks), kResultOk);
        expectShown(second, kNonDefaultShown);
        EXPECT_EQ(second.processorState(), original);
    }
}

TEST(StateInHost, SavesTheSettingsTheHostChanged) {
    PluginHost host{QVL_BUNDLE_PATH};
    host.startProcessing(48000.0, kBlock);
    ParameterChanges changes;
    // Only the settings ids, those below 120, are sent, each at sample offset 0 of the block.
    for (const auto& [id, value] : kNonDefaultShown)
        if (id < 120)
            changes.add(id, 0, value);
    ASSERT_EQ(silentBlock(host, &changes).result, kResultOk);

    // The settings match byte for byte up to the pad masks, which the kit decides.
    const Bytes expected = written(*nonDefaultState());
    const Bytes bytes = host.processorState();
    ASSERT_EQ(bytes.size(), expected.size());
    // Bytes 0 to 79 cover the version and every setting, up to the enable mask at 80.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 80), Bytes(expected.begin(), expected.begin() + 80));
    EXPECT_EQ(at<std::int32_t>(bytes, 80), 0); // no pad is learned, so none is saved as enabled
}

TEST(StateInHost, PolyphonyIsSavedWithChordAndPercussionOff) {
    Bytes bytes;
    {
        PluginHost host{QVL_BUNDLE_PATH};
        host.startProcessing(48000.0, kBlock);
        ParameterChanges changes;
        // Chord enabled (20) and Polyphony (23) are both switched on in one block. The saved bytes
        // keep Polyphony and hold Chord enabled and Percussion at 0.
        changes.add(20, 0, 1.0).add(23, 0, 1.0);
        ASSERT_EQ(silentBlock(host, &changes).result, kResultOk);
        bytes = host.processorState();
    }
    EXPECT_EQ(at<std::int32_t>(bytes, 64), 0);
    EXPECT_EQ(at<std::int32_t>(bytes, 68), 1);
    EXPECT_EQ(at<std::int32_t>(bytes, 72), 0);

    PluginHost reloaded{QVL_BUNDLE_PATH};
    // After reloading, the controller shows the same interlock: Polyphony on and Chord enabled
    // off.
    ASSERT_EQ(reloaded.setProcessorState(bytes), kResultOk);
    EXPECT_EQ(reloaded.normalized(23), 1.0);
    EXPECT_EQ(reloaded.normalized(20), 0.0);
}

TEST(StateInHost, RefusedStatesChangeNeitherSideAndProcessingGoesOn) {
    PluginHost host{QVL_BUNDLE_PATH};
    ASSERT_EQ(host.setProcessorState(written(*nonDefaultState())), kResultOk);
    // The controller also keeps values that differ from both the defaults and the state.
    ASSERT_EQ(host.setNormalized(3, 0.8), kResultOk);
    host.startProcessing(48000.0, kBlock);
    ASSERT_EQ(silentBlock(host).result, kResultOk);
    // before and shownBefore are the reference against which every refused load is compared.
    const Bytes before = host.processorState();
    const auto shownBefore = controllerValues(host);
    // Clearing the handler's record here lets the final check prove that no refused load notified
    // the host.
    host.handler().clear();

    const Bytes valid = written(*nonDefaultState());
    for (const Corruption& c : corruptions()) {
        SCOPED_TRACE(c.name);
        Bytes bytes = valid;
        c.spoil(bytes);
        // Each spoiled image is refused with kResultFalse by the processor and the controller
        // alike.
        EXPECT_EQ(loadProcessor(host, bytes), kResultFalse);
        EXPECT_EQ(loadController(host, bytes), kResultFalse);
        // A silent block after each refusal must still succeed, so a refused load leaves the
        // processor able to run.
        EXPECT_EQ(silentBlock(host).result, kResultOk);
        EXPECT_EQ(host.processorState(), before);
        EXPECT_EQ(controllerValues(host), shownBefore);
    }
    EXPECT_EQ(host.component().setState(nullptr), kResultFalse);
    EXPECT_EQ(host.controller().setComponentState(nullptr), kResultFalse);
    EXPECT_TRUE(host.handler().calls().empty());
}

TEST(StateInHost, ASaveThatCannotBeWrittenFails) {
    PluginHost host{QVL_BUNDLE_PATH};
    BufferStream full;
    // A capacity of 1000 bytes ends inside the features, so getState must report the failed write
    // as kResultFalse.
    full.setCapacity(1000);
    EXPECT_EQ(host.component().getState(&full), kResultFalse);
    EXPECT_EQ(host.component().getState(nullptr), kResultFalse);
}

// A state's settings as the controller shows them, without telling the host.
TEST(StateInHost, TheControllerShowsALoadedStateThroughItsInterlocks) {
    // before is applied through setNormalized ahead of the load, so a case can show that loading
    // overrides values the controller already held.
    struct Case {
        const char* name;
        std::function<void(ProcessorState&)> edit;
        std::map<ParamID, ParamValue> before; // set on the controller first
        std::map<ParamID, ParamValue> shown;
    };
    // The first two cases show the interlocks. Percussion (21) with Chord enabled (20) clears
    // Polyphony (23), which was set before. A state with Polyphony clears the Chord enabled and
    // Percussion shown before.
    const Case cases[] = {
        {"percussion with chord",
         [](ProcessorState& s) {
             s.percussion = 1;
             s.chordEnabled = 1;
         },
         {{23, 1.0}},
         {{21, 1.0}, {23, 0.0}, {20, 1.0}}},
        {"polyphony clears the chord shown before",
         [](ProcessorState& s) { s.polyphony = 1; },
         {{20, 1.0}},
         {{21, 0.0}, {23, 1.0}, {20, 0.0}}},
        {"learned and enabled pads, recording display cleared",
         [](ProcessorState& s) {
             // Learning pads 1 and 2 gives mask 2 | 4 = 6, shown as 6/4095 on 270. Only pad 1 is
             // enabled, so 121 shows 1.0 while 122 and 125 fall to 0.0.
             learnPad(s.kit, 1);
             learnPad(s.kit, 2);
             s.percussionEnableMask = 0b010;
         },
         {{271, 0.5}, {272, 0.5}, {273, 0.5}, {274, 1.0}, {122, 1.0}, {125, 1.0}},
         {{270, 6.0 / 4095.0}, {121, 1.0}, {122, 0.0}, {125, 0.0}, {271, 0.0}, {272, 0.0}, {273, 0.0}, {274, 0.0}}},
        {"lowest steps",
         [](ProcessorState& s) {
             // Octave -2, maximum polyphony 1 and input maximum 0 are the lowest steps, shown as
             // 0.0 on 18, 6 and 9.
             s.shiftOctave = -2;
             s.maximumPolyphony = 1;
             s.inputMaximum = 0;
         },
         {},
         {{18, 0.0}, {6, 0.0}, {8, 0.0}, {9, 0.0}}},
        {"highest steps",
         [](ProcessorState& s) {
             // The highest steps show as 1.0: octave 2 on 18, polyphony 12 on 6, chord 65 on 19
             // and minimum 3 on 8.
             s.shiftOctave = 2;
             s.maximumPolyphony = 12;
             s.chordIndex = 65;
             s.inputMinimum = 3;
         },
         {},
         {{18, 1.0}, {6, 1.0}, {19, 1.0}, {8, 1.0}, {9, 1.0}}},
        {"scale 0x0A5",
         [](ProcessorState& s) { s.scaleMask = 0x0A5; },
         {},
         {{100, 1.0}, {101, 0.0}, {102, 1.0}, {104, 0.0}, {105, 1.0}, {107, 1.0}, {111, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginHost host{QVL_BUNDLE_PATH};
        for (const auto& [id, value] : c.before)
            ASSERT_EQ(host.setNormalized(id, value), kResultOk);
        auto state = std::make_unique<ProcessorState>();
        c.edit(*state);
        // Cleared after the before values are set, so only calls made during the load are counted
        // below.
        host.handler().clear();
        ASSERT_EQ(loadController(host, written(*state)), kResultOk);
        expectShown(host, c.shown);
        EXPECT_TRUE(host.handler().calls().empty()) << "the host was told of the loaded values";
    }
}

} // namespace
