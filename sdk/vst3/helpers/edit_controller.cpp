/*
 * Implements the edit controller on top of ComponentBase. Parameter queries look a Parameter up by
 * index or tag in the parameters container and leave conversion and value handling to it. UI edits
 * go to the host's component handler, and the IComponentHandler2 calls use a separate pointer
 * because a handler need not offer that interface. EditControllerEx1 adds a list of owned units
 * and a selected unit id, and answers every program-list query with kResultFalse. terminate clears
 * parameters and handlers, and in Ex1 also units, before the base drops the host context and peer.
 */
#include "sdk/vst3/helpers/edit_controller.h"

#include <cmath>

namespace Steinberg::Vst {

// The mode is static, so setKnobMode on any instance changes it for every EditController in the
// process.
KnobMode EditController::hostKnobMode = kCircularMode;

tresult EditController::queryInterface(const TUID _iid, void** obj) {
    if (obj && _iid && queryInterfaces<IEditController, IEditController2>(this, _iid, obj))
        return kResultOk;
    return ComponentBase::queryInterface(_iid, obj);
}

tresult EditController::initialize(FUnknown* context) { return ComponentBase::initialize(context); }

tresult EditController::terminate() {
    // After this, every parameter query by index or tag finds nothing, and edits return
    // kResultFalse until a handler is set again.
    parameters.removeAll();
    componentHandler.reset();
    componentHandler2.reset();
    return ComponentBase::terminate();
}

tresult EditController::setComponentState(IBStream* /*state*/) { return kNotImplemented; }

tresult EditController::setState(IBStream* /*state*/) { return kNotImplemented; }

tresult EditController::getState(IBStream* /*state*/) { return kNotImplemented; }

int32 EditController::getParameterCount() { return parameters.getParameterCount(); }

tresult EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    // An index outside the container gives null and so kResultFalse.
    const Parameter* parameter = parameters.getParameterByIndex(paramIndex);
    if (!parameter)
        return kResultFalse;
    info = parameter->getInfo();
    return kResultTrue;
}

tresult EditController::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) {
    const Parameter* parameter = getParameterObject(tag);
    // A null output buffer is refused just like an unknown tag.
    if (!parameter || !string)
        return kResultFalse;
    parameter->toString(valueNormalized, string);
    return kResultTrue;
}

tresult EditController::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) {
    const Parameter* parameter = getParameterObject(tag);
    if (!parameter || !string)
        return kResultFalse;
    // A string the parameter cannot parse gives kResultFalse.
    return parameter->fromString(string, valueNormalized) ? kResultTrue : kResultFalse;
}

