/*
 * Declares the edit-controller interfaces a plugin implements, the host's component handler it
 * calls back, and the plain records those calls fill. The host hands the controller the
 * processor's state, reads parameters by index, converts their values by ParamID, and receives
 * user edits through IComponentHandler as begin, perform and end calls. IEditController2,
 * IMidiMapping, IUnitInfo and INoteExpressionController derive from FUnknown directly, so they are
 * reached only by queryInterface on the controller object. Each record is filled into memory the
 * other side reads, so static_asserts fix its size and offsets to the Linux x86_64 layout.
 */
#pragma once

// The edit-controller side: IEditController and its extensions, the host's
// component handler, units and program lists, MIDI mapping and note expression.

#include <cstddef>

#include "sdk/vst3/parameters.h"
#include "sdk/vst3/processing.h"
#include "sdk/vst3/view.h"

namespace Steinberg::Vst {

using KnobMode = int32;
using CtrlNumber = int16;

// Values for IEditController2::setKnobMode; the enum gives them the numbers 0, 1 and 2 in
// declaration order, and the enumerator names stand as written.
enum KnobModes { kCircularMode = 0, kRelativCircularMode, kLinearMode };

// View name for createView and requestOpenEditor.
namespace ViewType {
inline constexpr CString kEditor = "editor";
} // namespace ViewType

// Arguments of IComponentHandler::restartComponent.
enum RestartFlags {
    // Each flag is one bit, so several are ORed into one restartComponent call:
    // kParamValuesChanged | kLatencyChanged is 4 | 8 = 12.
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11,
};

// MIDI controller numbers: control changes 0 .. 127 (a few named here), then
// channel pressure and pitch bend; from kCtrlProgramChange on LegacyMIDICCOutEvent only.
enum ControllerNumbers {
    kCtrlModWheel = 1,
    kCtrlVolume = 7,
    kCtrlPan = 10,
    kCtrlExpression = 11,
    kCtrlSustainOnOff = 64,
    kCtrlAllSoundsOff = 120,
    kCtrlResetAllCtrlers = 121,
    kCtrlAllNotesOff = 123,
    // 128 and 129 lie just past the 0 .. 127 control changes, so one CtrlNumber can name
    // aftertouch and pitch bend too.
    kAfterTouch = 128,
    kPitchBend = 129,
    // kCountCtrlNumber is 130 and shares its value with kCtrlProgramChange: numbers below 130 are
    // the ones a mapping can use, and the output-only numbers start exactly where that count ends.
    kCountCtrlNumber = 130,
    kCtrlProgramChange = 130,
    kCtrlPolyPressure = 131,
    kCtrlQuarterFrame = 132,
};

// The root unit has id 0 and reports kNoParentUnitId (-1) as its parent, which ends a walk up the
// parent chain.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;

// Filled by IUnitInfo::getUnitInfo. The asserts put name at offsets 8 to 264, so it takes 256
// bytes.
struct UnitInfo {
    UnitID id;
    UnitID parentUnitId; // kNoParentUnitId for the root
    String128 name;
    ProgramListID programListId; // kNoProgramListId if none
};

// Filled by getProgramListInfo; programCount bounds the programIndex of the program calls: 0 ..
// programCount - 1.
struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// Three doubles at 0, 8 and 16 and stepCount at 24; the 8-byte alignment adds 4 bytes of tail
// padding, giving 32.
struct NoteExpressionValueDescription {
    NoteExpressionValue defaultValue;
    NoteExpressionValue minimum;
    NoteExpressionValue maximum;
    int32 stepCount;
};

// Filled by getNoteExpressionInfo; flags ORs NoteExpressionTypeFlags, and associatedParameterId
// has meaning only when kAssociatedParameterIDValid is set.
struct NoteExpressionTypeInfo {
    enum NoteExpressionTypeFlags {
        kIsBipolar = 1 << 0,
        kIsOneShot = 1 << 1,
        kIsAbsolute = 1 << 2,
        kAssociatedParameterIDValid = 1 << 3,
    };

    NoteExpressionTypeID typeId;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 unitId;
    NoteExpressionValueDescription valueDesc;
    ParamID associatedParameterId;
    // kIsBipolar | kAssociatedParameterIDValid reads 1 | 8 = 9.
    int32 flags;
};

// The host's callback for edits; every call from the UI thread only.
class IComponentHandler : public FUnknown {
public:
    // One gesture is bracketed: beginEdit, any number of performEdit calls with normalized values,
    // then endEdit for the same id.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    // flags ORs RestartFlags values.
    virtual tresult restartComponent(int32 flags) = 0;

    static constexpr TUIDValue iid = makeTUID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

protected:
    ~IComponentHandler() = default;
};

// Queried from the IComponentHandler object.
class IComponentHandler2 : public FUnknown {
public:
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name = ViewType::kEditor) = 0;
    // Opens a group that finishGroupEdit closes, so edits to several parameters between them
    // belong together.
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;

