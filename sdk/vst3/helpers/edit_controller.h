#pragma once

// The base of an edit controller: its parameter container, the host's component
// handler, and (in EditControllerEx1) units for IUnitInfo.

#include <vector>

#include "sdk/vst3/controller.h"
#include "sdk/vst3/helpers/component_base.h"
#include "sdk/vst3/helpers/parameters.h"
#include "sdk/vst3/helpers/unit.h"

namespace Steinberg::Vst {

class EditController : public ComponentBase, public IEditController, public IEditController2 {
public:
    EditController() = default;

    tresult queryInterface(const TUID _iid, void** obj) override;
    uint32 addRef() override { return ComponentBase::addRef(); }
    uint32 release() override { return ComponentBase::release(); }

    tresult initialize(FUnknown* context) override;
    // Removes every parameter and drops the component handler, then terminates
    // the base.
    tresult terminate() override;

    tresult setComponentState(IBStream* state) override; // kNotImplemented
    tresult setState(IBStream* state) override;          // kNotImplemented
    tresult getState(IBStream* state) override;          // kNotImplemented
    int32 getParameterCount() override;
    // By registration index; kResultFalse outside the container.
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    // Through the parameter's toString / fromString; kResultFalse for an unknown id.
    tresult getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) override;
    tresult getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) override;
    // Through the parameter; an unknown id gives the value back unchanged.
    ParamValue normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID tag, ParamValue plainValue) override;
    // 0 for an unknown id.
    ParamValue getParamNormalized(ParamID tag) override;
    // Stores the value (clamped) in the parameter; kResultFalse for an unknown id,
    // kInvalidArgument for NaN. Tells nobody.
    tresult setParamNormalized(ParamID tag, ParamValue value) override;
    // Keeps a reference to the handler (releasing the old one) and its
    // IComponentHandler2 when it offers one.
    tresult setComponentHandler(IComponentHandler* handler) override;
    IPlugView* createView(FIDString name) override; // no editor: null

    tresult setKnobMode(KnobMode mode) override;
    tresult openHelp(TBool onlyCheck) override;     // kResultFalse
    tresult openAboutBox(TBool onlyCheck) override; // kResultFalse

    // Edits forwarded to the host: kResultFalse without a component handler.
    tresult beginEdit(ParamID tag);
    tresult performEdit(ParamID tag, ParamValue valueNormalized);
    tresult endEdit(ParamID tag);
    // Through IComponentHandler2: kNotImplemented when the host has none.
    tresult startGroupEdit();
    tresult finishGroupEdit();
    tresult setDirty(TBool state);
    tresult requestOpenEditor(FIDString name = ViewType::kEditor);

    IComponentHandler* getComponentHandler() const noexcept { return componentHandler; }
    virtual Parameter* getParameterObject(ParamID tag) { return parameters.getParameter(tag); }
    tresult getParameterInfoByTag(ParamID tag, ParameterInfo& info);

    static KnobMode getHostKnobMode() noexcept { return hostKnobMode; }

protected:
    ParameterContainer parameters;
    IPtr<IComponentHandler> componentHandler;
    IPtr<IComponentHandler2> componentHandler2;

    static KnobMode hostKnobMode;
};

// An EditController with units (IUnitInfo); it has no program lists.
class EditControllerEx1 : public EditController, public IUnitInfo {
public:
    EditControllerEx1() = default;

    tresult queryInterface(const TUID _iid, void** obj) override;
    uint32 addRef() override { return EditController::addRef(); }
    uint32 release() override { return EditController::release(); }

    // Removes the units, then terminates the base.
    tresult terminate() override;

    // Takes over the caller's reference to unit.
    bool addUnit(Unit* unit);

    int32 getUnitCount() override { return static_cast<int32>(units.size()); }
    // kResultFalse outside the unit list.
    tresult getUnitInfo(int32 unitIndex, UnitInfo& info) override;
    int32 getProgramListCount() override { return 0; }
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) override;
    tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
    tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                           String128 attributeValue) override;
    tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) override;
    tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) override;
    UnitID getSelectedUnit() override { return selectedUnit; }
    tresult selectUnit(UnitID unitId) override;
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                         UnitID& unitId) override; // kResultFalse
    tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                               IBStream* data) override; // kResultFalse

protected:
    std::vector<IPtr<Unit>> units;
    UnitID selectedUnit = kRootUnitId;
};

} // namespace Steinberg::Vst
