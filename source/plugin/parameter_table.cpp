/*
 * Builds the parameter list the controller shows. Small helpers wrap the SDK's list, range and
 * plain parameters, and three subclasses change how milliseconds and octave shifts are printed and
 * parsed. registerParameters adds every parameter in one fixed order: the settings first, then the
 * read-only display values the processor writes. Lists get their default and their current value
 * together through addList.
 */
#include "plugin/parameter_table.h"

#include "engine/chord_shapes.h"
#include "plugin/param_ids.h"
#include "sdk/vst3/controller.h"
#include "sdk/vst3/helpers/strings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>

namespace qvl::plugin {
namespace {

using Steinberg::int32;
using Steinberg::UString128;
using Steinberg::Vst::ParameterInfo;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;
using Steinberg::Vst::RangeParameter;
using Steinberg::Vst::String128;
using Steinberg::Vst::StringListParameter;
using Steinberg::Vst::TChar;

// Lists also carry kIsList, so hosts can offer their entries as a list.
constexpr int32 kAutomate = ParameterInfo::kCanAutomate;
constexpr int32 kAutomateList = ParameterInfo::kCanAutomate | ParameterInfo::kIsList;
// Read-only parameters carry no automate flag, so hosts do not write them.
constexpr int32 kReadOnly = ParameterInfo::kIsReadOnly;

// Decibel range of "Input threshold": 20 log10(0.0025) to -12 dB.
constexpr double kThresholdMinDb = -52.04119982655925;
constexpr double kThresholdMaxDb = -12.0;

// Reads a number from the start of the text as the SDK's string scanner does: blank
// or empty text is refused, other text without a leading number reads as 0.
bool scanLeadingNumber(const TChar* text, double& number) {
    char ascii[128];
    Steinberg::narrowToAscii(ascii, text);
    double scanned = 0.0;
    // sscanf returns EOF only when the text ends before any conversion, which is empty or blank
    // text. Text such as "abc" makes no conversion, so it returns 0, scanned stays 0.0 and the
    // text reads as 0.
    if (std::sscanf(ascii, "%lf", &scanned) == EOF) {
        return false;
    }
    number = scanned;
    return true;
}

// Truncation toward zero into an int32: values beyond its range saturate and NaN gives 0,
// where a plain conversion would overflow.
int32 truncateToInt32(double value) noexcept {
    if (std::isnan(value)) {
        return 0;
    }
    // The value is clamped first, so 3e9 becomes 2147483647; the cast then truncates toward zero,
    // so -2.7 gives -2.
    return static_cast<int32>(std::clamp(value, static_cast<double>(std::numeric_limits<int32>::min()),
                                         static_cast<double>(std::numeric_limits<int32>::max())));
}

// "Minimum duration": whole milliseconds 0 to 150, also when typed in.
class MinimumDurationParameter : public RangeParameter {
public:
    // A plain range of 0 to 150 with 150 steps, so each step is one millisecond; the default is 0.
    MinimumDurationParameter()
        : RangeParameter(UString128("Minimum duration"), toParamID(ParamId::minimumDuration), nullptr, 0.0, kMaximumMs,
                         0.0, 150, kAutomate, Steinberg::Vst::kRootUnitId, nullptr) {}

    void toString(ParamValue normalized, String128 string) const override {
        char text[32];
        // The value is rounded, not truncated, so normalized 0.5 shows "75ms".
        std::snprintf(text, sizeof text, "%dms", static_cast<int>(std::lround(normalized * kMaximumMs)));
        Steinberg::widenAscii(string, 128, text);
    }

    bool fromString(const TChar* string, ParamValue& normalized) const override {
        double typed = 0.0;
        // sscanf's %lf also accepts "inf" and "nan", so those are refused here.
        if (!scanLeadingNumber(string, typed) || !std::isfinite(typed)) {
            return false;
        }
        // Checked after rounding, so 150.4 still reads as 150 ms.
        const double milliseconds = std::round(typed);
        // -0.4 rounds to -0.0, which passes this check; 150.6 rounds to 151 and is refused.
        if (milliseconds < 0.0 || milliseconds > kMaximumMs) {
            return false;
        }
        // Typing 75 gives 0.5.
        normalized = milliseconds / kMaximumMs;
        return true;
    }

