// Probes every slot of the interfaces a plug-in implements: methods with the same
// signature in the wrong order would compile but answer the wrong host call.

#include <gtest/gtest.h>

#include "sdk/vst3/vst3.h"
#include "tests/sdk/vtable_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

using qvl::sdk_test::callSlot;
using qvl::sdk_test::Probe;

namespace {

// Each probe method calls record with the vtable slot where that method must sit, counting from 3
// after FUnknown's queryInterface, addRef and release. The tests expect record(n) to return n, so
// the value a slot call returns names the method that ran. IComponent's slots 3 and 4 are
// initialize and terminate, which it inherits from IPluginBase.
class ComponentProbe : public Probe<IComponent> {
public:
    tresult initialize(FUnknown*) override { return record(3); }
    tresult terminate() override { return record(4); }
    tresult getControllerClassId(TUID) override { return record(5); }
    tresult setIoMode(IoMode) override { return record(6); }
    int32 getBusCount(MediaType, BusDirection) override { return record(7); }
    tresult getBusInfo(MediaType, BusDirection, int32, BusInfo&) override { return record(8); }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return record(9); }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return record(10); }
    tresult setActive(TBool) override { return record(11); }
    tresult setState(IBStream*) override { return record(12); }
    tresult getState(IBStream*) override { return record(13); }
};

// IAudioProcessor's own methods begin right after the FUnknown slots, at slot 3.
class AudioProcessorProbe : public Probe<IAudioProcessor> {
public:
    tresult setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override { return record(3); }
    tresult getBusArrangement(BusDirection, int32, SpeakerArrangement&) override { return record(4); }
    tresult canProcessSampleSize(int32) override { return record(5); }
    // Methods that return uint32 cast the recorded value, and the tests compare it with unsigned
    // numbers.
    uint32 getLatencySamples() override { return static_cast<uint32>(record(6)); }
    tresult setupProcessing(ProcessSetup&) override { return record(7); }
    tresult setProcessing(TBool) override { return record(8); }
    tresult process(ProcessData&) override { return record(9); }
    uint32 getTailSamples() override { return static_cast<uint32>(record(10)); }
};

class ContextRequirementsProbe : public Probe<IProcessContextRequirements> {
public:
    uint32 getProcessContextRequirements() override { return static_cast<uint32>(record(3)); }
};

class PresentationLatencyProbe : public Probe<IAudioPresentationLatency> {
public:
    tresult setAudioPresentationLatencySamples(BusDirection, int32, uint32) override { return record(3); }
};

// IEditController also begins with IPluginBase's initialize and terminate, at slots 3 and 4.
class EditControllerProbe : public Probe<IEditController> {
public:
    tresult initialize(FUnknown*) override { return record(3); }
    tresult terminate() override { return record(4); }
    tresult setComponentState(IBStream*) override { return record(5); }
    tresult setState(IBStream*) override { return record(6); }
    tresult getState(IBStream*) override { return record(7); }
    int32 getParameterCount() override { return record(8); }
    tresult getParameterInfo(int32, ParameterInfo&) override { return record(9); }
    tresult getParamStringByValue(ParamID, ParamValue, String128) override { return record(10); }
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return record(11); }
    // ParamValue is a double, so these slots return the recorded number converted to double, which
    // the tests check as 12.0, 13.0 and 14.0.
    ParamValue normalizedParamToPlain(ParamID, ParamValue) override { return record(12); }
    ParamValue plainParamToNormalized(ParamID, ParamValue) override { return record(13); }
    ParamValue getParamNormalized(ParamID) override { return record(14); }
    tresult setParamNormalized(ParamID, ParamValue) override { return record(15); }
    tresult setComponentHandler(IComponentHandler*) override { return record(16); }
    // The return value here is a pointer and cannot carry the slot number, so the test checks the
    // recorded hit instead.
    IPlugView* createView(FIDString) override {
        record(17);
        return nullptr;
    }
};

class EditController2Probe : public Probe<IEditController2> {
public:
    tresult setKnobMode(KnobMode) override { return record(3); }
    tresult openHelp(TBool) override { return record(4); }
    tresult openAboutBox(TBool) override { return record(5); }
};

