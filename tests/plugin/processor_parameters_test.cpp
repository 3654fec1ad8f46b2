// Parameter application: units, interlocks, the fixed slot order and sample-exact timing.

#include "tests/host/test_host.h"
#include "tests/support/fixed_host_lists.h"
#include "tests/support/processor_instance.h"

#include "plugin/param_ids.h"
#include "plugin/parameter_cursor.h"
#include "plugin/plugin_ids.h"
#include "plugin/threshold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::EngineSettings;
using qvl::plugin::kPercussionPadCount;
using qvl::plugin::kPitchClassCount;
using qvl::plugin::parameterSlot;
using qvl::plugin::ParamId;
using qvl::plugin::percussionEnableID;
using qvl::plugin::thresholdToDecibels;
using qvl::plugin::thresholdToGain;
using qvl::plugin::toParamID;
using qvl::test::FixedParameterChanges;
using qvl::test_host::AudioBus;

// Each test gets a fresh processor. Most tests call applyParameter directly and read the result
// back through makeEngineSettings, without running a block.
class ProcessorParameters : public ::testing::Test {
protected:
    EngineSettings settings() const { return processor->makeEngineSettings(); }

    // One block of silence carrying changes.
    tresult runBlock(int32 numSamples, ParameterChanges& changes) {
        // The event list only gives the block a place to write note events; these tests never
        // inspect it.
        AudioBus input(2, numSamples);
        AudioBus output(2, numSamples);
        EventList events;
        Block block;
        block.numSamples = numSamples;
        block.inputs = {&input};
        block.outputs = {&output};
        block.inputChanges = &changes;
        block.outputEvents = &events;
        return callProcess(*processor, block);
    }

    qvl::test::ProcessorInstance processor = qvl::test::makeProcessor();
};

// The mask 0x0FFF has one bit set per pitch class, bits 0 to 11. The threshold 0.0025 is
// thresholdToGain(0.0), and the range 40 to 88 is the lowest index of the minimum and the highest
// of the maximum.
TEST_F(ProcessorParameters, StartFromTheProcessorDefaults) {
    const EngineSettings s = settings();
    EXPECT_FALSE(s.polyphony);
    EXPECT_EQ(s.inputProfile, 0);
    EXPECT_EQ(s.maximumPolyphony, 6);
    EXPECT_EQ(s.scaleMask, 0x0FFF);
    EXPECT_EQ(s.inputThreshold, 0.0025f);
    EXPECT_EQ(s.stability, 1);
    EXPECT_FALSE(s.highQualityPolyphony);
    EXPECT_EQ(s.lowestNote, 40);
    EXPECT_EQ(s.highestNote, 88);
    EXPECT_FALSE(s.velocityEnabled);
    EXPECT_TRUE(s.retrigger);
    EXPECT_FALSE(s.minimumDurationEnabled);
    EXPECT_EQ(s.minimumDurationMs, 0);
    EXPECT_EQ(s.chordIndex, 0);
    EXPECT_FALSE(s.chordEnabled);
    EXPECT_EQ(s.shiftOctave, 0);
    EXPECT_EQ(s.holdMs, 0);
}

// The controller's defaults, converted by the processor, are the processor's own start: a
// project saved before any change plays as a fresh instance does.
TEST_F(ProcessorParameters, StartFromTheControllerDefaults) {
    // The controller is created from the plugin bundle through its class id. Each parameter's
    // default normalised value is fed to a second, fresh processor, and the resulting settings
    // must equal an untouched processor's.
    Module module{QVL_BUNDLE_PATH};
    Ref<HostApplication> host = HostApplication::create();
    Ref<IEditController> controller = module.create<IEditController>(qvl::plugin::kControllerUID.toTUID());
    ASSERT_EQ(controller->initialize(host.get()), kResultOk);
    qvl::test::ProcessorInstance fromDefaults = qvl::test::makeProcessor();
    for (int32 index = 0; index < controller->getParameterCount(); ++index) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
        fromDefaults->applyParameter(info.id, info.defaultNormalizedValue);
    }
    // Terminated before the comparison; only the defaults read beforehand are used.
    controller->terminate();
    EXPECT_EQ(fromDefaults->makeEngineSettings(), settings());
}

