// The parameter table as a host sees it through the controller loaded from the bundle.

#include "tests/host/test_host.h"

#include "engine/chord_shapes.h"
#include "plugin/param_ids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qvl::test_host;
using qvl::plugin::ParamId;
using qvl::plugin::toParamID;
using Steinberg::int32;
using Steinberg::Vst::ParameterInfo;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// Short names for the parameter flags keep each table row on one line: A is automatable, L is a
// list and R is read-only. Rows combine them with bitwise or, and 0 means no flags, as on the MIDI
// device out row.
constexpr int32 A = ParameterInfo::kCanAutomate;
constexpr int32 L = ParameterInfo::kIsList;
constexpr int32 R = ParameterInfo::kIsReadOnly;

// The class id of the controller. It must match the id the bundle's factory registers, because
// module.create looks the component up by it.
const Steinberg::TUIDValue kControllerCid = Steinberg::makeTUID(0x099F1D52, 0x70D24C6D, 0xB43A2BC7, 0x9801D032);

// A controller made by the bundle's factory and initialised, without a processor.
class ParameterTable : public ::testing::Test {
protected:
    // A fatal failure in SetUp stops gtest from running the test body, so no test ever runs
    // against a controller that failed to initialise.
    void SetUp() override {
        controller = module.create<Steinberg::Vst::IEditController>(kControllerCid);
        ASSERT_EQ(controller->initialize(host.get()), Steinberg::kResultOk);
    }
    // gtest runs TearDown even when SetUp stopped early, so terminate is only called when a
    // controller was actually created.
    void TearDown() override {
        if (controller) {
            controller->terminate();
        }
    }

    // Asks the controller to format a normalized value as its display text. The zeroed buffer
    // keeps the string terminated. A non-OK result is recorded as a failure, and whatever text
    // came back is still returned for comparison.
    std::string text(ParamID id, ParamValue value) {
        Steinberg::Vst::String128 out{};
        EXPECT_EQ(controller->getParamStringByValue(id, value, out), Steinberg::kResultOk);
        return toUtf8(out);
    }

    // Parses typed text into a normalized value. It returns nullopt when the controller rejects
    // the text, so a rejection stays distinct from an accepted 0. The -1 start lies outside the
    // normalized range, so an unwritten value would not pass as a real one.
    std::optional<ParamValue> valueOfText(ParamID id, const std::string& typed) {
        Steinberg::Vst::String128 in{};
        copyToString128(toUtf16(typed), in);
        ParamValue value = -1.0;
        if (controller->getParamValueByString(id, in, value) != Steinberg::kResultOk) {
            return std::nullopt;
        }
        return value;
    }

    // Members are destroyed in reverse order of declaration. The module is declared first, so it
    // outlives the host and the controller Ref that come from it.
    Module module{QVL_BUNDLE_PATH};
    Ref<HostApplication> host = HostApplication::create();
    Ref<Steinberg::Vst::IEditController> controller;
};

// The ids are written out: they are what hosts store in projects.
struct Row {
    ParamID id;
    std::string title;
    std::string units;
    // 0 for a continuous parameter. Otherwise the number of steps, so a list with stepCount 3 has
    // four entries at 0, 1/3, 2/3 and 1.
    int32 stepCount;
    ParamValue defaultValue;
    int32 flags;
    // Empty unless a row sets it; only Shift octave has a short title.
    std::string shortTitle = "";
};