// Twelve methods, covering slots 3 to 14.
class UnitInfoProbe : public Probe<IUnitInfo> {
public:
    int32 getUnitCount() override { return record(3); }
    tresult getUnitInfo(int32, UnitInfo&) override { return record(4); }
    int32 getProgramListCount() override { return record(5); }
    tresult getProgramListInfo(int32, ProgramListInfo&) override { return record(6); }
    tresult getProgramName(ProgramListID, int32, String128) override { return record(7); }
    tresult getProgramInfo(ProgramListID, int32, CString, String128) override { return record(8); }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return record(9); }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return record(10); }
    UnitID getSelectedUnit() override { return record(11); }
    tresult selectUnit(UnitID) override { return record(12); }
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) override { return record(13); }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return record(14); }
};

class NoteExpressionProbe : public Probe<INoteExpressionController> {
public:
    int32 getNoteExpressionCount(int32, int16) override { return record(3); }
    tresult getNoteExpressionInfo(int32, int16, int32, NoteExpressionTypeInfo&) override { return record(4); }
    tresult getNoteExpressionStringByValue(int32, int16, NoteExpressionTypeID, NoteExpressionValue,
                                           String128) override {
        return record(5);
    }
    tresult getNoteExpressionValueByString(int32, int16, NoteExpressionTypeID, const TChar*,
                                           NoteExpressionValue&) override {
        return record(6);
    }
};

// One probe covers all three factory levels: IPluginFactory's four methods at slots 3 to 6,
// getClassInfo2 from IPluginFactory2 at slot 7, then IPluginFactory3's own two methods at slots 8
// and 9.
class FactoryProbe : public Probe<IPluginFactory3> {
public:
    tresult getFactoryInfo(PFactoryInfo*) override { return record(3); }
    int32 countClasses() override { return record(4); }
    tresult getClassInfo(int32, PClassInfo*) override { return record(5); }
    tresult createInstance(FIDString, FIDString, void**) override { return record(6); }
    tresult getClassInfo2(int32, PClassInfo2*) override { return record(7); }
    tresult getClassInfoUnicode(int32, PClassInfoW*) override { return record(8); }
    tresult setHostContext(FUnknown*) override { return record(9); }
};

class CompatibilityProbe : public Probe<IPluginCompatibility> {
public:
    tresult getCompatibilityJSON(IBStream*) override { return record(3); }
};

// callSlot deduces its parameter types from its arguments, so a typed void* null gives a pointer
// parameter where a bare nullptr would give std::nullptr_t.
constexpr void* kNull = nullptr;

} // namespace

