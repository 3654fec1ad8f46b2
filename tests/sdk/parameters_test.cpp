/*
 * Tests the parameter helpers. Parameter stores a normalized value clamped to 0..1 and prints it
 * as On/Off or decimals. RangeParameter maps that value to a plain range, either continuous or in
 * whole steps. StringListParameter maps steps to text entries. ParameterContainer finds parameters
 * by id or insertion index and deletes them on removeAll. textOf renders a value through toString
 * into a String128.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sdk/vst3/helpers/parameters.h"
#include "sdk/vst3/helpers/strings.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

std::u16string textOf(const Parameter& parameter, ParamValue normalized) {
    String128 text;
    parameter.toString(normalized, text);
    return text;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(Parameter, StartsAtItsDefaultAndClampsWhatItStores) {
    // Arguments are title, id 100, no units, default normalized 1.0, one step and automatable. The
    // null units give an empty units string.
    Parameter parameter(u"Enable C", 100, nullptr, 1.0, 1, ParameterInfo::kCanAutomate);
    EXPECT_EQ(parameter.getNormalized(), 1.0);
    EXPECT_EQ(std::u16string(parameter.getInfo().title), u"Enable C");
    EXPECT_EQ(parameter.getInfo().units[0], 0);
    EXPECT_EQ(parameter.getInfo().stepCount, 1);
    EXPECT_EQ(parameter.getInfo().unitId, kRootUnitId);

    // setNormalized returns true only when the stored value changes, so the same 0.25 a second
    // time returns false.
    EXPECT_TRUE(parameter.setNormalized(0.25));
    EXPECT_FALSE(parameter.setNormalized(0.25));
    // 1.5 is clamped to 1.0. It still counts as a change because the stored value was 0.25.
    EXPECT_TRUE(parameter.setNormalized(1.5));
    EXPECT_EQ(parameter.getNormalized(), 1.0);
    EXPECT_TRUE(parameter.setNormalized(-3));
    EXPECT_EQ(parameter.getNormalized(), 0.0);
    // NaN is refused and the previous 0.0 is kept.
    EXPECT_FALSE(parameter.setNormalized(kNaN));
    EXPECT_EQ(parameter.getNormalized(), 0.0);
}

TEST(Parameter, PrintsOnOffForOneStepAndDecimalsOtherwise) {
    const Parameter toggle(u"Enable D", 101, nullptr, 0.0, 1);
    // With one step, values up to 0.5 print "Off" and anything above prints "On".
    EXPECT_EQ(textOf(toggle, 0.5), u"Off");
    EXPECT_EQ(textOf(toggle, 0.51), u"On");

    Parameter level(u"Input envelope", 203, nullptr, 0.0, 0, ParameterInfo::kIsReadOnly);
    // The default is 4 decimals. With precision 1, 0.26 rounds to "0.3".
    EXPECT_EQ(level.getPrecision(), 4);
    EXPECT_EQ(textOf(level, 0.25), u"0.2500");
    level.setPrecision(1);
    EXPECT_EQ(textOf(level, 0.26), u"0.3");

    ParamValue value = -1;
    EXPECT_TRUE(level.fromString(u"0.75", value));
    EXPECT_EQ(value, 0.75);
    // Text that is not a number, including "nan", is refused and value keeps its 0.75.
    EXPECT_FALSE(level.fromString(u"loud", value));
    EXPECT_FALSE(level.fromString(u"nan", value));
    EXPECT_EQ(value, 0.75);
    // For the base Parameter the plain value is the normalized value.
    EXPECT_EQ(level.toPlain(0.3), 0.3);
    EXPECT_EQ(level.toNormalized(0.3), 0.3);
}

TEST(RangeParameter, ConvertsContinuousValuesOverItsRange) {
    // The range is -52..-12 dB with a default plain value of -52, which is normalized 0. Zero
    // steps means continuous.
    RangeParameter threshold(u"Input threshold", 3, u"dB", -52.0, -12.0, -52.0, 0);
    EXPECT_EQ(threshold.getInfo().defaultNormalizedValue, 0.0);
    EXPECT_EQ(threshold.getNormalized(), 0.0);
    EXPECT_EQ(std::u16string(threshold.getInfo().units), u"dB");
    // toPlain is -52 + 0.5 × 40 = -32. toNormalized is (-22 + 52) / 40 = 0.75.
    EXPECT_DOUBLE_EQ(threshold.toPlain(0.5), -32.0);
    EXPECT_DOUBLE_EQ(threshold.toNormalized(-22.0), 0.75);

    threshold.setPrecision(1);
    EXPECT_EQ(textOf(threshold, 0.0), u"-52.0");
    EXPECT_EQ(textOf(threshold, 1.0), u"-12.0");

    // Typed plain values are clamped to the range.
    struct Case {
        const char16* text;
        double normalized;
    };
    // "-100" is clamped to the minimum, giving 0. "5 dB" parses as 5 with trailing text accepted,
    // and is clamped to -12, giving 1.
    for (const Case& c : {Case{u"-32", 0.5}, Case{u"-100", 0.0}, Case{u"5 dB", 1.0}}) {
        ParamValue value = -1;
        ASSERT_TRUE(threshold.fromString(c.text, value));
        EXPECT_DOUBLE_EQ(value, c.normalized);
    }
    ParamValue untouched = 0.3;
    EXPECT_FALSE(threshold.fromString(u"", untouched));
    EXPECT_EQ(untouched, 0.3);
}

TEST(RangeParameter, SteppedValuesAreWholeNumbersAboveTheMinimum) {
    const RangeParameter polyphony(u"Maximum polyphony", 6, nullptr, 1, 12, 6, 11);
    // The range is 1..12 in 11 steps with default 6, so normalized is (6 - 1) / 11 = 5/11.
    EXPECT_DOUBLE_EQ(polyphony.getInfo().defaultNormalizedValue, 5.0 / 11.0);
    EXPECT_DOUBLE_EQ(polyphony.getNormalized(), 5.0 / 11.0);

    // toPlain = minimum + min(steps, floor(v x (steps + 1))).
    struct Case {
        double normalized;
        double plain;
    };
    // 0.0833 × 12 = 0.9996 floors to 0, giving 1, while 0.0834 × 12 = 1.0008 floors to 1, giving
    // 2. 7.0 × 12 = 84 is capped at 11 steps, giving 12. -0.5 and NaN give the minimum.
    const Case cases[] = {{0.0, 1},  {5.0 / 11.0, 6}, {0.0833, 1}, {0.0834, 2}, {0.99, 12},
                          {1.0, 12}, {7.0, 12},       {-0.5, 1},   {kNaN, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.normalized);
        EXPECT_EQ(polyphony.toPlain(c.normalized), c.plain);
    }
    EXPECT_DOUBLE_EQ(polyphony.toNormalized(12), 1.0);
    EXPECT_DOUBLE_EQ(polyphony.toNormalized(6), 5.0 / 11.0);
    EXPECT_EQ(textOf(polyphony, 5.0 / 11.0), u"6");

    // Typed values are whole numbers and are not clamped.
    ParamValue value = -1;
    // "7" gives (7 - 1) / 11 = 6/11. "23" gives 22 / 11 = 2.0, which lies outside 0..1 because
    // typed stepped values are not clamped.
    ASSERT_TRUE(polyphony.fromString(u"7", value));
    EXPECT_DOUBLE_EQ(value, 6.0 / 11.0);
    ASSERT_TRUE(polyphony.fromString(u"23", value));
    EXPECT_DOUBLE_EQ(value, 2.0);
    EXPECT_FALSE(polyphony.fromString(u"many", value));

    // The range is -2..2 in 4 steps, so default 0 is normalized 0.5. 0.75 × 5 = 3.75 floors to 3,
    // and -2 + 3 = 1.
    const RangeParameter octave(u"Shift octave", 18, nullptr, -2, 2, 0, 4, ParameterInfo::kCanAutomate, kRootUnitId,
                                u"SHFT");
    EXPECT_EQ(octave.getNormalized(), 0.5);
    EXPECT_EQ(std::u16string(octave.getInfo().shortTitle), u"SHFT");
    EXPECT_EQ(textOf(octave, 0.0), u"-2");
    EXPECT_EQ(textOf(octave, 0.5), u"0");
    EXPECT_EQ(textOf(octave, 0.75), u"1");
    EXPECT_EQ(textOf(octave, 1.0), u"2");
}

// With one step a range prints its plain value as Parameter does: "On"/"Off".
TEST(RangeParameter, OneStepPrintsThePlainValueAsOnOff) {
    const RangeParameter flag(u"Flag", 40, nullptr, 0, 1, 0, 1);
    EXPECT_EQ(textOf(flag, 0.0), u"Off");
    EXPECT_EQ(textOf(flag, 1.0), u"On");
}

TEST(StringListParameter, EachEntryIsOneStep) {
    // A new list holds no entries, so stepCount is -1 and toString writes empty text. The default
    // flags are automatable and list.
    StringListParameter stability(u"Stability", 4);
    EXPECT_EQ(stability.getInfo().flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    String128 text{};
    EXPECT_EQ(stability.getInfo().stepCount, -1);
    stability.toString(0.5, text);
    EXPECT_EQ(text[0], 0);

    for (const char* entry : {"Off", "Low", "Medium", "High"})
        stability.appendString(UString128(entry));
    // Four entries give 3 steps, one per gap between entries.
    EXPECT_EQ(stability.getInfo().stepCount, 3);

    struct Case {
        double normalized;
        const char16* text;
    };
    // Values below 0 or above 1 fall to the first or last entry, as -1.0 and 4.0 show.
    const Case cases[] = {{0.0, u"Off"},  {1.0 / 3.0, u"Low"}, {0.5, u"Medium"}, {2.0 / 3.0, u"Medium"},
                          {1.0, u"High"}, {-1.0, u"Off"},      {4.0, u"High"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.normalized);
        EXPECT_EQ(textOf(stability, c.normalized), c.text);
    }
    EXPECT_EQ(stability.toPlain(1.0 / 3.0), 1.0);
    EXPECT_DOUBLE_EQ(stability.toNormalized(2), 2.0 / 3.0);

    ParamValue value = -1;
    // "High" is entry 3 of 3 steps, so normalized 1.0. Matching is case-sensitive, and null text
    // is refused.
    ASSERT_TRUE(stability.fromString(u"High", value));
    EXPECT_EQ(value, 1.0);
    EXPECT_FALSE(stability.fromString(u"high", value));
    EXPECT_FALSE(stability.fromString(nullptr, value));

    // Only indexes 0..3 exist, so replacing entry 4 is refused and the list is unchanged.
    EXPECT_TRUE(stability.replaceString(1, UString128("Light")));
    EXPECT_EQ(textOf(stability, 1.0 / 3.0), u"Light");
    EXPECT_FALSE(stability.replaceString(4, UString128("None")));
}

namespace {

// Bumps a counter owned by the test on destruction, so the test can see when the container deletes
// it.
class CountedParameter : public Parameter {
public:
    CountedParameter(ParamID id, int& destroyedCount) : Parameter(u"Counted", id), destroyed(destroyedCount) {}
    ~CountedParameter() override { ++destroyed; }

private:
    int& destroyed;
};

} // namespace

TEST(ParameterContainer, FindsParametersByIdAndByIndex) {
    ParameterContainer container;
    // The container takes ownership of the new'd parameter and deletes it later.
    container.addParameter(
        new RangeParameter(u"Detected pitch", 200, u"MIDI", 0, 127, 0, 0, ParameterInfo::kIsReadOnly));
    // This overload builds the Parameter itself: title, no units, 1 step, default 0.0,
    // automatable, and tag 121 used as the id.
    Parameter* added =
        container.addParameter(u"Percussion 2 enabled", nullptr, 1, 0.0, ParameterInfo::kCanAutomate, 121);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getInfo().id, 121u);
    EXPECT_EQ(added->getInfo().stepCount, 1);

    // Without a tag the id is the parameter count at that moment.
    Parameter* numbered = container.addParameter(u"Next");
    // Two parameters are already held, so the untagged one gets id 2.
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(numbered->getInfo().id, 2u);
    // A null title or a null parameter yields nullptr and adds nothing, as the count of 3 below
    // confirms.
    EXPECT_EQ(container.addParameter(static_cast<const TChar*>(nullptr)), nullptr);
    EXPECT_EQ(container.addParameter(static_cast<Parameter*>(nullptr)), nullptr);

    EXPECT_EQ(container.getParameterCount(), 3);
    EXPECT_EQ(container.getParameter(121), added);
    EXPECT_EQ(container.getParameter(120), nullptr);
    ASSERT_NE(container.getParameterByIndex(0), nullptr);
    // Index order is insertion order, so index 0 is the first parameter added, id 200.
    EXPECT_EQ(container.getParameterByIndex(0)->getInfo().id, 200u);
    EXPECT_EQ(container.getParameterByIndex(3), nullptr);
    EXPECT_EQ(container.getParameterByIndex(-1), nullptr);
}

TEST(ParameterContainer, OwnsWhatItHoldsUntilRemoveAll) {
    int destroyed = 0;
    ParameterContainer container;
    container.addParameter(new CountedParameter(1, destroyed));
    container.addParameter(new CountedParameter(2, destroyed));
    EXPECT_EQ(destroyed, 0);
    // removeAll deletes every held parameter, and their ids are no longer found afterwards.
    container.removeAll();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(container.getParameterCount(), 0);
    EXPECT_EQ(container.getParameter(1), nullptr);
}
