// What the tuner wheel shows of the controller's display values: status words, note name
// and cents of the loudest voice, the arcs and dots, and where they are drawn.

#include "plugin/editor/pitch_display.h"
#include "plugin/controller.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/wheel_geometry.h"
#include "plugin/param_ids.h"

#include "offscreen_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;
using namespace qvl::plugin::testing;
using Steinberg::Vst::IEditController;

// The exact pitch is a fractional note number, sent as exact/127; note is the output note, sent as
// note/127, and it can differ from the exact pitch.
struct Voice {
    double exact;
    int note;
    double confidence;
};

// The display values of one moment, as the processor would have sent them.
struct Moment {
    // Each flag is sent as 0 or 1.
    bool percussion = false;
    bool polyphony = false;
    bool chord = false;
    bool standby = false;
    // Sent as noteCount/12, like both pad numbers below.
    int noteCount = 0;
    std::vector<Voice> voices; // monophonic: the first only
    int recordingPad = 0;
    int detectedPad = 0;
};

// The controller is initialised with no host context and terminated after each test, before the
// fixture's reference releases it.
class PitchDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(controller->initialize(nullptr), Steinberg::kResultOk); }
    void TearDown() override { controller->terminate(); }

    // Being an ASSERT in a void helper, a rejected value ends only this call; the failure is still
    // recorded on the test.
    void set(ParamId id, double value, int offset = 0) {
        ASSERT_EQ(controller->setParamNormalized(toParamID(id, offset), value), Steinberg::kResultOk);
    }
    // Every flag and count is written on each call, but only the voices given: per-voice values
    // beyond m.voices keep whatever an earlier call set.
    void show(const Moment& m) {
        set(ParamId::percussion, m.percussion);
        set(ParamId::polyphony, m.polyphony);
        set(ParamId::chordEnabled, m.chord);
        set(ParamId::polyphonicStandby, m.standby);
        set(ParamId::detectedNoteCount, m.noteCount / 12.0);
        set(ParamId::recordingPercussionSound, m.recordingPad / 12.0);
        set(ParamId::detectedPercussionSound, m.detectedPad / 12.0);
        for (size_t j = 0; j < m.voices.size(); ++j) {
            const Voice& v = m.voices[j];
            const int voice = static_cast<int>(j);
            // The first voice also fills the monophonic parameters; voice j fills the per-voice
            // ones at offset j, e.g. exact 69.3 becomes 69.3/127 ≈ 0.5457 at offset 0.
            if (j == 0) {
                set(ParamId::detectedPitch, v.exact / 127);
                set(ParamId::outputNote, v.note / 127.0);
                set(ParamId::detectionConfidence, v.confidence);
            }
            set(ParamId::detectedPitchFirst, v.exact / 127, voice);
            set(ParamId::outputNoteFirst, v.note / 127.0, voice);
            set(ParamId::confidenceFirst, v.confidence, voice);
        }
    }

    Controller* controller = new Controller();
    // owned takes over the single reference of the new controller, so it is released with the
    // fixture; it must come after the controller member, which it reads.
    Steinberg::IPtr<IEditController> owner = Steinberg::owned(static_cast<IEditController*>(controller));
};

// The expected readout of one moment: status word, note name, cents text, the sectors with an arc,
// and how many dots.
struct ContentCase {
    const char* name;
    Moment moment;
    const char* word;
    const char* noteName;
    const char* cents;
    std::vector<int> arcs;
    size_t dots;
};

class PitchDisplayContentTest : public PitchDisplayTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(PitchDisplayContentTest, ShowsTheLoudestVoiceOrAWord) {
    const ContentCase& c = GetParam();
    show(c.moment);
    const PitchDisplayContent content = readPitchDisplay(*controller);
    EXPECT_EQ(content.word, c.word);
    EXPECT_EQ(content.noteName, c.noteName);
    EXPECT_EQ(content.cents, c.cents);
    EXPECT_EQ(content.arcSectors, c.arcs);
    EXPECT_EQ(content.dotAngles.size(), c.dots);
}

