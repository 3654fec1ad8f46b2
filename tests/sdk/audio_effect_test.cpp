/*
 * Tests the AudioEffect helper through ThroughEffect, which adds a stereo audio input, a stereo
 * audio output and a one-channel event output once the base initialize succeeds. The fixture
 * initializes each effect with a FakeHostApplication before the test and terminates it after. The
 * tests cover bus descriptions and activation, speaker arrangements, the kept process setup and
 * the defaults of unimplemented calls. They also check which interfaces queryInterface answers and
 * their shared identity, and that raw vtable slot calls reach the same methods as direct calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdk/vst3/helpers/audio_effect.h"
#include "sdk/vst3/helpers/strings.h"
#include "tests/sdk/fake_host.h"
#include "tests/sdk/vtable_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace qvl::sdk_test;

namespace {

// The controller class id the effect reports; getControllerClassId must hand it back unchanged.
constexpr FUID kControllerId(0x099F1D52, 0x70D24C6D, 0xB43A2BC7, 0x9801D032);

// An effect with the plug-in's bus layout.
class ThroughEffect : public AudioEffect {
public:
    // Set at construction, so the id does not depend on initialize.
    ThroughEffect() { setControllerClass(kControllerId); }

    tresult initialize(FUnknown* context) override {
        // The base call runs first and keeps the host context; if it fails, no buses are added and
        // its result is returned.
        const tresult result = AudioEffect::initialize(context);
        if (result != kResultOk)
            return result;
        addAudioInput(UString128("Audio input"), SpeakerArr::kStereo);
        addAudioOutput(UString128("Audio through"), SpeakerArr::kStereo);
        addEventOutput(UString128("Detected notes"), 1);
        return kResultOk;
    }

    // processSetup is protected in the base, so this accessor lets the tests read what
    // setupProcessing kept.
    const ProcessSetup& keptSetup() const { return processSetup; }
};

class AudioEffectTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(effect->initialize(host->unknownCast()), kResultOk); }
    void TearDown() override { effect->terminate(); }

    // owned takes over the reference the new object starts with instead of adding one, so each
    // object the test holds starts at a count of 1.
    IPtr<FakeHostApplication> host = owned(new FakeHostApplication);
    IPtr<ThroughEffect> effect = owned(new ThroughEffect);
};

} // namespace

TEST_F(AudioEffectTest, DescribesItsBuses) {
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(effect->getBusCount(kEvent, kOutput), 1);
    // An unknown media type gives no buses rather than an error.
    EXPECT_EQ(effect->getBusCount(7, kOutput), 0);

    BusInfo info{};
    ASSERT_EQ(effect->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, kOutput);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(std::u16string(info.name), u"Audio through");
    EXPECT_EQ(info.busType, kMain);
    // The flags say default-active, yet the input bus below reads inactive until activateBus is
    // called.
    EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));

    ASSERT_EQ(effect->getBusInfo(kEvent, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(info.mediaType, kEvent);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(std::u16string(info.name), u"Detected notes");

    // An index past the end, a negative index and a direction with no bus each give
    // kInvalidArgument.
    EXPECT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kInvalidArgument);
    EXPECT_EQ(effect->getBusInfo(kAudio, kInput, -1, info), kInvalidArgument);
    EXPECT_EQ(effect->getBusInfo(kEvent, kInput, 0, info), kInvalidArgument);

    EXPECT_FALSE(effect->getAudioInput(0)->isActive());
    EXPECT_EQ(effect->activateBus(kAudio, kInput, 0, true), kResultTrue);
    EXPECT_TRUE(effect->getAudioInput(0)->isActive());
    EXPECT_EQ(effect->activateBus(kEvent, kInput, 0, true), kInvalidArgument);
    EXPECT_EQ(effect->getAudioInput(1), nullptr);
    EXPECT_EQ(effect->getEventOutput(-1), nullptr);
}

TEST_F(AudioEffectTest, TakesArrangementsOnlyForEveryBus) {
    SpeakerArrangement mono = SpeakerArr::kMono;
    SpeakerArrangement monoOut = SpeakerArr::kMono;
    // Both counts equal the bus counts, one input and one output, so mono is accepted and the
    // input's channel count drops from 2 to 1.
    ASSERT_EQ(effect->setBusArrangements(&mono, 1, &monoOut, 1), kResultTrue);
    SpeakerArrangement current = 0;
    ASSERT_EQ(effect->getBusArrangement(kInput, 0, current), kResultTrue);
    EXPECT_EQ(current, SpeakerArr::kMono);
    BusInfo info{};
    effect->getBusInfo(kAudio, kInput, 0, info);
    EXPECT_EQ(info.channelCount, 1);

    // Counts that differ from the bus counts, and bad arguments, change nothing.
    SpeakerArrangement two[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    EXPECT_EQ(effect->setBusArrangements(two, 2, two, 1), kResultFalse);
    EXPECT_EQ(effect->setBusArrangements(two, 0, two, 1), kResultFalse);
    // A null array or a negative count is an invalid argument, while a count mismatch is only
    // refused.
    EXPECT_EQ(effect->setBusArrangements(nullptr, 1, two, 1), kInvalidArgument);
    EXPECT_EQ(effect->setBusArrangements(two, -1, two, 1), kInvalidArgument);
    effect->getBusArrangement(kInput, 0, current);
    EXPECT_EQ(current, SpeakerArr::kMono);

    EXPECT_EQ(effect->getBusArrangement(kOutput, 1, current), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(5, 0, current), kInvalidArgument);
}

TEST_F(AudioEffectTest, KeepsTheSetupAndAnswersTheDefaults) {
    // Before any setupProcessing call, the setup holds these defaults: realtime, 32-bit samples,
    // 1024 samples per block and 44100 Hz.
    EXPECT_EQ(effect->keptSetup().processMode, kRealtime);
    EXPECT_EQ(effect->keptSetup().symbolicSampleSize, kSample32);
    EXPECT_EQ(effect->keptSetup().maxSamplesPerBlock, 1024);
    EXPECT_EQ(effect->keptSetup().sampleRate, 44100.0);

    ProcessSetup setup{kOffline, kSample32, 512, 48000.0};
    ASSERT_EQ(effect->setupProcessing(setup), kResultOk);
    EXPECT_EQ(effect->keptSetup().processMode, kOffline);
    EXPECT_EQ(effect->keptSetup().sampleRate, 48000.0);

    ProcessSetup doubles{kRealtime, kSample64, 256, 96000.0};
    // A 64-bit setup is refused, and the earlier 48000 Hz setup is kept.
    EXPECT_EQ(effect->setupProcessing(doubles), kResultFalse);
    EXPECT_EQ(effect->keptSetup().sampleRate, 48000.0);

    EXPECT_EQ(effect->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(effect->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(effect->getLatencySamples(), 0u);
    EXPECT_EQ(effect->getTailSamples(), kNoTail);
    EXPECT_EQ(effect->getProcessContextRequirements(), 0u);
    // The base leaves processing, state, io mode and routing unimplemented; setActive alone
    // answers kResultOk.
    EXPECT_EQ(effect->setProcessing(true), kNotImplemented);
    ProcessData data;
    EXPECT_EQ(effect->process(data), kNotImplemented);
    EXPECT_EQ(effect->setActive(true), kResultOk);
    EXPECT_EQ(effect->setIoMode(kAdvanced), kNotImplemented);
    RoutingInfo in{}, out{};
    EXPECT_EQ(effect->getRoutingInfo(in, out), kNotImplemented);
    EXPECT_EQ(effect->setState(nullptr), kNotImplemented);
    EXPECT_EQ(effect->getState(nullptr), kNotImplemented);

    TUID controller{};
    ASSERT_EQ(effect->getControllerClassId(controller), kResultTrue);
    EXPECT_EQ(FUID::fromTUID(controller), kControllerId);
}

TEST_F(AudioEffectTest, TerminateRemovesTheBusesAndTheHostContext) {
    // Two references: the fixture's IPtr and the one the effect kept at initialize, which
    // terminate releases.
    EXPECT_EQ(host->getRefCount(), 2u);
    EXPECT_EQ(effect->terminate(), kResultOk);
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(effect->getBusCount(kEvent, kOutput), 0);
    EXPECT_EQ(effect->getHostContext(), nullptr);
    EXPECT_EQ(host->getRefCount(), 1u);
}

TEST(AudioEffect, AnswersTheProcessorInterfacesOnly) {
    // Left uninitialized here; queryInterface answers without initialize.
    IPtr<ThroughEffect> effect = owned(new ThroughEffect);
    struct Case {
        const char* name;
        const char8* iid;
        bool answered;
    };
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, true},
        {"IPluginBase", IPluginBase::iid, true},
        {"IComponent", IComponent::iid, true},
        {"IAudioProcessor", IAudioProcessor::iid, true},
        {"IProcessContextRequirements", IProcessContextRequirements::iid, true},
        {"IConnectionPoint", IConnectionPoint::iid, true},
        {"IEditController", IEditController::iid, false},
        {"IUnitInfo", IUnitInfo::iid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // obj starts non-null, so a refused query is shown to write nullptr.
        void* obj = effect.get();
        EXPECT_EQ(effect->queryInterface(c.iid, &obj), c.answered ? kResultOk : kNoInterface);
        EXPECT_EQ(obj != nullptr, c.answered);
        // Each answered query adds a reference; releasing it keeps the count at 1, which is
        // checked after the loop.
        if (obj)
            static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(effect->getRefCount(), 1u);

    // Every interface hands out the same FUnknown.
    void* fromComponent = nullptr;
    void* fromProcessor = nullptr;
    // IComponent and IAudioProcessor are separate bases, yet asking either one for FUnknown must
    // give the same pointer, the object's identity.
    static_cast<IComponent*>(effect.get())->queryInterface(FUnknown::iid, &fromComponent);
    static_cast<IAudioProcessor*>(effect.get())->queryInterface(FUnknown::iid, &fromProcessor);
    EXPECT_EQ(fromComponent, fromProcessor);
    static_cast<FUnknown*>(fromComponent)->release();
    static_cast<FUnknown*>(fromProcessor)->release();
}

// The host reaches the processor through raw vtable slots; check a few of them
// land on the right methods.
TEST_F(AudioEffectTest, AnswersHostCallsThroughTheRightVtableSlots) {
    // callSlot calls the entry at the given index of the object's vtable. In IComponent, 0 to 2
    // are FUnknown and 3 to 4 are IPluginBase. That makes 5 getControllerClassId, 6 setIoMode, 7
    // getBusCount, 8 getBusInfo, 9 getRoutingInfo, 10 activateBus, 11 setActive and 12 setState.
    void* component = static_cast<IComponent*>(effect.get());
    EXPECT_EQ(callSlot<int32>(component, 7, int32{kAudio}, int32{kInput}), 1);
    BusInfo info{};
    EXPECT_EQ(callSlot<tresult>(component, 8, int32{kEvent}, int32{kOutput}, int32{0}, &info), kResultTrue);
    EXPECT_EQ(info.channelCount, 1);
    TUID controller{};
    EXPECT_EQ(callSlot<tresult>(component, 5, static_cast<char8*>(controller)), kResultTrue);
    EXPECT_EQ(callSlot<tresult>(component, 6, int32{0}), kNotImplemented);
    RoutingInfo in{}, out{};
    EXPECT_EQ(callSlot<tresult>(component, 9, &in, &out), kNotImplemented);
    EXPECT_EQ(callSlot<tresult>(component, 10, int32{kAudio}, int32{kInput}, int32{0}, TBool{1}), kResultTrue);
    EXPECT_EQ(callSlot<tresult>(component, 11, TBool{1}), kResultOk);
    EXPECT_EQ(callSlot<tresult>(component, 12, static_cast<void*>(nullptr)), kNotImplemented);

    // IAudioProcessor follows FUnknown directly, so 4 is getBusArrangement, 5
    // canProcessSampleSize, 6 getLatencySamples, 7 setupProcessing, 8 setProcessing and 10
    // getTailSamples.
    void* processor = static_cast<IAudioProcessor*>(effect.get());
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(callSlot<tresult>(processor, 4, int32{kOutput}, int32{0}, &arrangement), kResultTrue);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(callSlot<tresult>(processor, 5, int32{kSample64}), kResultFalse);
    EXPECT_EQ(callSlot<uint32>(processor, 6), 0u);
    ProcessSetup setup{kRealtime, kSample32, 64, 88200.0};
    EXPECT_EQ(callSlot<tresult>(processor, 7, &setup), kResultOk);
    // The setup passed through slot 7 is kept just as a direct setupProcessing call keeps it.
    EXPECT_EQ(effect->keptSetup().sampleRate, 88200.0);
    EXPECT_EQ(callSlot<tresult>(processor, 8, TBool{1}), kNotImplemented);
    EXPECT_EQ(callSlot<uint32>(processor, 10), kNoTail);

    void* requirements = static_cast<IProcessContextRequirements*>(effect.get());
    // Slot 3 is getProcessContextRequirements, the first entry after FUnknown.
    EXPECT_EQ(callSlot<uint32>(requirements, 3), 0u);
}