// Booleans switch on at 0.5 and above, so 0.4999 turns the default-on retrigger off. Maximum
// polyphony is lround(v × 11) + 1, so 0 gives 1 and 1 gives 12. Shift octave is lround(v × 4) - 2,
// so 0.625 gives lround(2.5) - 2 = 1. Values outside 0 to 1 are clamped first, so 7.0 gives 12.
TEST_F(ProcessorParameters, ConvertsNormalisedValuesToTheirUnits) {
    struct Case {
        ParamId id;
        double value;
        int (*read)(const EngineSettings&);
        int expected;
    };
    const Case cases[] = {
        {ParamId::inputProfile, 1.0, [](const EngineSettings& s) { return int{s.inputProfile}; }, 1},
        {ParamId::inputProfile, 0.49, [](const EngineSettings& s) { return int{s.inputProfile}; }, 0},
        {ParamId::stability, 1.0, [](const EngineSettings& s) { return int{s.stability}; }, 3},
        {ParamId::stability, 0.5, [](const EngineSettings& s) { return int{s.stability}; }, 2}, // lround(1.5) = 2
        {ParamId::maximumPolyphony, 0.5, [](const EngineSettings& s) { return int{s.maximumPolyphony}; },
         7}, // lround(5.5) + 1
        {ParamId::maximumPolyphony, 0.0, [](const EngineSettings& s) { return int{s.maximumPolyphony}; }, 1},
        {ParamId::maximumPolyphony, 1.0, [](const EngineSettings& s) { return int{s.maximumPolyphony}; }, 12},
        {ParamId::highQualityPolyphony, 0.5, [](const EngineSettings& s) { return int{s.highQualityPolyphony}; }, 1},
        {ParamId::velocity, 0.5, [](const EngineSettings& s) { return int{s.velocityEnabled}; }, 1},
        {ParamId::retrigger, 0.4999, [](const EngineSettings& s) { return int{s.retrigger}; }, 0},
        {ParamId::minimumDuration, 0.5, [](const EngineSettings& s) { return s.minimumDurationMs; }, 75},
        {ParamId::minimumDuration, 0.01, [](const EngineSettings& s) { return int{s.minimumDurationEnabled}; }, 1},
        {ParamId::hold, 1.0, [](const EngineSettings& s) { return s.holdMs; }, 250},
        {ParamId::shiftOctave, 0.375, [](const EngineSettings& s) { return s.shiftOctave; }, 0}, // lround(1.5) - 2
        {ParamId::shiftOctave, 0.625, [](const EngineSettings& s) { return s.shiftOctave; }, 1},
        {ParamId::shiftOctave, 0.0, [](const EngineSettings& s) { return s.shiftOctave; }, -2},
        {ParamId::chord, 1.0, [](const EngineSettings& s) { return s.chordIndex; }, 65},
        {ParamId::chordEnabled, 1.0, [](const EngineSettings& s) { return int{s.chordEnabled}; }, 1},
        {ParamId::polyphony, 1.0, [](const EngineSettings& s) { return int{s.polyphony}; }, 1},
        {ParamId::maximumPolyphony, 7.0, [](const EngineSettings& s) { return int{s.maximumPolyphony}; },
         12},                                                                                    // clamped to 1
        {ParamId::shiftOctave, -3.0, [](const EngineSettings& s) { return s.shiftOctave; }, -2}, // clamped to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(toParamID(c.id)) + " value " + std::to_string(c.value));
        // A fresh processor per case, so interlocks such as polyphony ending chords cannot carry
        // over from an earlier case.
        processor = qvl::test::makeProcessor();
        processor->applyParameter(toParamID(c.id), c.value);
        EXPECT_EQ(c.read(settings()), c.expected);
    }
}

// NaN and both infinities are dropped without effect. Maximum polyphony keeps the 7 from 0.5, and
// the threshold and scale mask keep their defaults.
TEST_F(ProcessorParameters, IgnoresNonFiniteValues) {
    processor->applyParameter(toParamID(ParamId::maximumPolyphony), 0.5);
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        processor->applyParameter(toParamID(ParamId::maximumPolyphony), bad);
        processor->applyParameter(toParamID(ParamId::inputThreshold), bad);
        processor->applyParameter(toParamID(ParamId::enablePitchClassFirst), bad);
    }
    EXPECT_EQ(settings().maximumPolyphony, 7);
    EXPECT_EQ(settings().inputThreshold, 0.0025f);
    EXPECT_EQ(settings().scaleMask, 0x0FFF);
}

