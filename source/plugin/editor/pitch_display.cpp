/*
 * Reads the controller's normalized output parameters into a PitchDisplayContent and paints it
 * over the wheel face: accent arcs over the sectors heard, a dot per shown voice at its exact
 * angle, and in the centre either a status word or the loudest voice's note name with its cent
 * offset. The content is read again on every draw, and the view takes no mouse input.
 */
#include "plugin/editor/pitch_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "plugin/controller.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/text_helpers.h"
#include "plugin/editor/wheel_geometry.h"
#include "plugin/param_ids.h"

#include "sdk/vstgui/cdrawcontext.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// Below or at this confidence a voice is not shown.
constexpr double kShownConfidence = 0.05;
constexpr double kMidiRange = 127;
constexpr CCoord kSmallSize = 12;
constexpr CCoord kArcWidth = 3;
constexpr CColor kWhite{255, 255, 255, 255};
const CRect kWordBox{88, 148, 176, 180};
const CRect kArcSquare{kWheelCentre.x - kWheelArcRadius, kWheelCentre.y - kWheelArcRadius,
                       kWheelCentre.x + kWheelArcRadius, kWheelCentre.y + kWheelArcRadius};

struct Voice {
    double exact;      // fractional MIDI pitch heard
    long note;         // the output note, 0..127
    double confidence; // 0..1
};

class DisplayValues {
public:
    explicit DisplayValues(Controller& source) : controller(source) {}

    // Normalized value of the parameter id shifted by offset, so each per-voice parameter is
    // reached as its first id plus j.
    double operator()(ParamId id, int offset = 0) const { return controller.getParamNormalized(toParamID(id, offset)); }
    bool on(ParamId id) const { return (*this)(id) > 0.5; }

    Voice voice(bool many, int j) const {
        const double exact = (*this)(many ? ParamId::detectedPitchFirst : ParamId::detectedPitch, many ? j : 0);
        const double note = (*this)(many ? ParamId::outputNoteFirst : ParamId::outputNote, many ? j : 0);
        const double confidence = (*this)(many ? ParamId::confidenceFirst : ParamId::detectionConfidence, many ? j : 0);
        // Pitch and note arrive scaled to 0..1; times 127 gives MIDI units, the note rounded and
        // clamped, so a value of 0.5 gives note 64.
        return {exact * kMidiRange, std::clamp(std::lround(note * kMidiRange), 0L, 127L), confidence};
    }

private:
    Controller& controller;
};

int pitchClassOf(long note) { return static_cast<int>(note % kPitchClassCount); }

void readPercussion(const DisplayValues& values, PitchDisplayContent& content) {
    const bool recording = values(ParamId::recordingPercussionSound) > 0;
    // Pad number 0 means none; pad k lights sector k - 1.
    const long pad = std::lround(values(ParamId::detectedPercussionSound) * kPercussionPadCount);
    content.word = recording ? "RECORD" : "LISTEN";
    if (!recording && pad > 0) {
        const int sector = static_cast<int>(pad) - 1;
        content.arcSectors.push_back(sector);
        content.dotAngles.push_back(sectorCentreAngle(sector));
    }
}