    ParamValue toPlain(ParamValue normalized) const override {
        // Rounds the same way toString does, so the plain value matches the shown text.
        return static_cast<double>(std::lround(normalized * kMaximumMs));
    }

    // Plain values are truncated, not rounded, so 74.9 maps to 74/150; truncateToInt32 keeps NaN
    // or huge plain values from overflowing the conversion.
    ParamValue toNormalized(ParamValue plainValue) const override { return truncateToInt32(plainValue) / kMaximumMs; }

private:
    static constexpr double kMaximumMs = 150.0;
};

// A range in whole milliseconds, shown as "<n>ms".
class MillisecondParameter : public RangeParameter {
public:
    // The step count sets how fine the range is; Hold, for example, uses 0 to 250 with 250 steps,
    // which is one step per millisecond.
    MillisecondParameter(const TChar* title, ParamID id, ParamValue minimum, ParamValue maximum,
                         ParamValue defaultValue, int32 stepCount)
        : RangeParameter(title, id, nullptr, minimum, maximum, defaultValue, stepCount, kAutomate,
                         Steinberg::Vst::kRootUnitId, nullptr) {}

    void toString(ParamValue normalized, String128 string) const override {
        char text[32];
        // The plain value from the base class is cast to int, which drops any fraction before it
        // is shown.
        std::snprintf(text, sizeof text, "%dms", static_cast<int32>(RangeParameter::toPlain(normalized)));
        Steinberg::widenAscii(string, 128, text);
    }
};

// "Shift octave": -2 to +2 octaves, positive shifts with a sign.
class ShiftOctaveParameter : public RangeParameter {
public:
    // -2 to 2 with 4 steps gives one step per octave, with a default of 0; "SHFT" is the short
    // title.
    ShiftOctaveParameter()
        : RangeParameter(UString128("Shift octave"), toParamID(ParamId::shiftOctave), nullptr, -2.0, 2.0, 0.0, 4,
                         kAutomate, Steinberg::Vst::kRootUnitId, UString128("SHFT")) {}