// Builds the rows in registration index order, not id order. The total is 6 + 11 + 12 + 12 + 11 +
// 36 = 88 rows, which the first test checks.
std::vector<Row> expectedTable() {
    std::vector<Row> rows = {
        {1, "Input profile", "", 1, 0.0, A | L},
        {6, "Maximum polyphony", "", 11, 5.0 / 11.0, A},
        {23, "Polyphony", "", 1, 0.0, A | L},
        {21, "Percussion", "", 1, 0.0, A | L},
        {22, "Percussion single channel", "", 1, 0.0, A | L},
        {24, "MIDI device out", "", 1, 1.0, 0},
    };
    // Ids 121 to 131 are titled from id - 119, so they read Percussion 2 enabled to Percussion 12
    // enabled.
    for (ParamID id = 121; id <= 131; ++id) {
        rows.push_back({id, "Percussion " + std::to_string(id - 119) + " enabled", "", 1, 0.0, A});
    }
    const std::vector<Row> middle = {
        {7, "High quality polyphony", "", 1, 0.0, A | L},
        {3, "Input threshold", "dB", 0, 0.0, A},
        {4, "Stability", "", 3, 1.0 / 3.0, A | L},
        {8, "Input minimum", "", 3, 0.0, A | L},
        {9, "Input maximum", "", 3, 1.0, A | L},
        {10, "Velocity", "", 1, 0.0, A | L},
        {11, "Retrigger", "", 1, 1.0, A | L},
        {12, "Minimum duration", "", 150, 0.0, A},
        {13, "Hold", "", 250, 0.0, A},
        {18, "Shift octave", "", 4, 0.5, A, "SHFT"},
        {19, "Chord", "", 65, 0.0, A | L},
        {20, "Chord enabled", "", 1, 0.0, A | L},
    };
    rows.insert(rows.end(), middle.begin(), middle.end());
    const char* pitchClasses[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Ids 100 to 111, from Enable C to Enable B. The default of 1.0 means every pitch class starts
    // enabled.
    for (ParamID i = 0; i < 12; ++i) {
        rows.push_back({100 + i, std::string("Enable ") + pitchClasses[i], "", 1, 1.0, A});
    }
    const std::vector<Row> display = {
        {270, "Learned percussion sounds", "", 4095, 0.0, R},
        {271, "Recording percussion sound", "", 12, 0.0, R},
        {272, "Recorded percussion examples", "", 12, 0.0, R},
        {273, "Detected percussion sound", "", 12, 0.0, R},
        {274, "Percussion waiting for quiet", "", 1, 0.0, R},
        {203, "Input envelope", "", 0, 0.0, R},
        {205, "Polyphonic standby", "", 1, 1.0, R},
        {200, "Detected pitch", "MIDI", 0, 0.0, R},
        {204, "Output note", "", 127, 0.0, R},
        {201, "Detection confidence", "", 0, 0.0, R},
        {202, "Detected note count", "", 12, 0.0, R},
    };
    rows.insert(rows.end(), display.begin(), display.end());
    // Three rows per n, interleaved: ids 210 to 221, 250 to 261 and 230 to 241. Index order
    // therefore runs 210, 250, 230, 211, 251, 231, and so on.
    for (ParamID n = 1; n <= 12; ++n) {
        rows.push_back({209 + n, "Detected pitch " + std::to_string(n), "MIDI", 0, 0.0, R});
        rows.push_back({249 + n, "Output note " + std::to_string(n), "", 127, 0.0, R});
        rows.push_back({229 + n, "Confidence " + std::to_string(n), "", 0, 0.0, R});
    }
    return rows;
}

TEST_F(ParameterTable, RegistersEveryParameterInOrder) {
    const std::vector<Row> rows = expectedTable();
    // Checks the expected table itself, so a miscounted helper fails here and is not mistaken for
    // a controller mismatch.
    ASSERT_EQ(rows.size(), 88u);
    ASSERT_EQ(controller->getParameterCount(), 88);
    for (int32 index = 0; index < 88; ++index) {
        const Row& row = rows[static_cast<std::size_t>(index)];
        SCOPED_TRACE(row.title);
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(index, info), Steinberg::kResultOk);
        EXPECT_EQ(info.id, row.id);
        EXPECT_EQ(toUtf8(info.title), row.title);
        EXPECT_EQ(toUtf8(info.shortTitle), row.shortTitle);
        EXPECT_EQ(toUtf8(info.units), row.units);
        EXPECT_EQ(info.stepCount, row.stepCount);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, row.defaultValue);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.unitId, Steinberg::Vst::kRootUnitId);
    }
}

