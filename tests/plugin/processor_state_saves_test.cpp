// Saving the processor's state while it works, as a host does when the user saves during
// playback: forgets around saves and loads put in order on one thread, then an audio
// thread that automates or trains and forgets while the host thread saves in a loop.
// Every save must succeed and be a state the plug-in's own reader takes again.

#include "engine/percussion_kit.h"
#include "plugin/message_ids.h"
#include "plugin/param_ids.h"
#include "plugin/processor_state.h"
#include "tests/engine/percussion_driver.h"
#include "tests/host/test_host.h"
#include "tests/plugin/state_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fixed_host_lists.h"
#include "tests/support/processor_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qvl;
using namespace qvl::test;
using namespace qvl::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::plugin::StateRefusal;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr std::uint16_t kLearnable = kPercussionLearnablePads;

// A processor built in the test binary with Percussion on, processing blocks of mono input
// on whichever thread calls processBlock.
class Rig {
public:
    explicit Rig(int32 blockSize)
        : block(blockSize), processor(makeProcessor()), input(1, blockSize), out(1, blockSize) {
        SpeakerArrangement mono = SpeakerArr::kMono;
        processor->setBusArrangements(&mono, 1, &mono, 1);
        ProcessSetup setup{kRealtime, kSample32, blockSize, kRate};
        processor->setupProcessing(setup);
        processor->setActive(true);
        processor->setProcessing(true);
        processor->applyParameter(21, 1.0);
    }

    // One block of the input bus (or of no samples), with the given parameter changes.
    tresult processBlock(IParameterChanges* inputChanges = nullptr, bool empty = false) {
        events->count = 0;
        outputChanges->count = 0;
        for (auto& queue : outputChanges->queues)
            queue.count = 0;
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = empty ? 0 : block;
        data.numInputs = 1;
        data.inputs = &input.buffers();
        data.numOutputs = 1;
        data.outputs = &out.buffers();
        data.inputParameterChanges = inputChanges;
        data.outputParameterChanges = outputChanges.get();
        data.outputEvents = events.get();
        return processor->process(data);
    }

    tresult command(int64 value) {
        auto message = test_host::HostMessage::create(plugin::kPercussionMessage);
        message->attributes().setInt(plugin::kPercussionCommandAttribute, value);
        return processor->notify(message.get());
    }

    Bytes save(tresult& result) {
        BufferStream stream;
        result = processor->getState(&stream);
        return stream.bytes();
    }
    Bytes save() {
        tresult result = kResultFalse;
        Bytes bytes = save(result);
        EXPECT_EQ(result, kResultOk);
        return bytes;
    }
    tresult load(const Bytes& bytes) {
        BufferStream stream(bytes);
        return processor->setState(&stream);
    }

    int32 block;
    ProcessorInstance processor;
    test_host::AudioBus input;
    test_host::AudioBus out;
    std::unique_ptr<FixedEventList> events = std::make_unique<FixedEventList>();
    std::unique_ptr<FixedParameterChanges> outputChanges = std::make_unique<FixedParameterChanges>();
};

