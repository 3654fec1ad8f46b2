/*
 * Each test registers one audio-effect class in a fresh CPluginFactory, then checks what the
 * factory reports and creates through its three factory interfaces. The fixture builds the factory
 * holding one reference and registers the class in SetUp, so every fixture test starts with
 * exactly one class, at index 0. CountedEffect raises a shared live counter in its constructor and
 * lowers it in its destructor, so a test can see whether a created object survived. Other create
 * functions return null or throw, which drives the error results. Slot calls through callSlot
 * check that the factory methods sit in the order a host calls them, and the last test checks the
 * module pointer after the factory's final release.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "sdk/vst3/controller.h"
#include "sdk/vst3/helpers/audio_effect.h"
#include "sdk/vst3/helpers/plugin_factory.h"
#include "tests/sdk/vtable_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::sdk_test::callSlot;

namespace {

// The fixture registers only kEffectId; kUnknownId fails lookups unless a test registers it
// itself, as two tests do.
constexpr FUID kEffectId(0x5D77C0B1, 0xE116457B, 0xA6B89429, 0x31F13E71);
constexpr FUID kUnknownId(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);

// Shared across tests, so each test that creates an effect must release it to bring the count back
// to zero.
int liveEffects = 0;

class CountedEffect : public AudioEffect {
public:
    CountedEffect() { ++liveEffects; }
    ~CountedEffect() override { --liveEffects; }
};

// The object leaves with the reference it was constructed with, which createInstance hands on to
// the caller. The cast picks the IAudioProcessor path to FUnknown.
FUnknown* createEffect(void* /*context*/) { return static_cast<IAudioProcessor*>(new CountedEffect); }

// A create function that yields no object; the factory is expected to report kNoInterface and
// write null to the out pointer.
FUnknown* createNothing(void*) { return nullptr; }

// Throws so a test can check that the factory turns bad_alloc into kOutOfMemory rather than
// letting it escape.
FUnknown* failToAllocate(void*) { throw std::bad_alloc(); }

// The vendor argument is nullptr and the class flags are 0. The tests expect the vendor to read
// back as an empty string, the category as "Audio Module Class" and the subcategories as
// "Fx|Analyzer".
PClassInfo2 effectClass() {
    return PClassInfo2(kEffectId, PClassInfo::kManyInstances, kVstAudioEffectClass, "QUORVEL", 0, PlugType::kFxAnalyzer,
                       nullptr, "1.0.0", kVstVersionString);
}

class PluginFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const PClassInfo2 info = effectClass();
        // A fatal failure in SetUp stops gtest from running the test body.
        ASSERT_TRUE(factory->registerClass(&info, createEffect));
    }

    // owned() takes over the reference from new without adding one, so the factory's count is 1,
    // which the interface test checks with getRefCount.
    IPtr<CPluginFactory> factory = owned(new CPluginFactory(PFactoryInfo("Vantrel", "", "", PFactoryInfo::kUnicode)));
};

} // namespace

TEST_F(PluginFactoryTest, ReportsItsInformationAndClasses) {
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Vantrel");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    // A null info pointer is refused with kInvalidArgument.
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);

    ASSERT_EQ(factory->countClasses(), 1);
    PClassInfo basic;
    ASSERT_EQ(factory->getClassInfo(0, &basic), kResultOk);
    EXPECT_EQ(FUID::fromTUID(basic.cid), kEffectId);
    EXPECT_STREQ(basic.category, "Audio Module Class");
    EXPECT_STREQ(basic.name, "QUORVEL");

    PClassInfo2 extended;
    ASSERT_EQ(factory->getClassInfo2(0, &extended), kResultOk);
    EXPECT_STREQ(extended.subCategories, "Fx|Analyzer");
    EXPECT_STREQ(extended.version, "1.0.0");
    EXPECT_STREQ(extended.sdkVersion, "VST 3.8.1");
    EXPECT_STREQ(extended.vendor, "");

    PClassInfoW wide;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
    // The Unicode query widens name and sdkVersion to UTF-16 but keeps subCategories as 8-bit
    // text.
    EXPECT_EQ(std::u16string(wide.name), u"QUORVEL");
    EXPECT_EQ(std::u16string(wide.sdkVersion), u"VST 3.8.1");
    EXPECT_STREQ(wide.subCategories, "Fx|Analyzer");

    // Index 1 is one past the only class and -1 is below zero; both give kInvalidArgument, as does
    // a null record pointer.
    EXPECT_EQ(factory->getClassInfo(1, &basic), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(-1, &extended), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
    EXPECT_TRUE(factory->isClassRegistered(kEffectId));
    EXPECT_FALSE(factory->isClassRegistered(kUnknownId));
}