// The controller answers IUnitInfo with exactly one unit, the root, which has no parent and no
// program list.
TEST_F(ParameterTable, KeepsEverythingInTheRootUnit) {
    Ref<Steinberg::Vst::IUnitInfo> units = controller.query<Steinberg::Vst::IUnitInfo>();
    ASSERT_TRUE(units);
    ASSERT_EQ(units->getUnitCount(), 1);
    Steinberg::Vst::UnitInfo info{};
    ASSERT_EQ(units->getUnitInfo(0, info), Steinberg::kResultOk);
    EXPECT_EQ(info.id, Steinberg::Vst::kRootUnitId);
    EXPECT_EQ(info.parentUnitId, Steinberg::Vst::kNoParentUnitId);
    EXPECT_EQ(info.programListId, Steinberg::Vst::kNoProgramListId);
    EXPECT_EQ(toUtf8(info.name), "Root");
}

TEST_F(ParameterTable, HasNoParameterForUnusedIds) {
    // Each id sits in a gap or just past a used range: 99 and 112 bracket 100 to 111, 120 and 132
    // bracket 121 to 131, and 206 and 275 follow 205 and 274. Setting any of them is refused and
    // reading gives 0.
    for (ParamID id : {0u, 2u, 5u, 14u, 15u, 16u, 17u, 25u, 99u, 112u, 120u, 132u, 206u, 275u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(controller->setParamNormalized(id, 1.0), Steinberg::kResultFalse);
        EXPECT_EQ(controller->getParamNormalized(id), 0.0);
    }
}

TEST_F(ParameterTable, StartsAtItsDefaultsExceptTheDeviceOutput) {
    for (int32 index = 0; index < controller->getParameterCount(); ++index) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(index, info), Steinberg::kResultOk);
        SCOPED_TRACE(toUtf8(info.title));
        // MIDI device out is registered with default 1.0 but starts at 0.0. Every other parameter
        // starts at its registered default.
        const ParamValue expected = info.id == toParamID(ParamId::midiDeviceOut) ? 0.0 : info.defaultNormalizedValue;
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(info.id), expected);
    }
}

TEST_F(ParameterTable, ListsShowTheirEntries) {
    struct Case {
        ParamId id;
        ParamValue value;
        const char* text;
    };
    // Lists map evenly spaced values to entries: stability's four entries sit at steps of 1/3, and
    // the chord entry for row r sits at r/65 because its stepCount is 65.
    const Case cases[] = {
        {ParamId::inputProfile, 0.0, "General"},
        {ParamId::inputProfile, 1.0, "Plucked"},
        {ParamId::stability, 0.0, "Off"},
        {ParamId::stability, 1.0 / 3.0, "Low"},
        {ParamId::stability, 2.0 / 3.0, "Medium"},
        {ParamId::stability, 1.0, "High"},
        {ParamId::inputMinimum, 0.0, "E2"},
        {ParamId::inputMinimum, 1.0 / 3.0, "E3"},
        {ParamId::inputMinimum, 2.0 / 3.0, "E4"},
        {ParamId::inputMinimum, 1.0, "E5"},
        {ParamId::inputMaximum, 0.0, "D#3"},
        {ParamId::inputMaximum, 1.0 / 3.0, "D#4"},
        {ParamId::inputMaximum, 2.0 / 3.0, "D#5"},
        {ParamId::inputMaximum, 1.0, "E6"},
        {ParamId::percussion, 0.0, "Off"},
        {ParamId::percussion, 1.0, "On"},
        {ParamId::midiDeviceOut, 1.0, "On"},
        {ParamId::chord, 0.0, "Major"},
        {ParamId::chord, 1.0 / 65.0, qvl::kChordShapes[1].name},
        {ParamId::chord, 1.0, qvl::kChordShapes[qvl::kChordShapeCount - 1].name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(toParamID(c.id)) + " at " + std::to_string(c.value));
        EXPECT_EQ(text(toParamID(c.id), c.value), c.text);
    }
    // Checks every chord shape's name at its own step, not only the first, second and last.
    for (std::size_t row = 0; row < qvl::kChordShapeCount; ++row) {
        EXPECT_EQ(text(toParamID(ParamId::chord), static_cast<double>(row) / 65.0), qvl::kChordShapes[row].name);
    }
}

