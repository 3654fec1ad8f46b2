#pragma once

// The edit controller's parameter objects: a plain normalized parameter, a range
// with plain minimum and maximum, a list of texts, and the container that owns
// them. Host-thread objects: creating and adding them allocates.

#include <map>
#include <vector>

#include "sdk/vst3/controller.h"
#include "sdk/vst3/helpers/fobject.h"

namespace Steinberg::Vst {

// A parameter whose plain value is its normalized value.
class Parameter : public FObject {
public:
    Parameter() noexcept;
    explicit Parameter(const ParameterInfo& info) noexcept;
    // The current value starts at the default.
    Parameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue defaultValueNormalized = 0.,
              int32 stepCount = 0, int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
              const TChar* shortTitle = nullptr) noexcept;

    virtual const ParameterInfo& getInfo() const { return info; }
    virtual ParameterInfo& getInfo() { return info; }

    virtual void setUnitID(UnitID id) { info.unitId = id; }
    virtual UnitID getUnitID() { return info.unitId; }

    virtual ParamValue getNormalized() const { return valueNormalized; }
    // Clamps to 0..1 and answers whether the stored value changed; NaN is ignored.
    virtual bool setNormalized(ParamValue v);

    // Step count 1: "On" above 0.5, else "Off"; otherwise the value with
    // `precision` decimals.
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    // Scans a number (see Steinberg::scanFloat); no clamping.
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    virtual ParamValue toPlain(ParamValue valueNormalized) const;
    virtual ParamValue toNormalized(ParamValue plainValue) const;

    int32 getPrecision() const noexcept { return precision; }
    void setPrecision(int32 decimals) noexcept { precision = decimals; }

protected:
    ParameterInfo info;
    ParamValue valueNormalized = 0.;
    int32 precision = 4;
};

// A parameter between plain minimum and maximum. With more than one step the
// plain values are minimum, minimum + 1, ... minimum + stepCount.
class RangeParameter : public Parameter {
public:
    RangeParameter() noexcept;
    RangeParameter(const ParameterInfo& paramInfo, ParamValue min, ParamValue max) noexcept;
    // The default is given as a plain value; the current value starts at it.
    RangeParameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue minPlain = 0.,
                   ParamValue maxPlain = 1., ParamValue defaultValuePlain = 0., int32 stepCount = 0,
                   int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
                   const TChar* shortTitle = nullptr) noexcept;

    virtual ParamValue getMin() const { return minPlain; }
    virtual void setMin(ParamValue value) { minPlain = value; }
    virtual ParamValue getMax() const { return maxPlain; }
    virtual void setMax(ParamValue value) { maxPlain = value; }

    // Stepped: the plain value as an integer; otherwise the plain value printed as
    // Parameter::toString prints (precision decimals; "On"/"Off" at one step).
    void toString(ParamValue valueNormalized, String128 string) const override;
    // Stepped: an integer, not clamped; otherwise a number clamped to the range.
    bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
    // Stepped: minimum + min(stepCount, floor(v x (stepCount + 1))).
    ParamValue toPlain(ParamValue valueNormalized) const override;
    // Stepped: (plain - minimum) / stepCount; otherwise relative to the range.
    ParamValue toNormalized(ParamValue plainValue) const override;

protected:
    ParamValue minPlain;
    ParamValue maxPlain;
};

// A parameter whose plain value is the index of one of its texts; each appended
// text adds one step (the step count is the number of texts minus 1).
class StringListParameter : public Parameter {
public:
    explicit StringListParameter(const ParameterInfo& paramInfo) noexcept;
    StringListParameter(const TChar* title, ParamID tag, const TChar* units = nullptr,
                        int32 flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList, UnitID unitID = kRootUnitId,
                        const TChar* shortTitle = nullptr) noexcept;

    virtual void appendString(const String128 string);
    virtual bool replaceString(int32 index, const String128 string);

    // The text of the entry; empty when there is no such entry.
    void toString(ParamValue valueNormalized, String128 string) const override;
    // Finds the entry equal to the text.
    bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
    ParamValue toPlain(ParamValue valueNormalized) const override;
    ParamValue toNormalized(ParamValue plainValue) const override;

private:
    std::vector<std::vector<TChar>> strings;
};

// Owns parameters, in the order they were added, and finds them by id.
class ParameterContainer {
public:
    ParameterContainer() = default;
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;

    void init(int32 initialSize = 10, int32 resizeDelta = 100);

    // Takes over the caller's reference to p and answers p.
    Parameter* addParameter(Parameter* p);
    Parameter* addParameter(const ParameterInfo& info);
    // A plain Parameter; a negative tag takes the current parameter count as id.
    // Null title: nothing is added, the answer is null.
    Parameter* addParameter(const TChar* title, const TChar* units = nullptr, int32 stepCount = 0,
                            ParamValue defaultValueNormalized = 0., int32 flags = ParameterInfo::kCanAutomate,
                            int32 tag = -1, UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);

    // Null when there is none.
    Parameter* getParameter(ParamID tag) const;
    Parameter* getParameterByIndex(int32 index) const;
    int32 getParameterCount() const { return static_cast<int32>(params.size()); }

    void removeAll();

private:
    std::vector<IPtr<Parameter>> params;
    std::map<ParamID, std::size_t> id2index;
};

} // namespace Steinberg::Vst