TEST_F(PluginFactoryTest, RegistersEveryRecordKind) {
    // A basic record carries no subcategories, so reading it back through getClassInfo2 gives
    // empty extended fields.
    const PClassInfo basic(kUnknownId, PClassInfo::kManyInstances, kVstComponentControllerClass, "QUORVEL Controller");
    ASSERT_TRUE(factory->registerClass(&basic, createEffect));
    PClassInfo2 extended;
    ASSERT_EQ(factory->getClassInfo2(1, &extended), kResultOk);
    EXPECT_STREQ(extended.name, "QUORVEL Controller");
    EXPECT_STREQ(extended.subCategories, "");

    // Registered third, so it sits at index 2.
    const PClassInfoW wide(FUID(9, 9, 9, 9), PClassInfo::kManyInstances, kVstAudioEffectClass, u"Wide", 0, "Fx", u"",
                           u"2.0", u"VST 3.8.1");
    ASSERT_TRUE(factory->registerClass(&wide, createEffect));
    // A UTF-16 record is offered only through getClassInfoUnicode.
    EXPECT_EQ(factory->getClassInfo2(2, &extended), kResultFalse);
    PClassInfoW back;
    ASSERT_EQ(factory->getClassInfoUnicode(2, &back), kResultOk);
    EXPECT_EQ(std::u16string(back.version), u"2.0");

    // The cast to PClassInfo2 selects one registerClass overload for nullptr. A null record and a
    // null create function are both refused and not counted, which leaves the count at 3.
    EXPECT_FALSE(factory->registerClass(static_cast<const PClassInfo2*>(nullptr), createEffect));
    EXPECT_FALSE(factory->registerClass(&extended, nullptr));
    EXPECT_EQ(factory->countClasses(), 3);
    factory->removeAllClasses();
    EXPECT_EQ(factory->countClasses(), 0);
}

