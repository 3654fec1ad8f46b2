/*
 * Tests the EditControllerEx1 helper through SmallController, which registers a root unit and
 * three parameters once the base initialize succeeds. The parameters are a two-entry list with id
 * 1, a range from 1 to 12 with id 6, and a plain parameter with id 100. The fixture initializes
 * each controller with a fake host and terminates it after. The tests check parameter listing,
 * conversion through the parameter objects, clamping, forwarding of edits to a recording component
 * handler, unit information, answered interfaces and raw vtable slot calls.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "sdk/vst3/helpers/edit_controller.h"
#include "sdk/vst3/helpers/strings.h"
#include "tests/sdk/fake_host.h"
#include "tests/sdk/vtable_probe.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace qvl::sdk_test;

namespace {

// A controller with a root unit and three kinds of parameter.
class SmallController : public EditControllerEx1 {
public:
    tresult initialize(FUnknown* context) override {
        const tresult result = EditControllerEx1::initialize(context);
        if (result != kResultOk)
            return result;
        addUnit(new Unit(UString128("Root"), kRootUnitId, kNoParentUnitId, kNoProgramListId));
        // The list parameter's tag is 1; each appended string adds an entry, so two entries give
        // step count 1.
        auto* profile = new StringListParameter(u"Input profile", 1);
        profile->appendString(UString128("General"));
        profile->appendString(UString128("Plucked"));
        parameters.addParameter(profile);
        // Tag 6, no units, plain range 1 to 12, default 6 and 11 steps, one per whole number.
        parameters.addParameter(new RangeParameter(u"Maximum polyphony", 6, nullptr, 1, 12, 6, 11));
        // Tag 100, with step count 1, a normalized default of 1.0, and automation allowed.
        parameters.addParameter(u"Enable C", nullptr, 1, 1.0, ParameterInfo::kCanAutomate, 100);
        return kResultOk;
    }
};

class EditControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(controller->initialize(host->unknownCast()), kResultOk); }
    void TearDown() override { controller->terminate(); }

    IPtr<FakeHostApplication> host = owned(new FakeHostApplication);
    IPtr<SmallController> controller = owned(new SmallController);
};

// Fails the current test if the conversion is refused, and returns the text either way.
std::u16string stringByValue(IEditController& controller, ParamID id, ParamValue value) {
    String128 text{};
    EXPECT_EQ(controller.getParamStringByValue(id, value, text), kResultTrue);
    return text;
}

} // namespace

// Index 0 is id 1, index 1 is id 6 and index 2 is id 100, in the order initialize added them; 3
// and -1 are out of range.
TEST_F(EditControllerTest, ListsItsParametersInRegistrationOrder) {
    ASSERT_EQ(controller->getParameterCount(), 3);
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(1, info), kResultTrue);
    EXPECT_EQ(info.id, 6u);
    EXPECT_EQ(std::u16string(info.title), u"Maximum polyphony");
    EXPECT_EQ(info.stepCount, 11);
    ASSERT_EQ(controller->getParameterInfo(0, info), kResultTrue);
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    EXPECT_EQ(controller->getParameterInfo(3, info), kResultFalse);
    EXPECT_EQ(controller->getParameterInfo(-1, info), kResultFalse);
}

TEST_F(EditControllerTest, ConvertsThroughTheParameterObjects) {
    // 1.0 selects the list's last entry, Plucked, and the range's top plain value, 12; the
    // one-step parameter at 0.0 reads Off. Id 2 is not registered.
    EXPECT_EQ(stringByValue(*controller, 1, 1.0), u"Plucked");
    EXPECT_EQ(stringByValue(*controller, 6, 1.0), u"12");
    EXPECT_EQ(stringByValue(*controller, 100, 0.0), u"Off");
    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(2, 0.5, text), kResultFalse);

    ParamValue value = -1;
    TChar plucked[] = u"Plucked";
    ASSERT_EQ(controller->getParamValueByString(1, plucked, value), kResultTrue);
    EXPECT_EQ(value, 1.0);
    TChar unknown[] = u"Bowed";
    EXPECT_EQ(controller->getParamValueByString(1, unknown, value), kResultFalse);
    EXPECT_EQ(controller->getParamValueByString(2, plucked, value), kResultFalse);

    // Plain is 1 + 11 x normalized, so 1.0 gives 12, and 12 gives back 1.0.
    EXPECT_EQ(controller->normalizedParamToPlain(6, 1.0), 12.0);
    EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(6, 12.0), 1.0);
    // Unknown ids give the value back.
    EXPECT_EQ(controller->normalizedParamToPlain(2, 0.3), 0.3);
    EXPECT_EQ(controller->plainParamToNormalized(2, 7.0), 7.0);
}

TEST_F(EditControllerTest, StoresValuesClampedAndRefusesUnknownIds) {
    // The default plain value 6 normalizes to (6 - 1) / 11 = 5/11; an unknown id reads 0.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(6), 5.0 / 11.0);
    EXPECT_EQ(controller->getParamNormalized(100), 1.0);
    EXPECT_EQ(controller->getParamNormalized(2), 0.0);

    // 1.5 is clamped to 1.0; NaN is refused as an invalid argument, and the stored 1.0 stays.
    EXPECT_EQ(controller->setParamNormalized(1, 1.5), kResultTrue);
    EXPECT_EQ(controller->getParamNormalized(1), 1.0);
    EXPECT_EQ(controller->setParamNormalized(2, 0.5), kResultFalse);
    EXPECT_EQ(controller->setParamNormalized(1, std::numeric_limits<double>::quiet_NaN()), kInvalidArgument);
    EXPECT_EQ(controller->getParamNormalized(1), 1.0);
}

TEST_F(EditControllerTest, ForwardsEditsToTheComponentHandler) {
    // With no handler an edit cannot be forwarded, and setDirty needs IComponentHandler2.
    EXPECT_EQ(controller->beginEdit(1), kResultFalse);
    EXPECT_EQ(controller->setDirty(true), kNotImplemented);

    IPtr<RecordingComponentHandler> handler = owned(new RecordingComponentHandler(true));
    ASSERT_EQ(controller->setComponentHandler(handler), kResultTrue);
    EXPECT_EQ(handler->getRefCount(), 3u); // as IComponentHandler and IComponentHandler2

    controller->beginEdit(6);
    controller->performEdit(6, 0.5);
    controller->endEdit(6);
    controller->startGroupEdit();
    controller->finishGroupEdit();
    controller->setDirty(true);
    controller->requestOpenEditor();
    const std::vector<std::string> expected = {"begin 6", "perform 6 0.500000", "end 6", "start group", "finish group",
                                               "dirty 1", "open editor"};
    // The handler saw each call once, in the order it was made.
    EXPECT_EQ(handler->calls, expected);

    // A handler without IComponentHandler2 replaces the old one.
    IPtr<RecordingComponentHandler> plain = owned(new RecordingComponentHandler(false));
    ASSERT_EQ(controller->setComponentHandler(plain), kResultTrue);
    // Replacing the handler releases both of its references.
    EXPECT_EQ(handler->getRefCount(), 1u);
    EXPECT_EQ(controller->setDirty(true), kNotImplemented);
    EXPECT_EQ(controller->beginEdit(1), kResultOk);
    EXPECT_EQ(plain->calls.size(), 1u);

    // Clearing the handler releases it, and edits are refused again.
    ASSERT_EQ(controller->setComponentHandler(nullptr), kResultTrue);
    EXPECT_EQ(plain->getRefCount(), 1u);
    EXPECT_EQ(controller->endEdit(1), kResultFalse);
}

TEST_F(EditControllerTest, TerminateDropsParametersUnitsAndHandler) {
    IPtr<RecordingComponentHandler> handler = owned(new RecordingComponentHandler(true));
    controller->setComponentHandler(handler);
    EXPECT_EQ(controller->terminate(), kResultOk);
    // terminate empties the parameters and units and releases both the handler and the host.
    EXPECT_EQ(controller->getParameterCount(), 0);
    EXPECT_EQ(controller->getUnitCount(), 0);
    EXPECT_EQ(handler->getRefCount(), 1u);
    EXPECT_EQ(host->getRefCount(), 1u);
}

TEST_F(EditControllerTest, DescribesItsUnitsAndNoProgramLists) {
    ASSERT_EQ(controller->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(controller->getUnitInfo(0, unit), kResultTrue);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(unit.programListId, kNoProgramListId);
    EXPECT_EQ(std::u16string(unit.name), u"Root");
    EXPECT_EQ(controller->getUnitInfo(1, unit), kResultFalse);
    EXPECT_EQ(controller->getUnitInfo(-1, unit), kResultFalse);

    EXPECT_EQ(controller->getProgramListCount(), 0);
    ProgramListInfo list{};
    EXPECT_EQ(controller->getProgramListInfo(0, list), kResultFalse);
    EXPECT_EQ(controller->getSelectedUnit(), kRootUnitId);
    // selectUnit accepts an id no unit has, and getSelectedUnit reports it.
    EXPECT_EQ(controller->selectUnit(3), kResultTrue);
    EXPECT_EQ(controller->getSelectedUnit(), 3);
    UnitID byBus = 9;
    EXPECT_EQ(controller->getUnitByBus(kAudio, kInput, 0, 0, byBus), kResultFalse);
}

TEST_F(EditControllerTest, AnswersTheControllerInterfacesOnly) {
    struct Case {
        const char* name;
        const char8* iid;
        bool answered;
    };
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, true},
        {"IPluginBase", IPluginBase::iid, true},
        {"IEditController", IEditController::iid, true},
        {"IEditController2", IEditController2::iid, true},
        {"IUnitInfo", IUnitInfo::iid, true},
        {"IConnectionPoint", IConnectionPoint::iid, true},
        {"IComponent", IComponent::iid, false},
        {"IAudioProcessor", IAudioProcessor::iid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* obj = nullptr;
        EXPECT_EQ(controller->queryInterface(c.iid, &obj), c.answered ? kResultOk : kNoInterface);
        if (obj)
            static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(controller->getRefCount(), 1u);
    // No view is created. The knob mode is read back through a static function, so it belongs to
    // the class rather than to one controller.
    EXPECT_EQ(controller->createView("editor"), nullptr);
    EXPECT_EQ(controller->setKnobMode(kLinearMode), kResultTrue);
    EXPECT_EQ(EditController::getHostKnobMode(), kLinearMode);
    EXPECT_EQ(controller->openHelp(true), kResultFalse);
    EXPECT_EQ(controller->openAboutBox(true), kResultFalse);
}

TEST_F(EditControllerTest, AnswersHostCallsThroughTheRightVtableSlots) {
    // IEditController entries after FUnknown and IPluginBase: 5 setComponentState, 8
    // getParameterCount and 9 getParameterInfo. 10 and 11 are the string conversions, 12 and 13
    // normalized to plain and back, 14 getParamNormalized, 15 setParamNormalized and 17
    // createView.
    void* edit = static_cast<IEditController*>(controller.get());
    EXPECT_EQ(callSlot<tresult>(edit, 5, static_cast<void*>(nullptr)), kNotImplemented);
    EXPECT_EQ(callSlot<int32>(edit, 8), 3);
    ParameterInfo info{};
    EXPECT_EQ(callSlot<tresult>(edit, 9, int32{2}, &info), kResultTrue);
    EXPECT_EQ(info.id, 100u);
    String128 text{};
    EXPECT_EQ(callSlot<tresult>(edit, 10, ParamID{1}, 1.0, static_cast<TChar*>(text)), kResultTrue);
    EXPECT_EQ(std::u16string(text), u"Plucked");
    ParamValue value = -1;
    EXPECT_EQ(callSlot<tresult>(edit, 11, ParamID{1}, static_cast<TChar*>(text), &value), kResultTrue);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(callSlot<ParamValue>(edit, 12, ParamID{6}, 1.0), 12.0);
    // Plain 1.0 is the bottom of the 1 to 12 range, so it normalizes to 0.
    EXPECT_DOUBLE_EQ(callSlot<ParamValue>(edit, 13, ParamID{6}, 1.0), 0.0);
    // Slot 15 sets id 100 to 0, so slot 14 reads back the value just stored.
    EXPECT_EQ(callSlot<tresult>(edit, 15, ParamID{100}, 0.0), kResultTrue);
    EXPECT_EQ(callSlot<ParamValue>(edit, 14, ParamID{100}), 0.0);
    EXPECT_EQ(callSlot<void*>(edit, 17, "editor"), nullptr);

    // IEditController2 follows FUnknown directly: 3 is setKnobMode and 5 is openAboutBox.
    void* edit2 = static_cast<IEditController2*>(controller.get());
    EXPECT_EQ(callSlot<tresult>(edit2, 3, int32{kCircularMode}), kResultTrue);
    EXPECT_EQ(callSlot<tresult>(edit2, 5, TBool{1}), kResultFalse);

    // IUnitInfo: 3 getUnitCount, 5 getProgramListCount, 11 getSelectedUnit and 12 selectUnit;
    // selecting unit 0 through slot 12 is read back through slot 11.
    void* units = static_cast<IUnitInfo*>(controller.get());
    EXPECT_EQ(callSlot<int32>(units, 3), 1);
    EXPECT_EQ(callSlot<int32>(units, 5), 0);
    EXPECT_EQ(callSlot<tresult>(units, 12, int32{0}), kResultTrue);
    EXPECT_EQ(callSlot<int32>(units, 11), 0);
}