// Below 0 and above 1, the input is clamped before conversion. Decibels run linearly from about
// -52.04 at 0 to -12 at 1, with 0.5 landing halfway at about -32.02. The gain matches 10^(dB/20);
// for example, -12 dB gives 0.2512.
TEST_F(ProcessorParameters, ConvertsTheThresholdToDecibelsAndGain) {
    EXPECT_EQ(thresholdToGain(0.0), 0.0025f);
    EXPECT_EQ(thresholdToGain(-1.0), 0.0025f);
    EXPECT_FLOAT_EQ(thresholdToGain(0.25), 0.0079150745f);
    EXPECT_FLOAT_EQ(thresholdToGain(0.5), 0.025059361f);
    EXPECT_FLOAT_EQ(thresholdToGain(1.0), 0.25118864f);
    EXPECT_FLOAT_EQ(thresholdToGain(2.0), 0.25118864f);

    EXPECT_DOUBLE_EQ(thresholdToDecibels(0.0), -52.04119982655925);
    EXPECT_DOUBLE_EQ(thresholdToDecibels(1.0), -12.0);
    EXPECT_DOUBLE_EQ(thresholdToDecibels(0.5), -32.020599913279625);
    EXPECT_DOUBLE_EQ(thresholdToDecibels(-0.5), -52.04119982655925);
    EXPECT_DOUBLE_EQ(thresholdToDecibels(3.0), -12.0);

    processor->applyParameter(toParamID(ParamId::inputThreshold), 0.5);
    EXPECT_EQ(settings().inputThreshold, thresholdToGain(0.5));
}

// Normalised index/3 picks one of four steps, 12 semitones apart. The opposite bound is set out of
// the way first, so the ordering interlock cannot move the bound under test.
TEST_F(ProcessorParameters, MapsNoteRangeIndicesToNotes) {
    const int lowest[] = {40, 52, 64, 76};  // E2 to E5
    const int highest[] = {51, 63, 75, 88}; // D#3 to E6
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        processor->applyParameter(toParamID(ParamId::inputMaximum), 1.0);
        processor->applyParameter(toParamID(ParamId::inputMinimum), index / 3.0);
        EXPECT_EQ(settings().lowestNote, lowest[index]);
        processor->applyParameter(toParamID(ParamId::inputMinimum), 0.0);
        processor->applyParameter(toParamID(ParamId::inputMaximum), index / 3.0);
        EXPECT_EQ(settings().highestNote, highest[index]);
    }
}

// A bound set past the other one moves that other bound to the same step. Minimum step 3 lifts the
// maximum from 51 to 88, and maximum step 0 pulls the minimum from 64 down to 40.
TEST_F(ProcessorParameters, KeepsTheNoteRangeOrdered) {
    processor->applyParameter(toParamID(ParamId::inputMaximum), 0.0); // maximum D#3
    processor->applyParameter(toParamID(ParamId::inputMinimum), 1.0); // minimum E5 pushes the maximum up
    EXPECT_EQ(settings().lowestNote, 76);
    EXPECT_EQ(settings().highestNote, 88);

    processor->applyParameter(toParamID(ParamId::inputMinimum), 2.0 / 3.0);
    processor->applyParameter(toParamID(ParamId::inputMaximum), 0.0); // maximum D#3 pulls the minimum down
    EXPECT_EQ(settings().lowestNote, 40);
    EXPECT_EQ(settings().highestNote, 51);
}

// Pitch class n owns bit n, and the usual 0.5 threshold decides it. 0.0 clears bit 0 (0x0FFE),
// 0.49 on class 11 clears bit 11 (0x07FE), and 0.5 sets bit 0 again (0x07FF).
TEST_F(ProcessorParameters, SetsAndClearsScaleMaskBits) {
    processor->applyParameter(toParamID(ParamId::enablePitchClassFirst), 0.0);
    EXPECT_EQ(settings().scaleMask, 0x0FFE);
    processor->applyParameter(toParamID(ParamId::enablePitchClassFirst, 11), 0.49);
    EXPECT_EQ(settings().scaleMask, 0x07FE);
    processor->applyParameter(toParamID(ParamId::enablePitchClassFirst), 0.5);
    EXPECT_EQ(settings().scaleMask, 0x07FF);
}

// Switching a higher-ranked mode on ends the lower one, and the lower one cannot be switched back
// on while the higher is on. Switching the higher mode off later does not restore what it ended.
TEST_F(ProcessorParameters, PercussionExcludesPolyphonyWhichExcludesChords) {
    processor->applyParameter(toParamID(ParamId::chordEnabled), 1.0);
    processor->applyParameter(toParamID(ParamId::polyphony), 1.0);
    EXPECT_TRUE(settings().polyphony);
    EXPECT_FALSE(settings().chordEnabled) << "Polyphony on ends Chord enabled";
    processor->applyParameter(toParamID(ParamId::chordEnabled), 1.0);
    EXPECT_FALSE(settings().chordEnabled) << "no chords while Polyphony is on";

    processor->applyParameter(toParamID(ParamId::percussion), 1.0);
    EXPECT_FALSE(settings().polyphony) << "Percussion on ends Polyphony";
    processor->applyParameter(toParamID(ParamId::polyphony), 1.0);
    EXPECT_FALSE(settings().polyphony) << "no Polyphony while Percussion is on";
    processor->applyParameter(toParamID(ParamId::percussion), 0.0);
    EXPECT_FALSE(settings().polyphony) << "Percussion off does not bring Polyphony back";
}