TEST_F(ParameterTable, ShowsTimesAndOctaves) {
    struct Case {
        ParamId id;
        ParamValue value;
        const char* text;
    };
    // Times scale linearly, so minimum duration at 0.5 gives 0.5 × 150 = 75ms. Shift octave steps
    // by 0.25 from -2 to +2 and puts a plus sign on positive values. The threshold is shown with
    // one decimal.
    const Case cases[] = {
        {ParamId::minimumDuration, 0.0, "0ms"},
        {ParamId::minimumDuration, 0.5, "75ms"},
        {ParamId::minimumDuration, 1.0, "150ms"},
        {ParamId::hold, 0.0, "0ms"},
        {ParamId::hold, 1.0, "250ms"},
        {ParamId::shiftOctave, 0.0, "-2"},
        {ParamId::shiftOctave, 0.25, "-1"},
        {ParamId::shiftOctave, 0.5, "0"},
        {ParamId::shiftOctave, 0.75, "+1"},
        {ParamId::shiftOctave, 1.0, "+2"},
        {ParamId::inputThreshold, 0.0, "-52.0"},
        {ParamId::inputThreshold, 0.5, "-32.0"},
        {ParamId::inputThreshold, 1.0, "-12.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(toParamID(c.id)) + " at " + std::to_string(c.value));
        EXPECT_EQ(text(toParamID(c.id), c.value), c.text);
    }
}

TEST_F(ParameterTable, MinimumDurationReadsWholeMilliseconds) {
    struct Case {
        const char* typed;
        std::optional<ParamValue> value;
    };
    // Text is rounded to whole milliseconds, half away from zero, and the range is checked after
    // rounding. So 150.4 becomes 150 and is accepted, 150.5 becomes 151 and is refused, and 12.5
    // becomes 13, giving 13/150. Trailing text after a number is ignored.
    const Case cases[] = {
        {"75", 0.5},
        {"12.5", 13.0 / 150.0}, // half a millisecond rounds away from zero
        {"150.4", 1.0},         // the range is checked after rounding
        {"-0.4", 0.0},
        {"0", 0.0},
        {"40ms", 40.0 / 150.0},
        {"abc", 0.0}, // text without a leading number counts as 0
        {"150.5", std::nullopt},
        {"-1", std::nullopt},
        {"-0.5", std::nullopt},
        {"1e300", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        const std::optional<ParamValue> value = valueOfText(toParamID(ParamId::minimumDuration), c.typed);
        // Presence is asserted before the values are compared, so *c.value is only read when both
        // sides hold a value.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.value);
        }
    }
}

TEST_F(ParameterTable, MinimumDurationConvertsInWholeMilliseconds) {
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::minimumDuration), 0.5), 75.0);
    // 0.499 × 150 = 74.85, which rounds to 75. Normalized-to-plain rounds to the nearest whole
    // millisecond rather than truncating.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::minimumDuration), 0.499), 75.0);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::minimumDuration), 1.0), 150.0);

    // Plain values truncate toward zero without clamping; beyond the int32 range they saturate
    // and NaN reads as 0 instead of overflowing the conversion.
    struct Case {
        ParamValue plain;
        ParamValue normalized;
    };
    // 75.9 truncates to 75, giving 75 / 150 = 0.5. 300 gives 2.0, outside [0, 1], because nothing
    // clamps. 1e12 saturates to 2147483647 before the division by 150.
    const Case cases[] = {
        {75.9, 0.5},
        {150.0, 1.0},
        {-0.9, 0.0},
        {300.0, 2.0},
        {std::nan(""), 0.0},
        {1e12, 2147483647.0 / 150.0},
        {-1e12, -2147483648.0 / 150.0},
        {INFINITY, 2147483647.0 / 150.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(toParamID(ParamId::minimumDuration), c.plain),
                         c.normalized);
    }
}

TEST_F(ParameterTable, RangesConvertToTheirUnits) {
    // The plain low end of the threshold is not a round number, unlike its display text of -52.0
    // at the same value.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::inputThreshold), 0.0), -52.04119982655925);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::inputThreshold), 1.0), -12.0);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::maximumPolyphony), 5.0 / 11.0), 6.0);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::hold), 1.0), 250.0);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::shiftOctave), 0.5), 0.0);
    // A detected pitch of 1.0 reads as 127, which is why the end-to-end test multiplies the
    // display value by 127 to get MIDI pitch.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::detectedPitch), 1.0), 127.0);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(toParamID(ParamId::chord), 1.0), 65.0);
}

} // namespace
