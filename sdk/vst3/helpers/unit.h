/*
 * Wraps one UnitInfo record, holding the name, id, parent unit and program list of a parameter
 * group. The record is read and changed through virtual accessors that subclasses can override.
 */
#pragma once

// A unit of the edit controller's IUnitInfo: a named group of parameters.

#include "sdk/vst3/controller.h"
#include "sdk/vst3/helpers/fobject.h"
#include "sdk/vst3/helpers/strings.h"

namespace Steinberg::Vst {

class Unit : public FObject {
public:
    Unit(const String128 name, UnitID unitId, UnitID parentUnitId = kRootUnitId,
         ProgramListID programListId = kNoProgramListId) noexcept
        : info{} {
        // A name longer than 127 units is cut to fit and always terminated.
        copyString16(info.name, name);
        info.id = unitId;
        info.parentUnitId = parentUnitId;
        info.programListId = programListId;
    }
    explicit Unit(const UnitInfo& unitInfo) noexcept : info(unitInfo) {}

    virtual const UnitInfo& getInfo() const { return info; }
    virtual UnitID getID() const { return info.id; }
    virtual void setName(const String128 newName) { copyString16(info.name, newName); }
    virtual ProgramListID getProgramListID() const { return info.programListId; }
    virtual void setProgramListID(ProgramListID id) { info.programListId = id; }

protected:
    UnitInfo info;
};

} // namespace Steinberg::Vst