void readPitch(const DisplayValues& values, PitchDisplayContent& content) {
    const bool many = values.on(ParamId::polyphony) || values.on(ParamId::chordEnabled);
    const int count = many ? kVoiceCount : 1;
    Voice voices[kVoiceCount];
    const bool detected = values(ParamId::detectedNoteCount) > 0;
    int loudest = -1;
    double best = 0;
    for (int j = 0; j < count; ++j) {
        voices[j] = values.voice(many, j);
        // Ties keep the earlier voice.
        if (detected && voices[j].confidence > best) {
            best = voices[j].confidence;
            loudest = j;
        }
    }
    // A loudest voice at or below 0.05 confidence also shows the status word.
    if (loudest < 0 || !(best > kShownConfidence)) {
        const bool sleeping = values.on(ParamId::polyphony) && values.on(ParamId::polyphonicStandby);
        content.word = sleeping ? "SLEEP" : "LISTEN";
        return;
    }
    for (int j = 0; j < count; ++j) {
        if (!(voices[j].confidence > kShownConfidence)) {
            continue;
        }
        const int pc = pitchClassOf(voices[j].note);
        // Voices on the same pitch class share one arc, but each adds its own dot.
        if (std::find(content.arcSectors.begin(), content.arcSectors.end(), pc) == content.arcSectors.end()) {
            content.arcSectors.push_back(pc);
        }
        // Each semitone is 30 degrees, shifted by a quarter turn: exact pitch 63 gives fmod 3 and
        // angle 0, pitch 60 gives minus pi/2.
        content.dotAngles.push_back(std::fmod(voices[j].exact, 12) * std::numbers::pi / 6 - std::numbers::pi / 2);
    }
    const Voice& top = voices[loudest];
    char text[40];
    // The octave is note / 12 - 1, so note 60 names octave 4.
    std::snprintf(text, sizeof text, "%s%ld", kPitchClassNames[pitchClassOf(top.note)], top.note / 12 - 1);
    content.noteName = text;
    // Cents round the distance from the output note: exact 60.3 against note 60 gives "+30".
    std::snprintf(text, 24, "%+ld", std::lround((top.exact - static_cast<double>(top.note)) * 100));
    content.cents = text;
}

void strokeSectorArc(CDrawContext& context, int sector) {
    auto path = context.createGraphicsPath();
    if (!path) {
        return;
    }
    // Sector s spans 30 degrees centred on s * 30 - 90: sector 0 runs from -105 to -75, sector 3
    // from -15 to 15.
    path->addArc(kArcSquare, sector * 30.0 - 105, sector * 30.0 - 75, true);
    context.setFrameColor(kAccentColour);
    context.setLineWidth(kArcWidth);
    context.drawGraphicsPath(path.get(), kPathStroked);
}

// Cap height of the editor font at that size, used to centre text by its capitals.
CCoord capHeight(CCoord size) { return makeEditorFont(size)->getPlatformFont()->getCapHeight(); }

} // namespace

PitchDisplayContent readPitchDisplay(Controller& controller) {
    const DisplayValues values(controller);
    PitchDisplayContent content;
    if (values.on(ParamId::percussion)) {
        readPercussion(values, content);
    } else {
        readPitch(values, content);
    }
    return content;
}

PitchDisplay::PitchDisplay(Controller* displayController) : CView(kWheelFaceRect), controller(displayController) {
    setMouseEnabled(false);
    setTransparency(true);
}

PitchDisplay::~PitchDisplay() = default;

void PitchDisplay::draw(CDrawContext* context) {
    context->setDrawMode(kAntiAliasing);
    const PitchDisplayContent content = readPitchDisplay(*controller);
    for (const int sector : content.arcSectors) {
        strokeSectorArc(*context, sector);
    }
    for (const double angle : content.dotAngles) {
        drawWheelDot(*context, angle);
    }
    if (!content.word.empty()) {
        drawLabelText(*context, content.word, kWordBox, kWhite, kSmallSize);
    } else {
        const CCoord h16 = capHeight(kNoteNameFontSize);
        const CCoord h12 = capHeight(kSmallSize);
        // The note name, a 12-unit gap and the cents line are centred as one block on the wheel
        // centre: cap heights 12 and 9 put its top 16.5 above the centre.
        const CCoord top = kWheelCentre.y - (h12 + 12 + h16) / 2;
        drawLabelText(*context, content.noteName, CRect(72, top, 192, top + h16), kAccentColour, kNoteNameFontSize);
        const CCoord centsTop = top + h16 + 12;
        drawTextPair(*context, content.cents, "CT", CRect(92, centsTop, 172, centsTop + h12), kWhite, kSmallSize);
    }
    setDirty(false);
}

} // namespace qvl::plugin