TEST(PluginVtableSlots, ComponentAndProcessor) {
    ComponentProbe component;
    // callSlot reads the vtable at the address it is given, so the probe is first converted to the
    // interface pointer and only then to void*.
    void* c = static_cast<IComponent*>(&component);
    // Where a method takes a reference, the call passes an address, because that is how a
    // reference reaches the callee.
    BusInfo bus{};
    RoutingInfo routing{};
    TUID id{};
    EXPECT_EQ(callSlot<tresult>(c, 3, kNull), 3);
    EXPECT_EQ(callSlot<tresult>(c, 4), 4);
    // TUID is a char8 array, passed as a pointer to its first byte.
    EXPECT_EQ(callSlot<tresult>(c, 5, static_cast<char8*>(id)), 5);
    // IoMode, MediaType and BusDirection are int32 values, so plain int32 arguments match them.
    EXPECT_EQ(callSlot<tresult>(c, 6, int32{0}), 6);
    EXPECT_EQ(callSlot<int32>(c, 7, int32{0}, int32{0}), 7);
    EXPECT_EQ(callSlot<tresult>(c, 8, int32{0}, int32{0}, int32{0}, &bus), 8);
    EXPECT_EQ(callSlot<tresult>(c, 9, &routing, &routing), 9);
    EXPECT_EQ(callSlot<tresult>(c, 10, int32{0}, int32{0}, int32{0}, TBool{1}), 10);
    EXPECT_EQ(callSlot<tresult>(c, 11, TBool{1}), 11);
    EXPECT_EQ(callSlot<tresult>(c, 12, kNull), 12);
    EXPECT_EQ(callSlot<tresult>(c, 13, kNull), 13);

    AudioProcessorProbe processor;
    void* p = static_cast<IAudioProcessor*>(&processor);
    SpeakerArrangement arrangement = 0;
    ProcessSetup setup{};
    ProcessData data;
    // The speaker arrays are passed as pointers, each with a count of 1.
    EXPECT_EQ(callSlot<tresult>(p, 3, &arrangement, int32{1}, &arrangement, int32{1}), 3);
    EXPECT_EQ(callSlot<tresult>(p, 4, int32{0}, int32{0}, &arrangement), 4);
    EXPECT_EQ(callSlot<tresult>(p, 5, int32{0}), 5);
    EXPECT_EQ(callSlot<uint32>(p, 6), 6u);
    EXPECT_EQ(callSlot<tresult>(p, 7, &setup), 7);
    EXPECT_EQ(callSlot<tresult>(p, 8, TBool{1}), 8);
    EXPECT_EQ(callSlot<tresult>(p, 9, &data), 9);
    EXPECT_EQ(callSlot<uint32>(p, 10), 10u);

    ContextRequirementsProbe requirements;
    // Both single-method interfaces have their only method at slot 3.
    EXPECT_EQ(callSlot<uint32>(static_cast<IProcessContextRequirements*>(&requirements), 3), 3u);
    PresentationLatencyProbe latency;
    EXPECT_EQ(callSlot<tresult>(static_cast<IAudioPresentationLatency*>(&latency), 3, int32{0}, int32{0}, uint32{64}),
              3);
}