// Runs body on a second thread, the audio thread, until the test's end of scope.
class AudioThread {
public:
    template <class Body>
    explicit AudioThread(Body body)
        : thread([this, body]() mutable {
              while (!stopping.load(std::memory_order_acquire)) {
                  body();
                  blocks.fetch_add(1, std::memory_order_release);
              }
          }) {}
    ~AudioThread() {
        stopping.store(true, std::memory_order_release);
        thread.join();
    }
    void awaitBlocks(long count) const {
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        while (blocks.load(std::memory_order_acquire) < count && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::atomic<long> blocks{0};

private:
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// Percussion on, pads 2, 5 and 9 learned and enabled.
Bytes learnedState() {
    auto state = std::make_unique<plugin::ProcessorState>();
    state->percussion = 1;
    for (std::size_t pad : {2u, 5u, 9u}) {
        learnPad(state->kit, pad);
        state->percussionEnableMask |= 1 << pad;
    }
    return written(*state);
}

std::uint16_t learnedIn(const Bytes& bytes) { return at<std::uint16_t>(bytes, 84); }

TEST(ProcessorStateSaves, AForgetPendingWhenAKitIsLoadedIsNotAppliedToTheLoadedKit) {
    Rig rig(256);
    const Bytes loaded = learnedState();
    ASSERT_EQ(rig.load(loaded), kResultOk);
    ASSERT_EQ(rig.processBlock(), kResultOk);

    // Pad 5 is to be forgotten; before any block carries that out the same kit is loaded
    // again. Loading first hands the kit over (publishKit); a block that runs before the
    // loading ends takes the kit over and must not forget pad 5 of it.
    ASSERT_EQ(rig.command(-6), kResultOk);
    auto state = std::make_unique<plugin::ProcessorState>();
    ASSERT_TRUE(readFrom(loaded, *state));
    rig.processor->publishKit(state->kit, static_cast<std::uint16_t>(state->percussionEnableMask));
    ASSERT_EQ(rig.processBlock(), kResultOk);
    const Bytes saved = rig.save();
    EXPECT_EQ(learnedIn(saved), learnedIn(loaded));
    EXPECT_TRUE(saved == loaded);
}

TEST(ProcessorStateSaves, AForgetIsSavedBeforeAndAfterTheAudioThreadCarriesItOut) {
    Rig rig(256);
    const Bytes loaded = learnedState();
    ASSERT_EQ(rig.load(loaded), kResultOk);
    ASSERT_EQ(rig.processBlock(), kResultOk);
    ASSERT_EQ(rig.command(-6), kResultOk);

    const Bytes pending = rig.save();
    ASSERT_EQ(rig.processBlock(), kResultOk);
    const Bytes carriedOut = rig.save();
    EXPECT_EQ(pending, carriedOut);
    EXPECT_EQ(learnedIn(carriedOut), (1u << 2) | (1u << 9));
    EXPECT_EQ(at<std::int32_t>(carriedOut, 80), (1 << 2) | (1 << 9));
    for (std::size_t i = 0; i < kPercussionPreviewSamples; i += 97)
        EXPECT_EQ(at<float>(carriedOut, previewOffset(5, i)), 0.0f);
    auto state = std::make_unique<plugin::ProcessorState>();
    EXPECT_EQ(refusalOf(carriedOut, *state), StateRefusal::none);
}

// A point on every sample of a block for Input minimum (8) and Input maximum (9), so that
// each sample moves one of them past the other: 0 to 3 and 2 to 1 at sample 0, then on in
// steps of one.
class InputRangeAutomation final : public Borrowed<IParameterChanges> {
public:
    explicit InputRangeAutomation(int32 points) : minimum(8, 0, points), maximum(9, 2, points) {}
    int32 getParameterCount() override { return 2; }
    IParamValueQueue* getParameterData(int32 index) override {
        return index == 0 ? &minimum : index == 1 ? &maximum : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
    class Queue final : public Borrowed<IParamValueQueue> {
    public:
        Queue(ParamID parameter, int32 phase, int32 points) : id(parameter), first(phase), count(points) {}
        ParamID getParameterId() override { return id; }
        int32 getPointCount() override { return count; }
        tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
            if (index < 0 || index >= count)
                return kInvalidArgument;
            sampleOffset = index;
            value = static_cast<double>((index + first) % 4) / 3.0;
            return kResultOk;
        }
        tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

    private:
        ParamID id;
        int32 first;
        int32 count;
    };

    Queue minimum;
    Queue maximum;
};

// The interlock stores one of the pair and then moves the other, while the host thread
// saves. Each block of samples is followed by one of no samples carrying as many points,
// as hosts send to flush parameters; it applies them all at once, so the audio thread
// spends much of its time between the two stores.
TEST(ProcessorStateSaves, EverySaveDuringInputRangeAutomationLoadsAgain) {
    constexpr int32 kBlock = 128;
    Rig rig(kBlock);
    InputRangeAutomation automation(kBlock);
    AudioThread audio([&] {
        rig.processBlock(&automation);
        rig.processBlock(&automation, true);
    });
    audio.awaitBlocks(10);

    int saves = 0;
    int failed = 0;
    std::vector<std::string> refusals;
    auto state = std::make_unique<plugin::ProcessorState>();
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end && saves < 20000) {
        tresult result = kResultFalse;
        const Bytes bytes = rig.save(result);
        ++saves;
        if (result != kResultOk) {
            ++failed;
            continue;
        }
        if (refusalOf(bytes, *state) == StateRefusal::none)
            continue;
        ++failed;
        if (refusals.size() < 5)
            refusals.push_back("minimum " + std::to_string(at<std::int32_t>(bytes, 32)) + ", maximum " +
                               std::to_string(at<std::int32_t>(bytes, 36)));
    }
    EXPECT_EQ(failed, 0) << "of " << saves << " saves; refused: " << ::testing::PrintToString(refusals);
    std::printf("%d saves, %ld blocks\n", saves, audio.blocks.load());
}

// One pad automated to flip in every block of 32 samples, so that the audio thread hands its
// kit over at the end of every block, while the host thread saves in a loop: back to back
// (a render at offline speed), at a real host's pace, and with a second host thread that
// saves too or loads the same state again and again. Every save succeeds and writes the
// loaded kit with pad 5 either on or off, and the audio thread's blocks neither allocate nor
// lock.
TEST(ProcessorStateSaves, EverySaveSucceedsWhileAPadFlipsInEveryBlock) {
    constexpr int32 kBlock = 32;
    enum class Neighbour { none, saves, loads };
    struct Case {
        const char* name;
        bool hostPace;
        Neighbour neighbour;
    };
    const Case cases[] = {
        {"blocks back to back", false, Neighbour::none},
        {"blocks at a host's pace", true, Neighbour::none},
        {"back to back, a second thread saves", false, Neighbour::saves},
        {"back to back, a second thread loads", false, Neighbour::loads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kBlock);
        const Bytes loaded = learnedState();
        ASSERT_EQ(rig.load(loaded), kResultOk);
        const ParamID pad5 = plugin::percussionEnableID(5);
        auto switchOn = std::make_unique<FixedParameterChanges>();
        switchOn->add(pad5, kBlock / 2, 1.0);
        auto switchOff = std::make_unique<FixedParameterChanges>();
        switchOff->add(pad5, kBlock / 2, 0.0);
        std::atomic<std::uint64_t> allocations{0};
        bool on = true;
        const auto blockTime =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlock / kRate));
        auto due = Clock::now();
        AudioThread audio([&] {
            on = !on;
            AllocationCounter::start();
            rig.processBlock(on ? switchOn.get() : switchOff.get());
            allocations.fetch_add(AllocationCounter::stop(), std::memory_order_relaxed);
            if (c.hostPace) {
                due += blockTime;
                std::this_thread::sleep_until(due);
            }
        });
        audio.awaitBlocks(10);

        const std::int32_t padsOn = at<std::int32_t>(loaded, 80);
        const std::int32_t pad5Off = padsOn & ~(1 << 5);
        std::atomic<int> saves{0};
        std::atomic<int> failed{0};
        std::atomic<int> wrong{0};
        auto saveAndCheck = [&](plugin::ProcessorState& state) {
            tresult result = kResultFalse;
            const Bytes bytes = rig.save(result);
            ++saves;
            if (result != kResultOk) {
                ++failed;
                return;
            }
            const std::int32_t mask = at<std::int32_t>(bytes, 80);
            if (refusalOf(bytes, state) != StateRefusal::none || (mask != padsOn && mask != pad5Off) ||
                learnedIn(bytes) != learnedIn(loaded))
                ++wrong;
        };
        const auto end = Clock::now() + std::chrono::milliseconds(2500);
        std::atomic<int> loads{0};
        std::thread neighbour([&] {
            auto state = std::make_unique<plugin::ProcessorState>();
            while (c.neighbour != Neighbour::none && Clock::now() < end) {
                if (c.neighbour == Neighbour::saves)
                    saveAndCheck(*state);
                else if (rig.load(loaded) == kResultOk)
                    ++loads;
            }
        });
        auto state = std::make_unique<plugin::ProcessorState>();
        while (Clock::now() < end && saves.load() < 5000)
            saveAndCheck(*state);
        neighbour.join();
        const long blocks = audio.blocks.load();
        EXPECT_EQ(failed.load(), 0) << "of " << saves.load() << " saves";
        EXPECT_EQ(wrong.load(), 0) << "of " << saves.load() << " saves";
        EXPECT_GT(blocks, 100);
        EXPECT_EQ(allocations.load(), 0u) << "in " << blocks << " blocks";
        if (c.neighbour == Neighbour::loads) {
            EXPECT_GT(loads.load(), 0);
        }
        std::printf("%s: %d saves, %d refused, %ld blocks\n", c.name, saves.load(), failed.load(), blocks);
    }
}