// count 0 gives a confident voice that no note count backs.
Moment mono(double exact, int note, double confidence, int count = 1) {
    Moment m;
    m.noteCount = count;
    m.voices = {{exact, note, confidence}};
    return m;
}

// chordInstead sets the chord flag in place of polyphony; the note count is always the number of
// voices.
Moment poly(std::vector<Voice> voices, bool chordInstead = false) {
    Moment m;
    m.polyphony = !chordInstead;
    m.chord = chordInstead;
    m.noteCount = static_cast<int>(voices.size());
    m.voices = std::move(voices);
    return m;
}

Moment percussion(int recordingPad, int detectedPad) {
    Moment m;
    m.percussion = true;
    m.recordingPad = recordingPad;
    m.detectedPad = detectedPad;
    return m;
}

Moment sleeping() {
    Moment m;
    m.polyphony = true;
    m.standby = true;
    return m;
}

// The cents come from exact minus output note, e.g. 69 against 81 gives -1200, and the name from
// the output note, 81 being A5. Octaves puts 60 and 72.2 in sector 0, so one arc, two dots, and
// the 0.8 voice named. In ChordTiesKeepTheFirst the 0.03 voice lies below the 0.05 limit and draws
// nothing, while E and G tie at 0.6 and E, given first, is named.
INSTANTIATE_TEST_SUITE_P(
    Moments, PitchDisplayContentTest,
    ::testing::Values(
        ContentCase{"NothingDetected", Moment{}, "LISTEN", "", "", {}, 0},
        ContentCase{"PolyphonicStandby", sleeping(), "SLEEP", "", "", {}, 0},
        ContentCase{"ConfidenceAtTheLimit", mono(69, 69, 0.05), "LISTEN", "", "", {}, 0},
        ContentCase{"ConfidentButNoNoteCounted", mono(69, 69, 0.9, 0), "LISTEN", "", "", {}, 0},
        ContentCase{"JustAboveTheLimit", mono(69.3, 69, 0.051), "", "A4", "+30", {9}, 1},
        ContentCase{"Flat", mono(68.8, 69, 0.5), "", "A4", "-20", {9}, 1},
        ContentCase{"OutputShiftedAnOctave", mono(69, 81, 0.5), "", "A5", "-1200", {9}, 1},
        ContentCase{"LowestNote", mono(0, 0, 0.5), "", "C-1", "+0", {0}, 1},
        ContentCase{"Octaves", poly({{60, 60, 0.4}, {72.2, 72, 0.8}}), "", "C5", "+20", {0}, 2},
        ContentCase{
            "ChordTiesKeepTheFirst", poly({{64, 64, 0.6}, {67, 67, 0.6}, {60, 60, 0.03}}), "", "E4", "+0", {4, 7}, 2},
        ContentCase{"ChordWithoutPolyphony", poly({{62, 62, 0.2}, {65.1, 65, 0.7}}, true), "", "F4", "+10", {2, 5}, 2},
        ContentCase{"PercussionRecording", percussion(3, 3), "RECORD", "", "", {}, 0},
        ContentCase{"PercussionHeard", percussion(0, 3), "LISTEN", "", "", {2}, 1},
        ContentCase{"PercussionQuiet", percussion(0, 0), "LISTEN", "", "", {}, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PitchDisplayTest, DotsShowTheExactPitchAndThePercussionPadsCentre) {
    show(mono(69.5, 69, 0.5));
    const auto note = readPitchDisplay(*controller);
    ASSERT_EQ(note.dotAngles.size(), 1u);
    // One semitone spans a twelfth of the circle, pi/6, so 69.5 sits pi/12 past the centre of
    // sector 9.
    EXPECT_NEAR(note.dotAngles[0], sectorCentreAngle(9) + std::numbers::pi / 12, 1e-6);
    show(percussion(0, 3));
    const auto pad = readPitchDisplay(*controller);
    ASSERT_EQ(pad.dotAngles.size(), 1u);
    // With no voices given here, the pitch values from the monophonic moment above remain set; pad
    // 3 still puts its dot at the centre of sector 2.
    EXPECT_NEAR(pad.dotAngles[0], sectorCentreAngle(2), 1e-9);
}

template <typename Test>
bool anyPixel(const Drawing& drawing, const Box& box, Test test) {
    // Stepping by one device pixel samples each pixel once, e.g. 0.8 frame units at scale 1.25.
    const double step = 1 / drawing.scale;
    for (double y = box.top; y < box.bottom; y += step) {
        for (double x = box.left; x < box.right; x += step) {
            if (test(drawing.at(x, y))) {
                return true;
            }
        }
    }
    return false;
}

// Only fully opaque white matches, so anti-aliased edge pixels never count.
bool isWhite(const CColor& c) { return c == CColor{255, 255, 255, 255}; }

class PitchDisplayDrawing : public PitchDisplayTest, public ::testing::WithParamInterface<double> {
protected:
    // The font is installed once for the whole suite, before any drawing.
    static void SetUpTestSuite() { installEditorFont(QVL_SHARE_FONT_DIR); }

    Drawing draw() { return drawAlone(new PitchDisplay(controller), CRect(0, 0, 264, 328), GetParam()); }
};

TEST_P(PitchDisplayDrawing, ArcOnTheRingDotInsideAndTextsInTheMiddle) {
    show(mono(66, 66, 0.5));
    const Drawing drawing = draw();
    // The F# arc runs along radius 110.5 across the bottom sector; its neighbour has none.
    const CPoint onArc = wheelPoint(110.5, sectorCentreAngle(6));
    EXPECT_EQ(drawing.at(onArc.x, onArc.y), kAccentColour);
    const CPoint offArc = wheelPoint(110.5, sectorCentreAngle(7));
    // Alpha 0 means nothing at all was drawn there, not merely another colour.
    EXPECT_EQ(drawing.at(offArc.x, offArc.y).alpha, 0);
    // Exact 66 equals the note, so the dot sits on the sector centre, at radius 58.
    const CPoint dot = wheelPoint(58, sectorCentreAngle(6));
    EXPECT_EQ(drawing.at(dot.x, dot.y), kMarkerColour);
    // The note name in the accent colour above the centre, the white cents line below it.
    EXPECT_TRUE(anyPixel(drawing, Box{72, 140, 192, 164}, [](const CColor& c) { return c == kAccentColour; }));
    // No white there keeps the cents line out of the name's box.
    EXPECT_FALSE(anyPixel(drawing, Box{72, 140, 192, 164}, isWhite));
    EXPECT_TRUE(anyPixel(drawing, Box{92, 165, 172, 190}, isWhite));
}

TEST_P(PitchDisplayDrawing, IdleShowsOnlyTheWordInTheCentre) {
    show(Moment{});
    const auto ink = draw().ink();
    ASSERT_TRUE(ink);
    // Every drawn pixel must fall in 88..176 by 148..180, so nothing but the word may have ink.
    EXPECT_GE(ink->left, 88);
    EXPECT_LE(ink->right, 176);
    EXPECT_GE(ink->top, 148);
    EXPECT_LE(ink->bottom, 180);
}

// The fractional scales put the device pixel grid off whole frame units.
INSTANTIATE_TEST_SUITE_P(Scales, PitchDisplayDrawing, ::testing::Values(1.0, 1.25, 1.5, 2.0));

// Texts drawn at a baseline alone, which nothing clips: the ink every glyph should keep.
class BaselineText : public CView {
public:
    // The view is 264 by 100 frame units, the same size as the frame it is later drawn in.
    BaselineText(std::vector<std::string> drawn, CCoord fontSize)
        : CView(CRect(0, 0, 264, 100)), texts(std::move(drawn)), size(fontSize) {}
    void draw(CDrawContext* context) override {
        const auto font = makeEditorFont(size);
        context->setFont(font.get());
        context->setFontColor(CColor{255, 255, 255, 255});
        CCoord x = 10.37; // off the pixel grid, as the display's texts may be
        for (const std::string& text : texts) {
            // Every text shares the baseline 50.61.
            context->drawString(text, CPoint(x, 50.61));
            // Each text starts 10 units after the end of the one before.
            x += context->getStringWidth(text) + 10;
        }
        setDirty(false);
    }

private:
    std::vector<std::string> texts;
    CCoord size;
};

// The summed coverage of the pixels in box: unhinted glyphs cover the same area
// wherever they are drawn.
double coverage(const Drawing& drawing, const Box& box) {
    // Alpha is summed over device pixels, so a pixel half covered adds about half of a full one.
    double sum = 0;
    const double step = 1 / drawing.scale;
    for (double y = box.top; y < box.bottom; y += step) {
        for (double x = box.left; x < box.right; x += step) {
            sum += drawing.at(x, y).alpha;
        }
    }
    return sum;
}

struct RoundGlyphCase {
    const char* name;
    Moment moment;
    std::vector<std::string> texts; // as the display draws them
    CCoord fontSize;
    Box area; // around the text in the display, clear of anything else
};

// Lets gtest name a case by its name alone.
void PrintTo(const RoundGlyphCase& c, std::ostream* os) { *os << c.name; }

class PitchDisplayRoundGlyphs : public PitchDisplayTest,
                                public ::testing::WithParamInterface<std::tuple<RoundGlyphCase, double>> {
protected:
    static void SetUpTestSuite() { installEditorFont(QVL_SHARE_FONT_DIR); }
};

// Round letters and digits reach a little beyond the capital height and the baseline;
// the note name and cents lines sit in boxes exactly that high and must keep them whole.
TEST_P(PitchDisplayRoundGlyphs, KeepTheirTopsAndBottoms) {
    // The case and the scale come from the Combine of the two value lists.
    const auto& [c, scale] = GetParam();
    show(c.moment);
    const Drawing display = drawAlone(new PitchDisplay(controller), CRect(0, 0, 264, 328), scale);
    // The same texts are drawn with nothing around them, at the same scale as the display.
    const Drawing alone = drawAlone(new BaselineText(c.texts, c.fontSize), CRect(0, 0, 264, 100), scale);
    const double expected = coverage(alone, Box{0, 0, 264, 100});
    // A blank picture would make the comparison below pass on two zeros.
    ASSERT_GT(expected, 0);
    // The tolerance is 0.2% of the expected coverage, e.g. 2 in 1000, so a glyph clipped at its
    // top or bottom falls outside it.
    EXPECT_NEAR(coverage(display, c.area), expected, expected * 0.002);
}

// Three texts at two scales give six tests.
INSTANTIATE_TEST_SUITE_P(
    Texts, PitchDisplayRoundGlyphs,
    ::testing::Combine(
        ::testing::Values(RoundGlyphCase{"C3", mono(48, 48, 0.5), {"C3"}, kNoteNameFontSize, Box{60, 135, 204, 165}},
                          RoundGlyphCase{"G8", mono(115, 115, 0.5), {"G8"}, kNoteNameFontSize, Box{60, 135, 204, 165}},
                          RoundGlyphCase{"Cents", mono(69.3, 69, 0.5), {"+30", "CT"}, 12, Box{60, 166, 204, 195}}),
        ::testing::Values(1.0, 2.0)),
    [](const ::testing::TestParamInfo<std::tuple<RoundGlyphCase, double>>& entry) {
        // Names such as C3AtScale1 or CentsAtScale2.
        return std::string(std::get<0>(entry.param).name) + "AtScale" +
               std::to_string(static_cast<int>(std::get<1>(entry.param)));
    });

TEST_F(PitchDisplayTest, TakesNoMouseAndIsTransparent) {
    // The view is in no frame; owned holds its only reference.
    auto view = owned(new PitchDisplay(controller));
    EXPECT_FALSE(view->getMouseEnabled());
    EXPECT_TRUE(view->getTransparency());
    // Its size is the wheel face rectangle itself.
    EXPECT_EQ(view->getViewSize(), kWheelFaceRect);
}

} // namespace