    void toString(ParamValue normalized, String128 string) const override {
        const int32 octaves = static_cast<int32>(RangeParameter::toPlain(normalized));
        char text[8];
        // Only positive shifts get a sign: 1 shows "+1", 0 shows "0" and -2 shows "-2". Each of
        // these fits the 8-byte buffer.
        std::snprintf(text, sizeof text, octaves > 0 ? "+%d" : "%d", octaves);
        Steinberg::widenAscii(string, 128, text);
    }
};

// Returns a new list with one entry per string, in the order given; the caller must add it to a
// container.
StringListParameter* makeList(const char* title, ParamId id, std::initializer_list<const char*> entries,
                              int32 flags = kAutomateList) {
    auto* parameter =
        new StringListParameter(UString128(title), toParamID(id), nullptr, flags, Steinberg::Vst::kRootUnitId, nullptr);
    for (const char* entry : entries) {
        parameter->appendString(UString128(entry));
    }
    return parameter;
}

// Adds a list whose default and current value are defaultValue.
void addList(Steinberg::Vst::ParameterContainer& parameters, StringListParameter* list, ParamValue defaultValue) {
    // The info's default is what hosts reset to; the current value is set as well so that the
    // control starts there.
    list->getInfo().defaultNormalizedValue = defaultValue;
    list->setNormalized(defaultValue);
    parameters.addParameter(list);
}

void addSwitch(Steinberg::Vst::ParameterContainer& parameters, const char* title, ParamId id,
               ParamValue defaultValue = 0.0) {
    // A two-entry list, where 0.0 is Off and 1.0 is On.
    addList(parameters, makeList(title, id, {"Off", "On"}), defaultValue);
}

void addPlain(Steinberg::Vst::ParameterContainer& parameters, const char* title, ParamID id, int32 stepCount,
              ParamValue defaultValue, int32 flags) {
    // A plain 0 to 1 parameter whose step count decides its kind: 1 makes a switch, 0 makes it
    // continuous, and 12 or 4095 give integer steps.
    parameters.addParameter(UString128(title), nullptr, stepCount, defaultValue, flags, static_cast<int32>(id),
                            Steinberg::Vst::kRootUnitId, nullptr);
}

void addRange(Steinberg::Vst::ParameterContainer& parameters, const char* title, ParamID id, const char* units,
              ParamValue minimum, ParamValue maximum, ParamValue defaultValue, int32 stepCount, int32 flags) {
    // A null units string adds the range without units.
    parameters.addParameter(new RangeParameter(UString128(title), id, UString128(units), minimum, maximum, defaultValue,
                                               stepCount, flags, Steinberg::Vst::kRootUnitId, nullptr));
}

} // namespace

// Adds 41 settings, then 47 read-only values, 88 in all. The read-only values are 11 single ones
// plus three for each of the 12 voices.
void registerParameters(Steinberg::Vst::ParameterContainer& parameters) {
    addList(parameters, makeList("Input profile", ParamId::inputProfile, {"General", "Plucked"}), 0.0);
    addRange(parameters, "Maximum polyphony", toParamID(ParamId::maximumPolyphony), nullptr, 1.0, 12.0, 6.0, 11,
             kAutomate);
    addSwitch(parameters, "Polyphony", ParamId::polyphony);
    addSwitch(parameters, "Percussion", ParamId::percussion);
    addSwitch(parameters, "Percussion single channel", ParamId::percussionSingleChannel);

    // The device output follows the processor's status, so it starts off whatever its default.
    StringListParameter* midiDeviceOut = makeList("MIDI device out", ParamId::midiDeviceOut, {"Off", "On"}, 0);
    // Unlike addList, only the info's default is set, here to On. Flags 0 leave it neither
    // automatable nor read-only.
    midiDeviceOut->getInfo().defaultNormalizedValue = 1.0;
    parameters.addParameter(midiDeviceOut);

    // Pad 0 has no enable, so only pads 1 to 11 get one, at ids 121 to 131. Titles count from 1
    // past the pad, so pad 1 reads "Percussion 2 enabled". Each is a switch that defaults to off.
    for (int pad = 1; pad < kPercussionPadCount; ++pad) {
        char title[48];
        std::snprintf(title, sizeof title, "Percussion %d enabled", pad + 1);
        addPlain(parameters, title, percussionEnableID(pad), 1, 0.0, kAutomate);
    }

    addSwitch(parameters, "High quality polyphony", ParamId::highQualityPolyphony);

    const UString128 decibels("dB");
    // Continuous (0 steps), in decibels, with the default at the bottom of the range.
    auto* threshold =
        new RangeParameter(UString128("Input threshold"), toParamID(ParamId::inputThreshold), decibels, kThresholdMinDb,
                           kThresholdMaxDb, kThresholdMinDb, 0, kAutomate, Steinberg::Vst::kRootUnitId, nullptr);
    // Shown with one decimal, so the default reads as -52.0.
    threshold->setPrecision(1);
    parameters.addParameter(threshold);

    // A four-entry list normalizes entry i to i/3, so 1/3 makes "Low" the default.
    addList(parameters, makeList("Stability", ParamId::stability, {"Off", "Low", "Medium", "High"}), 1.0 / 3.0);

    StringListParameter* inputMinimum = makeList("Input minimum", ParamId::inputMinimum, {"E2", "E3", "E4", "E5"});
    StringListParameter* inputMaximum = makeList("Input maximum", ParamId::inputMaximum, {"D#3", "D#4", "D#5", "E6"});
    // The defaults are the first entry, "E2", and the last entry, "E6", which is the widest range.
    addList(parameters, inputMinimum, 0.0);
    addList(parameters, inputMaximum, 1.0);

    addSwitch(parameters, "Velocity", ParamId::velocity);
    // Retrigger is the only switch here that defaults to on.
    addSwitch(parameters, "Retrigger", ParamId::retrigger, 1.0);

    parameters.addParameter(new MinimumDurationParameter());
    parameters.addParameter(
        new MillisecondParameter(UString128("Hold"), toParamID(ParamId::hold), 0.0, 250.0, 0.0, 250));
    parameters.addParameter(new ShiftOctaveParameter());

    auto* chord = new StringListParameter(UString128("Chord"), toParamID(ParamId::chord), nullptr, kAutomateList,
                                          Steinberg::Vst::kRootUnitId, nullptr);
    // The entries follow the order of kChordShapes, so reordering the shapes changes which chord a
    // stored value selects.
    for (const ChordShape& shape : kChordShapes) {
        chord->appendString(UString128(shape.name));
    }
    addList(parameters, chord, 0.0);
    addSwitch(parameters, "Chord enabled", ParamId::chordEnabled);

    for (int pitchClass = 0; pitchClass < kPitchClassCount; ++pitchClass) {
        char title[40];
        std::snprintf(title, sizeof title, "Enable %s", kPitchClassNames[pitchClass]);
        // Each pitch class is a switch that defaults to on, at ids 100 to 111.
        addPlain(parameters, title, toParamID(ParamId::enablePitchClassFirst, pitchClass), 1, 1.0, kAutomate);
    }

    // 4095 steps give each 12-bit mask of learned pads its own step. For example, pads 1 and 2
    // make mask 6, which is normalized 6/4095.
    addPlain(parameters, "Learned percussion sounds", toParamID(ParamId::learnedPercussionSounds), 4095, 0.0,
             kReadOnly);
    // 12 steps give whole plain values from 0 to 12.
    addPlain(parameters, "Recording percussion sound", toParamID(ParamId::recordingPercussionSound), 12, 0.0,
             kReadOnly);
    addPlain(parameters, "Recorded percussion examples", toParamID(ParamId::recordedPercussionExamples), 12, 0.0,
             kReadOnly);
    addPlain(parameters, "Detected percussion sound", toParamID(ParamId::detectedPercussionSound), 12, 0.0, kReadOnly);
    addPlain(parameters, "Percussion waiting for quiet", toParamID(ParamId::percussionWaitingForQuiet), 1, 0.0,
             kReadOnly);
    addPlain(parameters, "Input envelope", toParamID(ParamId::inputEnvelope), 0, 0.0, kReadOnly);
    addPlain(parameters, "Polyphonic standby", toParamID(ParamId::polyphonicStandby), 1, 1.0, kReadOnly);
    // 0 steps keep the detected pitch continuous, so it can show fractions of a note; the output
    // note below has 127 steps and shows whole note numbers.
    addRange(parameters, "Detected pitch", toParamID(ParamId::detectedPitch), "MIDI", 0.0, 127.0, 0.0, 0, kReadOnly);
    addRange(parameters, "Output note", toParamID(ParamId::outputNote), nullptr, 0.0, 127.0, 0.0, 127, kReadOnly);
    addPlain(parameters, "Detection confidence", toParamID(ParamId::detectionConfidence), 0, 0.0, kReadOnly);
    addRange(parameters, "Detected note count", toParamID(ParamId::detectedNoteCount), nullptr, 0.0, 12.0, 0.0, 12,
             kReadOnly);

    // Each voice's three parameters come from separate id runs, starting at 210, 250 and 230, but
    // they are added next to each other, voice by voice.
    for (int voice = 0; voice < kVoiceCount; ++voice) {
        char title[48];
        std::snprintf(title, sizeof title, "Detected pitch %d", voice + 1);
        addRange(parameters, title, toParamID(ParamId::detectedPitchFirst, voice), "MIDI", 0.0, 127.0, 0.0, 0,
                 kReadOnly);
        std::snprintf(title, sizeof title, "Output note %d", voice + 1);
        addRange(parameters, title, toParamID(ParamId::outputNoteFirst, voice), nullptr, 0.0, 127.0, 0.0, 127,
                 kReadOnly);
        std::snprintf(title, sizeof title, "Confidence %d", voice + 1);
        addPlain(parameters, title, toParamID(ParamId::confidenceFirst, voice), 0, 0.0, kReadOnly);
    }
}

} // namespace qvl::plugin