// Hits, trainings, forgets and loads while the host thread saves after every step: no save
// fails, each loads again, a pad forgotten (or absent from a loaded kit) is never saved as
// learned until it is trained anew, and the saves right after a load write its pad mask,
// whatever the audio thread still did with the old kit (a training that had not completed
// when its waiting gave up runs on).
TEST(ProcessorStateSaves, EverySaveDuringTrainingsForgetsAndLoadsLoadsAgain) {
    Rig rig(128);
    std::vector<Signal> hits;
    for (std::uint32_t i = 0; i < 12; ++i)
        hits.push_back(signals::percussionHit(i % 2 == 0 ? kKick : kSnare, 0.09, kRate, 0.5f, 4000 + i, 0.1));
    const Signal signal = hitSequence(hits, 0.2, kRate, 0.05);
    std::size_t position = 0;
    AudioThread audio([&] {
        auto samples = rig.input.channel(0);
        for (float& sample : samples) {
            sample = signal[position];
            position = (position + 1) % signal.size();
        }
        rig.processBlock();
    });

    std::vector<Bytes> saved{learnedState()};
    ASSERT_EQ(rig.load(saved.front()), kResultOk);
    std::uint16_t forbidden = kLearnable & ~learnedIn(saved.front()); // pads that must not be saved as learned
    int saves = 0;
    int failed = 0;
    int refused = 0;
    int cameBack = 0;
    int trained = 0;
    int maskChanged = 0;
    std::int32_t loadedMask = -1; // while the saves must write the mask just loaded
    auto state = std::make_unique<plugin::ProcessorState>();
    auto saveAndCheck = [&]() -> std::uint16_t {
        tresult result = kResultFalse;
        Bytes bytes = rig.save(result);
        ++saves;
        if (result != kResultOk) {
            ++failed;
            return 0;
        }
        if (refusalOf(bytes, *state) != StateRefusal::none) {
            ++refused;
            return 0;
        }
        const std::uint16_t learned = learnedIn(bytes);
        if ((learned & forbidden) != 0)
            ++cameBack;
        if (loadedMask >= 0 && at<std::int32_t>(bytes, 80) != loadedMask)
            ++maskChanged;
        if (saved.size() < 64)
            saved.push_back(std::move(bytes));
        return learned;
    };

    const auto end = Clock::now() + std::chrono::milliseconds(2500);
    for (int round = 0; Clock::now() < end && round < 40; ++round) {
        const std::uint16_t learned = saveAndCheck();
        switch (round % 4) {
            case 0: { // forget every second learned pad, one request right after the other
                int nth = 0;
                for (int pad = 1; pad <= 11; ++pad) {
                    if ((learned >> pad & 1u) != 0 && nth++ % 2 == 1) {
                        ASSERT_EQ(rig.command(-(pad + 1)), kResultOk);
                        forbidden = static_cast<std::uint16_t>(forbidden | 1u << pad);
                    }
                }
                break;
            }
            case 1: { // train a pad and save until it is learned
                const int pad = 1 + (round * 5) % 11;
                ASSERT_EQ(rig.command(pad + 1), kResultOk);
                forbidden = static_cast<std::uint16_t>(forbidden & ~(1u << pad));
                const auto giveUp = Clock::now() + std::chrono::milliseconds(400);
                while (Clock::now() < giveUp)
                    if ((saveAndCheck() >> pad & 1u) != 0) {
                        ++trained;
                        break;
                    }
                break;
            }
            case 2: { // forget the lowest learned pad
                for (int pad = 1; pad <= 11; ++pad) {
                    if ((learned >> pad & 1u) != 0) {
                        ASSERT_EQ(rig.command(-(pad + 1)), kResultOk);
                        forbidden = static_cast<std::uint16_t>(forbidden | 1u << pad);
                        break;
                    }
                }
                break;
            }
            case 3: { // load one of the states saved so far
                const Bytes& earlier = saved[static_cast<std::size_t>(round * 7) % saved.size()];
                ASSERT_EQ(rig.load(earlier), kResultOk);
                forbidden = kLearnable & ~learnedIn(earlier);
                loadedMask = at<std::int32_t>(earlier, 80);
                break;
            }
        }
        for (int i = 0; i < 20; ++i)
            saveAndCheck();
        loadedMask = -1;
    }
    EXPECT_EQ(failed, 0) << "of " << saves << " saves";
    EXPECT_EQ(refused, 0) << "of " << saves << " saves";
    EXPECT_EQ(cameBack, 0) << "of " << saves << " saves";
    EXPECT_EQ(maskChanged, 0) << "of the saves right after a load";
    std::printf("%d saves, %d trainings seen through, %ld blocks\n", saves, trained, audio.blocks.load());
}

} // namespace