TEST(PluginVtableSlots, ControllerInterfaces) {
    EditControllerProbe controller;
    void* e = static_cast<IEditController*>(&controller);
    ParameterInfo info{};
    String128 text{};
    ParamValue value = 0;
    EXPECT_EQ(callSlot<tresult>(e, 3, kNull), 3);
    EXPECT_EQ(callSlot<tresult>(e, 4), 4);
    EXPECT_EQ(callSlot<tresult>(e, 5, kNull), 5);
    EXPECT_EQ(callSlot<tresult>(e, 6, kNull), 6);
    EXPECT_EQ(callSlot<tresult>(e, 7, kNull), 7);
    EXPECT_EQ(callSlot<int32>(e, 8), 8);
    EXPECT_EQ(callSlot<tresult>(e, 9, int32{0}, &info), 9);
    // String128 buffers are passed as TChar pointers; ParamID and the 0.5 value match the method's
    // ParamID and double parameters.
    EXPECT_EQ(callSlot<tresult>(e, 10, ParamID{1}, 0.5, static_cast<TChar*>(text)), 10);
    EXPECT_EQ(callSlot<tresult>(e, 11, ParamID{1}, static_cast<TChar*>(text), &value), 11);
    EXPECT_EQ(callSlot<ParamValue>(e, 12, ParamID{1}, 0.5), 12.0);
    EXPECT_EQ(callSlot<ParamValue>(e, 13, ParamID{1}, 0.5), 13.0);
    EXPECT_EQ(callSlot<ParamValue>(e, 14, ParamID{1}), 14.0);
    EXPECT_EQ(callSlot<tresult>(e, 15, ParamID{1}, 0.5), 15);
    EXPECT_EQ(callSlot<tresult>(e, 16, kNull), 16);
    // createView takes an FIDString, so a string literal serves; ending with hit at 17 shows that
    // slot 17 reached createView.
    callSlot<IPlugView*>(e, 17, "editor");
    EXPECT_EQ(controller.hit, 17);

    EditController2Probe controller2;
    void* e2 = static_cast<IEditController2*>(&controller2);
    EXPECT_EQ(callSlot<tresult>(e2, 3, int32{0}), 3);
    EXPECT_EQ(callSlot<tresult>(e2, 4, TBool{1}), 4);
    EXPECT_EQ(callSlot<tresult>(e2, 5, TBool{1}), 5);

    UnitInfoProbe units;
    void* u = static_cast<IUnitInfo*>(&units);
    UnitInfo unit{};
    ProgramListInfo list{};
    UnitID unitId = 0;
    EXPECT_EQ(callSlot<int32>(u, 3), 3);
    EXPECT_EQ(callSlot<tresult>(u, 4, int32{0}, &unit), 4);
    EXPECT_EQ(callSlot<int32>(u, 5), 5);
    EXPECT_EQ(callSlot<tresult>(u, 6, int32{0}, &list), 6);
    EXPECT_EQ(callSlot<tresult>(u, 7, int32{0}, int32{0}, static_cast<TChar*>(text)), 7);
    // getProgramInfo's CString parameter receives a string literal.
    EXPECT_EQ(callSlot<tresult>(u, 8, int32{0}, int32{0}, "name", static_cast<TChar*>(text)), 8);
    EXPECT_EQ(callSlot<tresult>(u, 9, int32{0}, int32{0}), 9);
    // int16 matches the pitch parameter of getProgramPitchName.
    EXPECT_EQ(callSlot<tresult>(u, 10, int32{0}, int32{0}, int16{60}, static_cast<TChar*>(text)), 10);
    EXPECT_EQ(callSlot<UnitID>(u, 11), 11);
    EXPECT_EQ(callSlot<tresult>(u, 12, int32{0}), 12);
    // getUnitByBus takes four integer arguments and an out UnitID passed by address.
    EXPECT_EQ(callSlot<tresult>(u, 13, int32{0}, int32{0}, int32{0}, int32{0}, &unitId), 13);
    EXPECT_EQ(callSlot<tresult>(u, 14, int32{0}, int32{0}, kNull), 14);

    NoteExpressionProbe expression;
    void* n = static_cast<INoteExpressionController*>(&expression);
    NoteExpressionTypeInfo typeInfo{};
    EXPECT_EQ(callSlot<int32>(n, 3, int32{0}, int16{0}), 3);
    EXPECT_EQ(callSlot<tresult>(n, 4, int32{0}, int16{0}, int32{0}, &typeInfo), 4);
    // NoteExpressionTypeID is passed as uint32 and NoteExpressionValue as a double.
    EXPECT_EQ(callSlot<tresult>(n, 5, int32{0}, int16{0}, uint32{0}, 0.5, static_cast<TChar*>(text)), 5);
    // This slot takes a const TChar pointer, unlike the writable buffer in slot 5.
    EXPECT_EQ(callSlot<tresult>(n, 6, int32{0}, int16{0}, uint32{0}, static_cast<const TChar*>(text), &value), 6);
}

TEST(PluginVtableSlots, FactoryInterfaces) {
    FactoryProbe factory;
    void* f = static_cast<IPluginFactory3*>(&factory);
    PFactoryInfo info;
    PClassInfo basic;
    PClassInfo2 extended;
    PClassInfoW wide;
    void* obj = nullptr;
    EXPECT_EQ(callSlot<tresult>(f, 3, &info), 3);
    EXPECT_EQ(callSlot<int32>(f, 4), 4);
    EXPECT_EQ(callSlot<tresult>(f, 5, int32{0}, &basic), 5);
    // The two FIDString arguments can be any byte strings, because the probe ignores its
    // parameters.
    EXPECT_EQ(callSlot<tresult>(f, 6, IComponent::iid.bytes, IComponent::iid.bytes, &obj), 6);
    EXPECT_EQ(callSlot<tresult>(f, 7, int32{0}, &extended), 7);
    EXPECT_EQ(callSlot<tresult>(f, 8, int32{0}, &wide), 8);
    EXPECT_EQ(callSlot<tresult>(f, 9, kNull), 9);

    CompatibilityProbe compatibility;
    // getCompatibilityJSON is the only method of IPluginCompatibility, so it sits at slot 3.
    EXPECT_EQ(callSlot<tresult>(static_cast<IPluginCompatibility*>(&compatibility), 3, kNull), 3);
}