    static constexpr TUIDValue iid = makeTUID(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

protected:
    ~IComponentHandler2() = default;
};

// Derives from IPluginBase, so its slots follow initialize and terminate; reordering these
// declarations would shift the vtable slots the host calls.
class IEditController : public IPluginBase {
public:
    // The processor's state as IComponent::getState wrote it.
    virtual tresult setComponentState(IBStream* state) = 0;
    // The controller's own state, apart from the processor state handed to setComponentState.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    // paramIndex runs 0 .. getParameterCount() - 1; every other parameter call identifies a
    // parameter by ParamID.
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    // This and plainParamToNormalized convert in opposite directions between the normalized value
    // and the plain one.
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    // From the host: update the own copy only, never report it back to the handler.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    // Keep the handler in an IPtr to hold a reference, and drop it in terminate, where every
    // reference taken from the host must go.
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // A new view carrying one reference for the caller, or nullptr.
    virtual IPlugView* createView(FIDString name) = 0;

    static constexpr TUIDValue iid = makeTUID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

protected:
    ~IEditController() = default;
};

class IEditController2 : public FUnknown {
public:
    virtual tresult setKnobMode(KnobMode mode) = 0;
    // With onlyCheck true the host only asks whether help is available; nothing opens.
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;

    static constexpr TUIDValue iid = makeTUID(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

protected:
    ~IEditController2() = default;
};

class IMidiMapping : public FUnknown {
public:
    // Fills id with the parameter mapped to that controller number on that bus and channel.
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;

    static constexpr TUIDValue iid = makeTUID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

protected:
    ~IMidiMapping() = default;
};

class IUnitInfo : public FUnknown {
public:
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    // listId is a ProgramListInfo::id, not the list index passed to getProgramListInfo.
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) = 0;
    // listOrUnitId may name either a program list or a unit.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

    static constexpr TUIDValue iid = makeTUID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

protected:
    ~IUnitInfo() = default;
};

class INoteExpressionController : public FUnknown {
public:
    virtual int32 getNoteExpressionCount(int32 busIndex, int16 channel) = 0;
    virtual tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                          NoteExpressionTypeInfo& info) = 0;
    virtual tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   NoteExpressionValue valueNormalized, String128 string) = 0;
    virtual tresult getNoteExpressionValueByString(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   const TChar* string, NoteExpressionValue& valueNormalized) = 0;

    static constexpr TUIDValue iid = makeTUID(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);

protected:
    ~INoteExpressionController() = default;
};

// 268 = 4 + 4 + 256 + 4 with alignment 4, so no padding; a change to any field type fails here at
// compile time.
static_assert(sizeof(UnitInfo) == 268 && alignof(UnitInfo) == 4);
static_assert(offsetof(UnitInfo, id) == 0);
static_assert(offsetof(UnitInfo, parentUnitId) == 4);
static_assert(offsetof(UnitInfo, name) == 8);
static_assert(offsetof(UnitInfo, programListId) == 264);

static_assert(sizeof(ProgramListInfo) == 264 && alignof(ProgramListInfo) == 4);
static_assert(offsetof(ProgramListInfo, id) == 0);
static_assert(offsetof(ProgramListInfo, name) == 4);
static_assert(offsetof(ProgramListInfo, programCount) == 260);

// Layout of the 32-byte record described above.
static_assert(sizeof(NoteExpressionValueDescription) == 32 && alignof(NoteExpressionValueDescription) == 8);
static_assert(offsetof(NoteExpressionValueDescription, defaultValue) == 0);
static_assert(offsetof(NoteExpressionValueDescription, minimum) == 8);
static_assert(offsetof(NoteExpressionValueDescription, maximum) == 16);
static_assert(offsetof(NoteExpressionValueDescription, stepCount) == 24);

// 816 = 808 + 4 + 4; valueDesc's doubles set the alignment of 8, and unitId ending at 776 keeps
// valueDesc aligned without padding.
static_assert(sizeof(NoteExpressionTypeInfo) == 816 && alignof(NoteExpressionTypeInfo) == 8);
static_assert(offsetof(NoteExpressionTypeInfo, typeId) == 0);
static_assert(offsetof(NoteExpressionTypeInfo, title) == 4);
static_assert(offsetof(NoteExpressionTypeInfo, shortTitle) == 260);
static_assert(offsetof(NoteExpressionTypeInfo, units) == 516);
static_assert(offsetof(NoteExpressionTypeInfo, unitId) == 772);
static_assert(offsetof(NoteExpressionTypeInfo, valueDesc) == 776);
static_assert(offsetof(NoteExpressionTypeInfo, associatedParameterId) == 808);
static_assert(offsetof(NoteExpressionTypeInfo, flags) == 812);

} // namespace Steinberg::Vst
