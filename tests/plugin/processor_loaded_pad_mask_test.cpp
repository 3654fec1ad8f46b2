// The pads' on/off mask of a loaded state, while the audio thread still works on the kit it
// replaces: a training that completes, a forget carried out and a pad switched in the block
// in which the state is loaded all stay with the old kit. Saved before and after the audio
// thread takes the loaded kit over, the mask is the loaded one; a pad switched after the
// load, in a block without samples, reaches the loaded kit.

#include "plugin/processor_state.h"
#include "tests/engine/percussion_driver.h"
#include "tests/plugin/percussion_processor.h"
#include "tests/plugin/state_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>

namespace {

using namespace qvl;
using namespace qvl::test;
using namespace qvl::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr ParamID kFirstPadEnable = 120; // + pad
constexpr int kTrainedPad = 7;
constexpr int kUnusedPad = 11; // learned in no kit

// Percussion on, the pads learned, those of enabled switched on.
Bytes stateWith(std::initializer_list<int> learned, std::initializer_list<int> enabled) {
    auto state = std::make_unique<plugin::ProcessorState>();
    state->percussion = 1;
    for (int pad : learned)
        learnPad(state->kit, static_cast<std::size_t>(pad));
    for (int pad : enabled)
        state->percussionEnableMask |= 1 << pad;
    return written(*state);
}

std::int32_t maskIn(const Bytes& bytes) { return at<std::int32_t>(bytes, 80); }
std::uint16_t learnedIn(const Bytes& bytes) { return at<std::uint16_t>(bytes, 84); }

Bytes save(PercussionProcessor& p) {
    BufferStream stream;
    EXPECT_EQ(p.processor->getState(&stream), kResultOk);
    return stream.bytes();
}

void load(PercussionProcessor& p, const Bytes& bytes) {
    BufferStream stream(bytes);
    ASSERT_EQ(p.processor->setState(&stream), kResultOk);
}

// A block's changes for one pad switch, with first at sample 0 and second at sample 1. The
// processor asks for the second point right after applying the first, once the block has
// begun and its take-over of loaded kits is behind it; the state is loaded then, as a host
// thread would load it at that moment.
class LoadAtTheFirstSample final : public Borrowed<IParameterChanges> {
public:
    LoadAtTheFirstSample(int pad, ParamValue first, ParamValue second, std::function<void()> load)
        : queue(kFirstPadEnable + static_cast<ParamID>(pad), first, second, std::move(load)) {}

    int32 getParameterCount() override { return 1; }
    IParamValueQueue* getParameterData(int32 index) override { return index == 0 ? &queue : nullptr; }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
    class Queue final : public Borrowed<IParamValueQueue> {
    public:
        Queue(ParamID parameter, ParamValue first, ParamValue second, std::function<void()> load)
            : id(parameter), values{first, second}, loadState(std::move(load)) {}
        ParamID getParameterId() override { return id; }
        int32 getPointCount() override { return 2; }
        tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
            if (index < 0 || index > 1)
                return kInvalidArgument;
            if (index == 1 && loadState) {
                loadState();
                loadState = nullptr;
            }
            sampleOffset = index;
            value = values[index];
            return kResultOk;
        }
        tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

    private:
        ParamID id;
        ParamValue values[2];
        std::function<void()> loadState;
    };

    Queue queue;
};

// Plays one block with changes given.
void playBlock(PercussionProcessor& p, const Signal& signal, IParameterChanges* changes) {
    p.inputChanges = changes;
    p.process(signal);
    p.inputChanges = nullptr;
}

Signal slice(const Signal& signal, std::size_t from, std::size_t count) {
    Signal part = signals::silence(static_cast<double>(count) / kRate, kRate);
    for (std::size_t i = 0; i < count && from + i < signal.size(); ++i)
        part[i] = signal[from + i];
    return part;
}

const Signal& trainingSignal() {
    static const Signal takes = trainingTakes(kKick, kRate, 700);
    return takes;
}

// The block in which a training of kTrainedPad, asked for before the first block, completes.
std::size_t trainingCompletionBlock() {
    PercussionProcessor p(kRate);
    EXPECT_EQ(p.command(kTrainedPad + 1), kResultOk);
    const auto block = static_cast<std::size_t>(p.block);
    for (std::size_t k = 0; k * block < trainingSignal().size(); ++k) {
        p.process(slice(trainingSignal(), k * block, block));
        if ((p.learnedMask() >> kTrainedPad & 1) != 0)
            return k;
    }
    ADD_FAILURE() << "the training did not complete";
    return 0;
}