// Releasing once returns 0 and destroys the object, which shows createInstance returns the only
// reference.
TEST_F(PluginFactoryTest, CreatesObjectsCarryingOneReference) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kEffectId, IComponent::iid, &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    EXPECT_EQ(liveEffects, 1);
    EXPECT_EQ(component->release(), 0u);
    EXPECT_EQ(liveEffects, 0);

    // The object lacks the interface: no object survives, *obj is null.
    obj = &obj;
    // The effect does not answer IEditController; liveEffects staying at 0 shows the created
    // object was destroyed before the call returned.
    EXPECT_EQ(factory->createInstance(kEffectId, IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(liveEffects, 0);

    obj = &obj;
    // An unregistered class ID gives the same kNoInterface and null result as a missing interface.
    EXPECT_EQ(factory->createInstance(kUnknownId, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->createInstance(kEffectId, IComponent::iid, nullptr), kInvalidArgument);
}

TEST_F(PluginFactoryTest, ReportsFailingCreateFunctions) {
    // registerClass results are not checked here; the next lines check only what createInstance
    // reports for these classes.
    const PClassInfo2 empty(kUnknownId, PClassInfo::kManyInstances, kVstAudioEffectClass, "Empty", 0, "", "", "", "");
    const PClassInfo2 greedy(FUID(7, 7, 7, 7), PClassInfo::kManyInstances, kVstAudioEffectClass, "Greedy", 0, "", "",
                             "", "");
    factory->registerClass(&empty, createNothing);
    factory->registerClass(&greedy, failToAllocate);

    void* obj = &obj;
    // A create function that returns null gives kNoInterface.
    EXPECT_EQ(factory->createInstance(kUnknownId, FUnknown::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = &obj;
    // The bad_alloc thrown by failToAllocate comes back as kOutOfMemory, and obj is still set to
    // null.
    EXPECT_EQ(factory->createInstance(FUID(7, 7, 7, 7), FUnknown::iid, &obj), kOutOfMemory);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(PluginFactoryTest, AnswersEveryFactoryInterfaceOnOneVtable) {
    // IPluginFactory3 extends IPluginFactory2, which extends IPluginFactory, so all three IIDs
    // must yield the same IPluginFactory3 pointer. Each successful query adds a reference, which
    // is released at once to keep the count at 1.
    for (const char8* iid : {IPluginFactory::iid.bytes, IPluginFactory2::iid.bytes, IPluginFactory3::iid.bytes}) {
        void* obj = nullptr;
        ASSERT_EQ(factory->queryInterface(iid, &obj), kResultOk);
        EXPECT_EQ(obj, static_cast<IPluginFactory3*>(factory.get()));
        static_cast<FUnknown*>(obj)->release();
    }
    // FUnknown is the object's identity, reachable from the factory interface.
    void* unknown = nullptr;
    // The FUnknown query goes through the IPluginFactory base, and its result must equal
    // unknownCast().
    ASSERT_EQ(static_cast<IPluginFactory*>(factory.get())->queryInterface(FUnknown::iid, &unknown), kResultOk);
    EXPECT_EQ(unknown, factory->unknownCast());
    static_cast<FUnknown*>(unknown)->release();
    // Every reference added by the queries has been released, which leaves only the one held by
    // the fixture.
    EXPECT_EQ(factory->getRefCount(), 1u);

    void* obj = &obj;
    EXPECT_EQ(factory->queryInterface(IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // Slots 0 to 2 hold FUnknown's queryInterface, addRef and release, so the factory methods run
    // from slot 3 to slot 9 in host order.
    void* face = static_cast<IPluginFactory3*>(factory.get());
    PFactoryInfo info;
    EXPECT_EQ(callSlot<tresult>(face, 3, &info), kResultOk);
    // Slot 4 is countClasses, which sees only the class registered in SetUp.
    EXPECT_EQ(callSlot<int32>(face, 4), 1);
    PClassInfo basic;
    EXPECT_EQ(callSlot<tresult>(face, 5, int32{0}, &basic), kResultOk);
    void* created = nullptr;
    // Slot 6, createInstance, receives the raw TUID bytes and IID bytes a host passes.
    EXPECT_EQ(callSlot<tresult>(face, 6, kEffectId.toTUID(), IAudioProcessor::iid.bytes, &created), kResultOk);
    static_cast<FUnknown*>(created)->release();
    PClassInfo2 extended;
    EXPECT_EQ(callSlot<tresult>(face, 7, int32{0}, &extended), kResultOk);
    PClassInfoW wide;
    EXPECT_EQ(callSlot<tresult>(face, 8, int32{0}, &wide), kResultOk);
    // Slot 9 is setHostContext, and it is expected to accept a null context with kResultTrue.
    EXPECT_EQ(callSlot<tresult>(face, 9, static_cast<void*>(nullptr)), kResultTrue);
}

// Not a fixture test: the factory is made with plain new, so it holds one reference. Publishing it
// in gPluginFactory and then releasing that reference destroys it, and the global is expected to
// be null afterwards.
TEST(PluginFactory, ClearsTheModulePointerWhenDestroyed) {
    auto* factory = new CPluginFactory(PFactoryInfo());
    gPluginFactory = factory;
    factory->release();
    EXPECT_EQ(gPluginFactory, nullptr);
}
