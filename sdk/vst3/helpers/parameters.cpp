/*
 * Implements the parameter classes' conversions between normalized values (0..1), plain values and
 * text, and the container that owns the parameters. Parameter treats plain and normalized as the
 * same number. RangeParameter maps onto minPlain..maxPlain, either continuously or in whole steps,
 * and StringListParameter maps onto entry indices. Stepped mapping goes through stepIndex and
 * integer text through truncateToInt64, so out-of-range or NaN input stays in range instead of
 * overflowing. ParameterContainer keeps reference-owning pointers in insertion order, plus an
 * id-to-index map for lookup.
 */
#include "sdk/vst3/helpers/parameters.h"

#include <cmath>

#include "sdk/vst3/helpers/strings.h"

namespace Steinberg::Vst {

namespace {

void fillTexts(ParameterInfo& info, const TChar* title, const TChar* units, const TChar* shortTitle) noexcept {
    copyString16(info.title, title);
    copyString16(info.units, units);
    copyString16(info.shortTitle, shortTitle);
}

// floor(v x (stepCount + 1)) limited to 0 .. stepCount; NaN counts as 0. For v in
// 0..1 this is the step the SDK's conversion picks; outside it stays in range
// instead of overflowing the integer conversion.
int32 stepIndex(ParamValue v, int32 stepCount) noexcept {
    // Example: with stepCount 2, v 0.5 scales to 1.5 and gives step 1, while v 1.0 scales to 3 and
    // is limited to 2. The negated comparison also sends NaN to 0.
    const double scaled = v * (stepCount + 1.0);
    if (!(scaled > 0))
        return 0;
    if (scaled >= stepCount)
        return stepCount;
    return static_cast<int32>(scaled);
}

// Truncation toward zero that never overflows; NaN gives 0.
int64 truncateToInt64(double value) noexcept {
    // Just below the int64 maximum, so converting any clamped value stays defined; 1e19 gives
    // 9.2e18.
    constexpr double kLimit = 9.2e18;
    if (std::isnan(value))
        return 0;
    if (value >= kLimit)
        return static_cast<int64>(kLimit);
    if (value <= -kLimit)
        return -static_cast<int64>(kLimit);
    return static_cast<int64>(value);
}

} // namespace

Parameter::Parameter() noexcept : info{} {}

Parameter::Parameter(const ParameterInfo& paramInfo) noexcept
    : info(paramInfo), valueNormalized(paramInfo.defaultNormalizedValue) {}

Parameter::Parameter(const TChar* title, ParamID tag, const TChar* units, ParamValue defaultValueNormalized,
                     int32 stepCount, int32 flags, UnitID unitID, const TChar* shortTitle) noexcept
    : info{} {
    fillTexts(info, title, units, shortTitle);
    info.id = tag;
    info.stepCount = stepCount;
    info.defaultNormalizedValue = defaultValueNormalized;
    info.unitId = unitID;
    info.flags = flags;
    valueNormalized = defaultValueNormalized;
}

bool Parameter::setNormalized(ParamValue v) {
    if (std::isnan(v))
        return false;
    v = v > 1.0 ? 1.0 : (v < 0.0 ? 0.0 : v);
    // An equal value, including one that clamps to the stored value, counts as no change.
    if (v == valueNormalized)
        return false;
    valueNormalized = v;
    return true;
}

void Parameter::toString(ParamValue v, String128 string) const {
    if (info.stepCount == 1)
        widenAscii(string, 128, v > 0.5 ? "On" : "Off");
    else
        printFloat(v, precision, string);
}

bool Parameter::fromString(const TChar* string, ParamValue& v) const {
    double scanned = 0;
    if (!scanFloat(string, scanned) || std::isnan(scanned))
        return false;
    v = scanned;
    return true;
}

ParamValue Parameter::toPlain(ParamValue v) const { return v; }

ParamValue Parameter::toNormalized(ParamValue plainValue) const { return plainValue; }

RangeParameter::RangeParameter() noexcept : minPlain(0), maxPlain(1) {}

RangeParameter::RangeParameter(const ParameterInfo& paramInfo, ParamValue min, ParamValue max) noexcept
    : Parameter(paramInfo), minPlain(min), maxPlain(max) {}

RangeParameter::RangeParameter(const TChar* title, ParamID tag, const TChar* units, ParamValue min, ParamValue max,
                               ParamValue defaultValuePlain, int32 stepCount, int32 flags, UnitID unitID,
                               const TChar* shortTitle) noexcept
    : minPlain(min), maxPlain(max) {
    fillTexts(info, title, units, shortTitle);
    info.id = tag;
    info.stepCount = stepCount;
    info.unitId = unitID;
    info.flags = flags;
    // Our own conversion, also when a derived class overrides toNormalized.
    info.defaultNormalizedValue = RangeParameter::toNormalized(defaultValuePlain);
    // The plain default is not clamped, so a default outside min..max gives a normalized value
    // outside 0..1.
    valueNormalized = info.defaultNormalizedValue;
}

void RangeParameter::toString(ParamValue v, String128 string) const {
    // The plain value is truncated, not rounded: with min 10 and stepCount 4, v 0.5 prints 12.
    if (info.stepCount > 1)
        printInt(truncateToInt64(toPlain(v)), string);
    else
        Parameter::toString(toPlain(v), string);
}

bool RangeParameter::fromString(const TChar* string, ParamValue& v) const {
    if (info.stepCount > 1) {
        int64 plain = 0;
        if (!scanInt(string, plain))
            return false;
        v = toNormalized(static_cast<ParamValue>(plain));
        return true;
    }
    double plain = 0;
    if (!scanFloat(string, plain) || std::isnan(plain))
        return false;
    // Out-of-range text clamps: with range 0..100, the text 150 is stored as normalized 1.
    if (plain < getMin())
        plain = getMin();
    else if (plain > getMax())
        plain = getMax();
    v = toNormalized(plain);
    return true;
}

ParamValue RangeParameter::toPlain(ParamValue v) const {
    // Stepped example: min 10, stepCount 4 and v 0.5 give step 2 and plain 12. Continuous example:
    // range -12..12 and v 0.25 give -6.
    if (info.stepCount > 1)
        return stepIndex(v, info.stepCount) + getMin();
    return v * (getMax() - getMin()) + getMin();
}

ParamValue RangeParameter::toNormalized(ParamValue plainValue) const {
    // The inverse of toPlain: (12 - 10) / 4 = 0.5 for the stepped example. An empty continuous
    // range answers 0 instead of dividing by zero.
    if (info.stepCount > 1)
        return (plainValue - getMin()) / info.stepCount;
    const ParamValue range = getMax() - getMin();
    if (range == 0)
        return 0;
    return (plainValue - getMin()) / range;
}

StringListParameter::StringListParameter(const ParameterInfo& paramInfo) noexcept : Parameter(paramInfo) {}

StringListParameter::StringListParameter(const TChar* title, ParamID tag, const TChar* units, int32 flags,
                                         UnitID unitID, const TChar* shortTitle) noexcept {
    fillTexts(info, title, units, shortTitle);
    info.id = tag;
    info.stepCount = -1; // no entries yet
    info.defaultNormalizedValue = 0;
    info.unitId = unitID;
    info.flags = flags;
}

void StringListParameter::appendString(const String128 string) {
    const int32 length = strlen16(string);
    strings.emplace_back(string, string + length);
    strings.back().push_back(0);
    // The step count follows the entries: -1 with none, 0 with one, 2 with three.
    ++info.stepCount;
}

bool StringListParameter::replaceString(int32 index, const String128 string) {
    if (index < 0 || index >= static_cast<int32>(strings.size()))
        return false;
    const int32 length = strlen16(string);
    std::vector<TChar> replacement(string, string + length);
    replacement.push_back(0);
    // Replacing keeps the step count, because the number of entries does not change.
    strings[static_cast<std::size_t>(index)] = std::move(replacement);
    return true;
}

void StringListParameter::toString(ParamValue v, String128 string) const {
    // An index outside the entries, including any index when the list is empty, gives an empty
    // text.
    const auto index = truncateToInt64(toPlain(v));
    if (index < 0 || index >= static_cast<int64>(strings.size()))
        string[0] = 0;
    else
        copyString16(string, 128, strings[static_cast<std::size_t>(index)].data());
}

bool StringListParameter::fromString(const TChar* string, ParamValue& v) const {
    if (!string)
        return false;
    // Exact match through strcmp16; when texts repeat, the first matching entry wins.
    for (std::size_t index = 0; index < strings.size(); ++index)
        if (strcmp16(strings[index].data(), string) == 0) {
            v = toNormalized(static_cast<ParamValue>(index));
            return true;
        }
    return false;
}

ParamValue StringListParameter::toPlain(ParamValue v) const {
    // With one entry or none, the only index is 0.
    if (info.stepCount <= 0)
        return 0;
    return stepIndex(v, info.stepCount);
}

ParamValue StringListParameter::toNormalized(ParamValue plainValue) const {
    if (info.stepCount <= 0)
        return 0;
    // With three entries (stepCount 2), index 1 gives 0.5.
    return plainValue / info.stepCount;
}

void ParameterContainer::init(int32 initialSize, int32 /*resizeDelta*/) {
    if (initialSize > 0)
        params.reserve(static_cast<std::size_t>(initialSize));
}

Parameter* ParameterContainer::addParameter(Parameter* p) {
    if (!p)
        return nullptr;
    IPtr<Parameter> owned(p, false); // released again if storing it fails
    const ParamID id = p->getInfo().id;
    params.push_back(std::move(owned));
    // A repeated id points the map at the newer parameter. The older one stays in the list and can
    // still be reached by index.
    id2index[id] = params.size() - 1;
    return p;
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info) { return addParameter(new Parameter(info)); }

Parameter* ParameterContainer::addParameter(const TChar* title, const TChar* units, int32 stepCount,
                                            ParamValue defaultValueNormalized, int32 flags, int32 tag, UnitID unitID,
                                            const TChar* shortTitle) {
    if (!title)
        return nullptr;
    // With three parameters already added, a negative tag gives id 3.
    const auto id = static_cast<ParamID>(tag >= 0 ? tag : getParameterCount());
    return addParameter(new Parameter(title, id, units, defaultValueNormalized, stepCount, flags, unitID, shortTitle));
}

Parameter* ParameterContainer::getParameter(ParamID tag) const {
    const auto found = id2index.find(tag);
    // Finds the position in params through id2index, so the lookup cost grows logarithmically with
    // the parameter count.
    return found == id2index.end() ? nullptr : params[found->second].get();
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const {
    if (index < 0 || index >= getParameterCount())
        return nullptr;
    return params[static_cast<std::size_t>(index)].get();
}

void ParameterContainer::removeAll() {
    // Clearing the vector lets each IPtr release its parameter. The map is emptied as well, so no
    // index is left pointing past the empty list.
    id2index.clear();
    params.clear();
}

} // namespace Steinberg::Vst