// parameterSlot must rise strictly along this list and stay below kParameterSlotCount. Pad enables
// start at pad 1. Every id in the second list has no slot and returns -1.
TEST(ParameterSlots, FollowTheFixedOrderAndSkipParametersTheProcessorDoesNotApply) {
    std::vector<ParamID> order = {
        toParamID(ParamId::percussion),       toParamID(ParamId::inputProfile),
        toParamID(ParamId::inputThreshold),   toParamID(ParamId::stability),
        toParamID(ParamId::maximumPolyphony), toParamID(ParamId::highQualityPolyphony),
        toParamID(ParamId::inputMinimum),     toParamID(ParamId::inputMaximum),
        toParamID(ParamId::velocity),         toParamID(ParamId::retrigger),
        toParamID(ParamId::minimumDuration),  toParamID(ParamId::hold),
        toParamID(ParamId::polyphony),
    };
    for (int pitchClass = 0; pitchClass < kPitchClassCount; ++pitchClass)
        order.push_back(toParamID(ParamId::enablePitchClassFirst, pitchClass));
    order.insert(order.end(), {toParamID(ParamId::shiftOctave), toParamID(ParamId::chord),
                               toParamID(ParamId::chordEnabled), toParamID(ParamId::percussionSingleChannel)});
    for (int pad = 1; pad < kPercussionPadCount; ++pad)
        order.push_back(percussionEnableID(pad));
    // Starts at 0 so that, with EXPECT_GT, the first id's slot must be at least 1.
    int previous = 0;
    for (ParamID id : order) {
        SCOPED_TRACE(id);
        const int slot = parameterSlot(id);
        EXPECT_GT(slot, previous);
        EXPECT_LT(slot, qvl::plugin::kParameterSlotCount);
        previous = slot;
    }
    for (ParamID id : {0u, 2u, 5u, 14u, 17u, 24u, 99u, 112u, 120u, 132u, 200u, 274u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(parameterSlot(id), -1);
    }
}

// Two changes at the same sample go through in slot order, not in the order the host lists its
// queues. Percussion's slot precedes polyphony's, and polyphony's precedes chordEnabled's, so the
// expected results follow from the interlocks applied in that order.
TEST_F(ProcessorParameters, AppliesChangesOfOneSampleInSlotOrder) {
    // The host lists the queues against the slot order.
    ParameterChanges percussionFirst;
    percussionFirst.add(toParamID(ParamId::polyphony), 5, 1.0).add(toParamID(ParamId::percussion), 5, 1.0);
    ASSERT_EQ(runBlock(8, percussionFirst), kResultOk);
    EXPECT_FALSE(settings().polyphony);

    processor = qvl::test::makeProcessor();
    ParameterChanges polyphonyFirst;
    polyphonyFirst.add(toParamID(ParamId::chordEnabled), 5, 1.0).add(toParamID(ParamId::polyphony), 5, 1.0);
    ASSERT_EQ(runBlock(8, polyphonyFirst), kResultOk);
    EXPECT_TRUE(settings().polyphony);
    EXPECT_FALSE(settings().chordEnabled);
}

// Where in a block each of a queue's points is applied: at its offset, a point before the
// block at its first sample, one at or past its end at its last, and in a block without
// samples every point (recorded as sample -1).
TEST(ParameterCursors, ApplyEveryPointAtItsOffsetClampedIntoTheBlock) {
    constexpr int32 kMax = std::numeric_limits<int32>::max();
    constexpr int32 kMin = std::numeric_limits<int32>::min();
    struct Case {
        const char* name;
        int32 numSamples;
        std::vector<int32> offsets;
        std::vector<int32> appliedAt;
    };
    const Case cases[] = {
        {"negative", 64, {-5}, {0}},
        {"most negative", 64, {kMin}, {0}},
        {"first sample", 64, {0}, {0}},
        {"inside", 64, {17}, {17}},
        {"last sample", 64, {63}, {63}},
        {"at the end", 64, {64}, {63}},
        {"past the end", 64, {65}, {63}},
        {"huge", 64, {kMax}, {63}},
        {"one sample, at its end", 1, {1}, {0}},
        {"one sample, before it", 1, {-1}, {0}},
        {"in order, the last two past the end", 64, {10, 64, 100}, {10, 63, 63}},
        {"out of order, each waits for the one before", 64, {100, 5}, {63, 63}},
        {"no samples", 0, {0, -1, 5, kMax}, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedParameterChanges changes; // takes points in any order, as a careless host sends them
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            changes.add(toParamID(ParamId::hold), c.offsets[i], static_cast<double>(i) / 8.0);
        qvl::plugin::ParameterCursors cursors;
        cursors.gather(&changes);
        std::vector<int32> appliedAt;
        std::vector<double> values;
        // Each call yields a callback that records the sample it was created for. A point applied
        // during the applyDue call for sample j is therefore logged at j.
        const auto record = [&](int32 sample) {
            return [&, sample](ParamID id, ParamValue value) {
                EXPECT_EQ(id, toParamID(ParamId::hold));
                appliedAt.push_back(sample);
                values.push_back(value);
            };
        };
        // A block without samples gets one applyDue call, which applies every point whatever its
        // offset; the -1 marks that.
        if (c.numSamples == 0)
            cursors.applyDue(0, 0, record(-1));
        // A point at or past the block's end is applied at the last sample, one before it at
        // sample 0. In the out-of-order case, offset 5 waits behind offset 100, which clamps to
        // 63, so both land at 63.
        for (int32 j = 0; j < c.numSamples; ++j)
            cursors.applyDue(j, c.numSamples, record(j));
        EXPECT_EQ(appliedAt, c.appliedAt);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(values[i], static_cast<double>(i) / 8.0) << "point " << i << " out of order";
    }
}

// The processor ends a block with the value of a point at or past its end, so that it agrees
// with the controller, which shows the host's last value; the next block keeps it.
TEST_F(ProcessorParameters, AppliesAPointAtOrPastTheBlockEndBeforeTheBlockEnds) {
    constexpr int32 kBlock = 64;
    for (const int32 offset : {-1, 0, kBlock - 1, kBlock, kBlock + 1, std::numeric_limits<int32>::max()}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        processor = qvl::test::makeProcessor();
        ParameterChanges changes;
        // Polyphony's only point is at offset. Hold gets 0.5 at the earlier of offset and 0, then
        // 1.0 at offset, so the block must finish on 1.0 (250 ms) even when offset is far past the
        // block's end.
        changes.add(toParamID(ParamId::maximumPolyphony), offset, 1.0)
            .add(toParamID(ParamId::hold), std::min(offset, 0), 0.5)
            .add(toParamID(ParamId::hold), offset, 1.0);
        ASSERT_EQ(runBlock(kBlock, changes), kResultOk);
        EXPECT_EQ(settings().maximumPolyphony, 12);
        EXPECT_EQ(settings().holdMs, 250);
        // An empty block must keep the values, showing they were applied to stay and not just for
        // that block.
        ParameterChanges none;
        ASSERT_EQ(runBlock(kBlock, none), kResultOk);
        EXPECT_EQ(settings().maximumPolyphony, 12);
        EXPECT_EQ(settings().holdMs, 250);
    }
}

// In a block without samples every point applies, even those at 100 and 4096, and the last point
// of a queue wins. Hold ends at 1.0 (250 ms), and minimumDuration 1.0 gives 150 ms.
TEST_F(ProcessorParameters, AppliesEveryPointOfABlockWithoutSamples) {
    ParameterChanges changes;
    changes.add(toParamID(ParamId::hold), 0, 0.5)
        .add(toParamID(ParamId::hold), 100, 1.0)
        .add(toParamID(ParamId::minimumDuration), 4096, 1.0);
    ASSERT_EQ(runBlock(0, changes), kResultOk);
    EXPECT_EQ(settings().holdMs, 250);
    EXPECT_EQ(settings().minimumDurationMs, 150);
}

// Queues whose ids have no slot, including id 2, are skipped without effect, so the settings equal
// those of a fresh processor.
TEST_F(ProcessorParameters, IgnoresQueuesOfParametersWithoutSlot) {
    ParameterChanges changes;
    changes.add(toParamID(ParamId::midiDeviceOut), 0, 0.0)
        .add(toParamID(ParamId::inputEnvelope), 0, 1.0)
        .add(2, 0, 1.0); // an unused id
    ASSERT_EQ(runBlock(16, changes), kResultOk);
    EXPECT_EQ(settings(), qvl::test::makeProcessor()->makeEngineSettings());
}

} // namespace