ParamValue EditController::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) {
    const Parameter* parameter = getParameterObject(tag);
    // An unknown tag returns the value unchanged, so 0.5 stays 0.5; plainParamToNormalized behaves
    // the same way.
    return parameter ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue EditController::plainParamToNormalized(ParamID tag, ParamValue plainValue) {
    const Parameter* parameter = getParameterObject(tag);
    return parameter ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue EditController::getParamNormalized(ParamID tag) {
    const Parameter* parameter = getParameterObject(tag);
    // An unknown tag reads as 0.0, which looks the same as a parameter sitting at 0.
    return parameter ? parameter->getNormalized() : 0.0;
}

tresult EditController::setParamNormalized(ParamID tag, ParamValue value) {
    Parameter* parameter = getParameterObject(tag);
    if (!parameter)
        return kResultFalse;
    // The lookup comes first, so NaN on an unknown tag gives kResultFalse rather than
    // kInvalidArgument; no range check is made here.
    if (std::isnan(value))
        return kInvalidArgument;
    parameter->setNormalized(value);
    return kResultTrue;
}

tresult EditController::setComponentHandler(IComponentHandler* handler) {
    // Setting the same handler again changes nothing, not even componentHandler2.
    if (componentHandler.get() == handler)
        return kResultTrue;
    componentHandler = handler;
    // componentHandler2 is null when the handler does not offer IComponentHandler2 or is null
    // itself; the group, dirty and editor calls then return kNotImplemented.
    componentHandler2 = FUnknownPtr<IComponentHandler2>(handler);
    return kResultTrue;
}

// No editor view is offered; the host receives null.
IPlugView* EditController::createView(FIDString /*name*/) { return nullptr; }

tresult EditController::setKnobMode(KnobMode mode) {
    hostKnobMode = mode;
    return kResultTrue;
}

tresult EditController::openHelp(TBool /*onlyCheck*/) { return kResultFalse; }

tresult EditController::openAboutBox(TBool /*onlyCheck*/) { return kResultFalse; }

tresult EditController::beginEdit(ParamID tag) {
    // Without a handler the edit is not reported, and the result is kResultFalse; performEdit and
    // endEdit behave the same way.
    return componentHandler ? componentHandler->beginEdit(tag) : kResultFalse;
}

tresult EditController::performEdit(ParamID tag, ParamValue valueNormalized) {
    return componentHandler ? componentHandler->performEdit(tag, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID tag) {
    return componentHandler ? componentHandler->endEdit(tag) : kResultFalse;
}

tresult EditController::startGroupEdit() {
    // kNotImplemented here tells a missing IComponentHandler2 apart from a failed call.
    return componentHandler2 ? componentHandler2->startGroupEdit() : kNotImplemented;
}

tresult EditController::finishGroupEdit() {
    return componentHandler2 ? componentHandler2->finishGroupEdit() : kNotImplemented;
}

tresult EditController::setDirty(TBool state) {
    return componentHandler2 ? componentHandler2->setDirty(state) : kNotImplemented;
}

tresult EditController::requestOpenEditor(FIDString name) {
    return componentHandler2 ? componentHandler2->requestOpenEditor(name) : kNotImplemented;
}

tresult EditController::getParameterInfoByTag(ParamID tag, ParameterInfo& info) {
    const Parameter* parameter = getParameterObject(tag);
    if (!parameter)
        return kResultFalse;
    info = parameter->getInfo();
    return kResultTrue;
}

tresult EditControllerEx1::queryInterface(const TUID _iid, void** obj) {
    // Only IUnitInfo is added here; other ids go to EditController.
    if (obj && _iid && queryInterfaces<IUnitInfo>(this, _iid, obj))
        return kResultOk;
    return EditController::queryInterface(_iid, obj);
}

tresult EditControllerEx1::terminate() {
    // Units are released first, then EditController::terminate clears parameters and handlers.
    units.clear();
    return EditController::terminate();
}

bool EditControllerEx1::addUnit(Unit* unit) {
    if (!unit)
        return false;
    // false means no reference is added, so the caller's reference is taken over; on success the
    // caller must not release it, while on null it keeps its own.
    IPtr<Unit> owner(unit, false); // released again if storing it fails
    units.push_back(std::move(owner));
    return true;
}

tresult EditControllerEx1::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    // Negative or too-large indexes give kResultFalse before the vector is read.
    if (unitIndex < 0 || unitIndex >= getUnitCount())
        return kResultFalse;
    info = units[static_cast<std::size_t>(unitIndex)]->getInfo();
    return kResultTrue;
}

tresult EditControllerEx1::getProgramListInfo(int32 /*listIndex*/, ProgramListInfo& /*info*/) { return kResultFalse; }

tresult EditControllerEx1::getProgramName(ProgramListID /*listId*/, int32 /*programIndex*/, String128 /*name*/) {
    return kResultFalse;
}

tresult EditControllerEx1::getProgramInfo(ProgramListID /*listId*/, int32 /*programIndex*/, CString /*attributeId*/,
                                          String128 /*attributeValue*/) {
    return kResultFalse;
}

tresult EditControllerEx1::hasProgramPitchNames(ProgramListID /*listId*/, int32 /*programIndex*/) {
    return kResultFalse;
}

tresult EditControllerEx1::getProgramPitchName(ProgramListID /*listId*/, int32 /*programIndex*/, int16 /*midiPitch*/,
                                               String128 /*name*/) {
    return kResultFalse;
}

tresult EditControllerEx1::selectUnit(UnitID unitId) {
    // The id is stored without checking that any unit has it.
    selectedUnit = unitId;
    return kResultTrue;
}

tresult EditControllerEx1::getUnitByBus(MediaType /*type*/, BusDirection /*dir*/, int32 /*busIndex*/, int32 /*channel*/,
                                        UnitID& /*unitId*/) {
    return kResultFalse;
}

tresult EditControllerEx1::setUnitProgramData(int32 /*listOrUnitId*/, int32 /*programIndex*/, IBStream* /*data*/) {
    return kResultFalse;
}

} // namespace Steinberg::Vst