struct Case {
    const char* name;
    Bytes old;    // taken over before the case begins; empty: no state loaded
    Bytes loaded; // loaded by the case
    // Loads `loaded` while the old kit is at work; the loaded kit then still waits.
    std::function<void(PercussionProcessor&, const Bytes& loaded)> act;
    std::int32_t saved; // the mask every save writes from then on
};

TEST(LoadedPadMask, IsSavedAsLoadedWhateverTheOldKitDoesAtTheLoad) {
    const Bytes pads23 = stateWith({2, 3}, {2, 3});
    const Case cases[] = {
        {"a training of the old kit completes in the load block",
         {},
         stateWith({2, kTrainedPad}, {2}),
         [](PercussionProcessor& p, const Bytes& loaded) {
             const std::size_t completion = trainingCompletionBlock();
             const auto block = static_cast<std::size_t>(p.block);
             ASSERT_EQ(p.command(kTrainedPad + 1), kResultOk);
             p.process(slice(trainingSignal(), 0, completion * block));
             ASSERT_EQ(p.learnedMask(), 0) << "the training completes in the load block, not before";
             LoadAtTheFirstSample changes(kUnusedPad, 0.0, 0.0, [&] { load(p, loaded); });
             playBlock(p, slice(trainingSignal(), completion * block, block), &changes);
             ASSERT_EQ(p.learnedMask(), 1 << kTrainedPad) << "the old kit learned the pad";
         },
         1 << 2},
        {"the old kit's forget is carried out in the load block", stateWith({2, 3, kTrainedPad}, {2, 3, kTrainedPad}),
         stateWith({2, 3, kTrainedPad}, {2, 3}),
         [](PercussionProcessor& p, const Bytes& loaded) {
             ASSERT_EQ(p.command(-(3 + 1)), kResultOk);
             LoadAtTheFirstSample changes(kUnusedPad, 0.0, 0.0, [&] { load(p, loaded); });
             playBlock(p, signals::silence(0.005, kRate), &changes);
             ASSERT_EQ(p.learnedMask(), (1 << 2) | (1 << kTrainedPad)) << "the old kit forgot pad 3";
         },
         (1 << 2) | (1 << 3)},
        {"the host switches a pad of the old kit off in the load block", pads23, pads23,
         [](PercussionProcessor& p, const Bytes& loaded) {
             LoadAtTheFirstSample changes(3, 1.0, 0.0, [&] { load(p, loaded); });
             playBlock(p, signals::silence(0.005, kRate), &changes);
             ASSERT_EQ(p.display.at(kFirstPadEnable + 3), 0.0) << "the old kit's pad 3 is off";
         },
         (1 << 2) | (1 << 3)},
        {"a save while the loaded kit waits", pads23, stateWith({2, 3}, {2}),
         [](PercussionProcessor& p, const Bytes& loaded) { load(p, loaded); }, 1 << 2},
        {"the host switches a pad on after the load, in a block without samples", stateWith({2, 3}, {2}),
         stateWith({2, 3}, {2}),
         [](PercussionProcessor& p, const Bytes& loaded) {
             load(p, loaded);
             FixedParameterChanges changes;
             changes.add(kFirstPadEnable + 3, 0, 1.0);
             p.inputChanges = &changes;
             const std::uint64_t allocations = p.allocations;
             p.processBlock(0);
             p.inputChanges = nullptr;
             EXPECT_EQ(p.allocations, allocations) << "taking the kit over in a block without samples";
         },
         (1 << 2) | (1 << 3)},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = std::make_unique<PercussionProcessor>(kRate);
        if (!c.old.empty()) {
            load(*p, c.old);
            p->processSilence(0.005);
        }
        c.act(*p, c.loaded);
        if (::testing::Test::HasFatalFailure())
            continue;

        const Bytes atOnce = save(*p);
        const std::uint64_t allocations = p->allocations;
        p->processSilence(0.005);
        EXPECT_EQ(p->allocations, allocations) << "the next block";
        const Bytes afterABlock = save(*p);
        EXPECT_EQ(learnedIn(atOnce), learnedIn(c.loaded));
        EXPECT_EQ(maskIn(atOnce), c.saved) << "saved at once";
        EXPECT_EQ(learnedIn(afterABlock), learnedIn(c.loaded));
        EXPECT_EQ(maskIn(afterABlock), c.saved) << "saved after the next block";
        for (int pad = 1; pad <= 11; ++pad)
            EXPECT_EQ(p->display.at(kFirstPadEnable + static_cast<ParamID>(pad)), (c.saved >> pad & 1) != 0 ? 1.0 : 0.0)
                << "pad " << pad << " in use";
    }
}

} // namespace
