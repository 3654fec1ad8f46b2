// The stepped slider: its track, positions, drags, keys, secondary action and filled part.

#include "plugin/editor/dragger.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/edge_knob.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/scale_button.h"
#include "plugin/editor/text_helpers.h"
#include "plugin/param_ids.h"

#include "control_events.h"
#include "offscreen_drawing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;
using namespace qvl::plugin::testing;

// A control's tag is the parameter id's number; the expected edit strings such as "begin 4" are
// built from this tag.
constexpr int32_t tagOf(ParamId id) { return static_cast<int32_t>(id); }

// A view 120 units wide and 24 high, used by most cases.
const CRect kRect(10, 10, 130, 34);

class DraggerTest : public ::testing::Test {
protected:
    // The font is installed once for the suite, because track positions depend on measured label
    // widths.
    static void SetUpTestSuite() { ASSERT_TRUE(installEditorFont(QVL_SHARE_FONT_DIR)); }

    // A dragger in a frame whose editor and listener record the edits.
    Dragger* framed(ParamId id, const char* label = "SHFT", float value = 0) {
        // The secondary action counts its calls in `secondary`. The value is set before framing,
        // so no edit is recorded. Emplacing replaces any earlier frame, and destroying that frame
        // closes it.
        auto* dragger = new Dragger(kRect, &events, tagOf(id), label, [this] { ++secondary; });
        dragger->setValueNormalized(value);
        frame.emplace(events, dragger);
        return dragger;
    }

    ControlEvents events;
    int secondary = 0;
    std::optional<FramedControl> frame;
};

TEST_F(DraggerTest, TheTrackStartsAfterTheLabelAndKeepsAUnitWhenTheLabelIsTooWide) {
    const CCoord labelWidth = measureTextWidth("STAB");
    ASSERT_GT(labelWidth, 10);
    struct Case {
        CRect rect;
        const char* label;
        CCoord x0;
        CCoord x1;
    };
    // With no label, the track runs 6 units in from each side of kRect (16 to 124). A label moves
    // its start to the label's width plus 2. When the label leaves no room, the track shrinks to
    // one unit (33 to 34, or 18 to 19). The track's top is the vertical centre, 22, in every case.
    for (const Case c :
         {Case{kRect, "", 16, 124}, Case{kRect, "STAB", 16 + labelWidth + 2, 124},
          Case{CRect(10, 10, 40, 34), "A LABEL FAR TOO WIDE", 33, 34}, Case{CRect(10, 10, 20, 34), "STAB", 18, 19}}) {
        auto dragger = owned(new Dragger(c.rect, nullptr, tagOf(ParamId::stability), c.label, [] {}));
        const CRect track = dragger->trackRect();
        EXPECT_DOUBLE_EQ(track.left, c.x0) << c.label;
        EXPECT_DOUBLE_EQ(track.right, c.x1) << c.label;
        EXPECT_DOUBLE_EQ(track.top, 22);
        EXPECT_TRUE(dragger->wantsFocus());
    }
}

struct PositionCase {
    ParamId id;
    // This may lie outside 0 to 1 to press beyond either end of the track.
    double fraction; // of the track, where the pointer is pressed
    float value;
};

class DraggerPositions : public DraggerTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(DraggerPositions, APressOnTheTrackSetsTheNearestStep) {
    const PositionCase& c = GetParam();
    Dragger* dragger = framed(c.id);
    const CRect track = dragger->trackRect();
    CPoint where(track.left + c.fraction * (track.right - track.left), track.top);
    EXPECT_EQ(dragger->onMouseDown(where, CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_FLOAT_EQ(dragger->getValueNormalized(), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DraggerPositions,
    ::testing::Values(PositionCase{ParamId::maximumPolyphony, 0.4, 4.f / 11},
                      PositionCase{ParamId::maximumPolyphony, 0.96, 1},
                      PositionCase{ParamId::maximumPolyphony, 0.04, 0},
                      PositionCase{ParamId::maximumPolyphony, 0.05, 1.f / 11},
                      PositionCase{ParamId::shiftOctave, 0.4, 0.5f}, PositionCase{ParamId::shiftOctave, 0.3, 0.25f},
                      PositionCase{ParamId::shiftOctave, 0.13, 0.25f}, PositionCase{ParamId::stability, 0.4, 1.f / 3},
                      PositionCase{ParamId::inputMinimum, 0.84, 1}, PositionCase{ParamId::inputMaximum, 1.5, 1},
                      PositionCase{ParamId::inputMaximum, -0.5, 0}));

// Stability has three steps, and the press at the track's start leaves the value at 0. The moves
// round as 0.1 → 0, 0.3 → 1/3, 0.4 → 1/3, 0.9 → 1 and 2.0 → 1. Only two moves change the value,
// and both changes fall inside one begin/end pair.
TEST_F(DraggerTest, ADragReportsEachNewStepInsideOneEditAndTakesTheFocus) {
    Dragger* dragger = framed(ParamId::stability);
    const CRect track = dragger->trackRect();
    const CCoord span = track.right - track.left;
    CPoint press(track.left, track.top);
    frame->frame->platformOnMouseDown(press, CButtonState(kLButton));
    EXPECT_EQ(frame->frame->getFocusView(), dragger);
    EXPECT_TRUE(dragger->isDragging());
    for (const double fraction : {0.1, 0.3, 0.4, 0.9, 2.0}) {
        CPoint where(track.left + fraction * span, track.top + 30); // off the view: still dragging
        frame->frame->platformOnMouseMoved(where, CButtonState(kLButton));
    }
    frame->frame->platformOnMouseUp(press, CButtonState(kLButton));
    EXPECT_FALSE(dragger->isDragging());
    EXPECT_EQ(events.sequence, (std::vector<std::string>{"begin 4", "change", "change", "end 4"}));
    EXPECT_EQ(events.values, (std::vector<float>{1.f / 3, 1}));
}

// A press on the label starts the edit without moving the value. The move to the track's start
// reports 0. The cancel restores 2/3, reports it, and ends the edit.
TEST_F(DraggerTest, APressOnTheLabelOnlyBeginsTheDragAndACancelRestoresTheStart) {
    Dragger* dragger = framed(ParamId::stability, "STAB", 2.f / 3);
    const CRect track = dragger->trackRect();
    CPoint label(kRect.left + 2, track.top);
    ASSERT_EQ(dragger->onMouseDown(label, CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_FLOAT_EQ(dragger->getValueNormalized(), 2.f / 3);
    CPoint start(track.left, track.top);
    dragger->onMouseMoved(start, CButtonState(kLButton));
    // Moves with another button held change nothing.
    CPoint end(track.right, track.top);
    EXPECT_EQ(dragger->onMouseMoved(end, CButtonState(kLButton | kRButton)), kMouseEventNotHandled);
    EXPECT_EQ(dragger->onMouseCancel(), kMouseEventHandled);
    EXPECT_FLOAT_EQ(dragger->getValueNormalized(), 2.f / 3);
    EXPECT_EQ(events.sequence, (std::vector<std::string>{"begin 4", "change", "change", "end 4"}));
    EXPECT_EQ(events.values, (std::vector<float>{0, 2.f / 3}));
    // Without a drag, release and cancel are not the dragger's.
    EXPECT_EQ(dragger->onMouseCancel(), kMouseEventNotHandled);
    EXPECT_EQ(dragger->onMouseUp(start, CButtonState(kLButton)), kMouseEventNotHandled);
}

// A middle button press fires the secondary action even with Alt held, and asks for no further
// mouse events. Right, or left together with middle, is refused without any edit.
TEST_F(DraggerTest, AMiddleClickCallsTheSecondaryActionAndOtherButtonsAreNotHandled) {
    Dragger* dragger = framed(ParamId::inputMinimum);
    CPoint where = kRect.getCenter();
    EXPECT_EQ(dragger->onMouseDown(where, CButtonState(kMButton | kAlt)),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(secondary, 1);
    EXPECT_EQ(dragger->onMouseDown(where, CButtonState(kRButton)), kMouseEventNotHandled);
    EXPECT_EQ(dragger->onMouseDown(where, CButtonState(kLButton | kMButton)), kMouseEventNotHandled);
    EXPECT_TRUE(events.sequence.empty());
    EXPECT_EQ(dragger->getValue(), 0);
}

class DraggerKeys : public DraggerTest, public ::testing::WithParamInterface<KeyCase> {};

// Shift Octave has four steps, so a step is 0.25; Maximum Polyphony's is 1/11. A step at an end
// still brackets the edit, with no change. Backspace is consumed and fires the secondary action
// without an edit. Shifted keys, key releases, Up and Return are left unconsumed.
TEST_P(DraggerKeys, StepOrResetOnlyOnPlainKeyDowns) {
    const KeyCase& c = GetParam();
    Dragger* dragger = framed(c.id, "SHFT", c.start);
    expectKeyOutcome(*frame, *dragger, events, c);
    EXPECT_EQ(secondary, c.secondary);
}

// One step of Shift Octave, whose tag is 18.
const std::vector<std::string> kEdit18{"begin 18", "change", "end 18"};

INSTANTIATE_TEST_SUITE_P(
    Keys, DraggerKeys,
    ::testing::Values(
        KeyCase{"Right", ParamId::shiftOctave, 0.5f, keyDown(VirtualKey::Right), true, 0.75f, kEdit18, 0},
        KeyCase{"Left", ParamId::shiftOctave, 0.5f, keyDown(VirtualKey::Left), true, 0.25f, kEdit18, 0},
        KeyCase{
            "RightAtTheEnd", ParamId::shiftOctave, 1, keyDown(VirtualKey::Right), true, 1, {"begin 18", "end 18"}, 0},
        KeyCase{
            "LeftAtTheStart", ParamId::shiftOctave, 0, keyDown(VirtualKey::Left), true, 0, {"begin 18", "end 18"}, 0},
        KeyCase{"Home", ParamId::shiftOctave, 0.75f, keyDown(VirtualKey::Home), true, 0, kEdit18, 0},
        KeyCase{"End", ParamId::shiftOctave, 0.25f, keyDown(VirtualKey::End), true, 1, kEdit18, 0},
        KeyCase{"RightOnMax",
                ParamId::maximumPolyphony,
                5.f / 11,
                keyDown(VirtualKey::Right),
                true,
                6.f / 11,
                {"begin 6", "change", "end 6"},
                0},
        KeyCase{"Backspace", ParamId::shiftOctave, 0.75f, keyDown(VirtualKey::Back), true, 0.75f, {}, 1},
        KeyCase{"ShiftRight", ParamId::shiftOctave, 0.5f, keyDown(VirtualKey::Right, true), false, 0.5f, {}, 0},
        KeyCase{"RightReleased", ParamId::shiftOctave, 0.5f, keyUp(VirtualKey::Right), false, 0.5f, {}, 0},
        KeyCase{"Up", ParamId::shiftOctave, 0.5f, keyDown(VirtualKey::Up), false, 0.5f, {}, 0},
        KeyCase{"Return", ParamId::shiftOctave, 0.5f, keyDown(VirtualKey::Return), false, 0.5f, {}, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// Tab walks through the selectors, sliders and knobs, and their keys reach the focused one.
TEST_F(DraggerTest, TabMovesTheFocusThroughSelectorsDraggersAndKnobs) {
    // The views are added as arrow, dragger, knob. From no focus, Tab reaches the arrow first and
    // wraps back to it after the knob.
    auto* arrow = new ScaleButton(CRect(10, 10, 28, 22), &events, ControlTag::scaleNext, "\xE3\x80\x89", [] {}, {});
    auto* dragger = new Dragger(CRect(10, 40, 130, 64), &events, tagOf(ParamId::stability), "STAB", [] {});
    auto* knob = new EdgeKnob(CRect(140, 10, 190, 60), &events, tagOf(ParamId::hold), [] {});
    FramedControl framed(events, arrow);
    framed.frame->addView(dragger);
    framed.frame->addView(knob);
    for (CView* expected : std::vector<CView*>{arrow, dragger, knob, arrow}) {
        KeyboardEvent tab = keyDown(VirtualKey::Tab);
        EXPECT_TRUE(framed.frame->platformOnKeyboardEvent(tab));
        EXPECT_EQ(framed.frame->getFocusView(), expected);
    }
    // End goes only to the focused dragger: it moves to 1 inside one edit, and the knob is
    // untouched.
    framed.frame->setFocusView(dragger);
    KeyboardEvent end = keyDown(VirtualKey::End);
    framed.frame->platformOnKeyboardEvent(end);
    EXPECT_EQ(dragger->getValueNormalized(), 1);
    EXPECT_EQ(knob->getValueNormalized(), 0);
    EXPECT_EQ(events.sequence, (std::vector<std::string>{"begin 4", "change", "end 4"}));
}

TEST_F(DraggerTest, ACopyKeepsTagLabelValueAndAction) {
    Dragger* dragger = framed(ParamId::maximumPolyphony, "MAX", 3.f / 11);
    // The copy stays outside any frame and is freed by `owned`.
    auto copy = owned(static_cast<Dragger*>(dragger->newCopy()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getTag(), dragger->getTag());
    EXPECT_STREQ(copy->getLabel(), "MAX");
    EXPECT_EQ(copy->getValue(), dragger->getValue());
    EXPECT_EQ(copy->getViewSize(), dragger->getViewSize());
    KeyboardEvent backspace = keyDown(VirtualKey::Back);
    // The copy shares the original's action, so Backspace on it raises the original's counter.
    copy->onKeyboardEvent(backspace);
    EXPECT_EQ(secondary, 1);
}

struct FillCase {
    ParamId id;
    double scale;
};

class DraggerFill : public DraggerTest, public ::testing::WithParamInterface<FillCase> {};

// This allows 6 per channel and near-opaque alpha, so antialiasing and scaled rounding still
// match.
bool isColour(const CColor& c, const CColor& expected) {
    return std::abs(c.red - expected.red) <= 6 && std::abs(c.green - expected.green) <= 6 &&
           std::abs(c.blue - expected.blue) <= 6 && c.alpha >= 250;
}

// At every step: the knob at its position, the accent on the filled side of it, the groove on
// the other ("LOW" and "SHFT" below its centre fill towards the right end, "SHFT" at its
// centre fills nothing).
TEST_P(DraggerFill, TheFilledPartAtEveryStep) {
    const FillCase& c = GetParam();
    // The probe only supplies the step count and track geometry. Each step then draws a fresh
    // dragger.
    auto probe = owned(new Dragger(kRect, nullptr, tagOf(c.id), "SHFT", [] {}));
    const int steps = probe->steps();
    const CRect track = probe->trackRect();
    const CCoord x0 = track.left, x1 = track.right, cy = track.top;
    for (int k = 0; k <= steps; ++k) {
        const float value = static_cast<float>(k) / steps;
        auto dragger = owned(new Dragger(kRect, nullptr, tagOf(c.id), "SHFT", [] {}));
        dragger->setValueNormalized(value);
        dragger->remember();
        const Drawing drawing = drawAlone(dragger.get(), CRect(0, 0, 140, 44), c.scale);
        // The knob's centre lies at the value's fraction along the track. Input Minimum always
        // fills from the right end, and Shift Octave does so below its centre.
        const CCoord knob = x0 + value * (x1 - x0);
        EXPECT_TRUE(isColour(drawing.at(knob, cy), kMarkerColour)) << k;
        const bool fromRight = c.id == ParamId::inputMinimum || (c.id == ParamId::shiftOctave && value < 0.5f);
        const bool none = c.id == ParamId::shiftOctave && value == 0.5f;
        // Probes clear of the knob's 6-unit radius and of the round caps.
        if (knob - x0 > 14) {
            const CColor left = drawing.at(x0 + 4, cy);
            EXPECT_TRUE(isColour(left, !fromRight && !none ? kAccentColour : kBackgroundColour)) << k;
        }
        if (x1 - knob > 14) {
            const CColor right = drawing.at(x1 - 4, cy);
            EXPECT_TRUE(isColour(right, fromRight && !none ? kAccentColour : kBackgroundColour)) << k;
        }
        // Nothing above the track's 3-unit line beside the knob.
        EXPECT_EQ(drawing.at(knob + 8, cy - 3).alpha, 0) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Tags, DraggerFill,
                         ::testing::Values(FillCase{ParamId::shiftOctave, 1}, FillCase{ParamId::shiftOctave, 1.5},
                                           FillCase{ParamId::inputMinimum, 1}, FillCase{ParamId::inputMinimum, 1.5},
                                           FillCase{ParamId::maximumPolyphony, 1},
                                           FillCase{ParamId::inputMaximum, 1.5}));

// A label wider than its box is drawn smaller and stays in the box, left of the knob.
TEST_F(DraggerTest, ALabelTooWideForItsBoxShrinksIntoIt) {
    for (const double scale : {1.0, 1.5}) {
        const CRect narrow(10, 10, 60, 34);
        auto dragger = owned(new Dragger(narrow, nullptr, tagOf(ParamId::stability), "STABILITY", [] {}));
        dragger->remember();
        const Drawing drawing = drawAlone(dragger.get(), CRect(0, 0, 70, 44), scale);
        // At value 0 the knob's centre sits at the track's start with a 6-unit radius. The label
        // must end 8 units before that start, leaving an empty gap before the knob.
        const CCoord labelRight = dragger->trackRect().left - 8;
        const CCoord knobLeft = dragger->trackRect().left - 6;
        bool labelInk = false;
        // The sampling step is half a device pixel. Somewhere left of `labelRight` there must be
        // ink, and between the label and the knob there must be none.
        for (double y = narrow.top; y < narrow.bottom; y += 0.5 / scale) {
            for (double x = narrow.left; x < labelRight; x += 0.5 / scale) {
                labelInk = labelInk || drawing.at(x, y).alpha > 0;
            }
            for (double x = labelRight + 0.5; x < knobLeft - 1; x += 0.5 / scale) {
                EXPECT_EQ(drawing.at(x, y).alpha, 0) << x << ", " << y;
            }
        }
        EXPECT_TRUE(labelInk);
    }
}

TEST_F(DraggerTest, DrawsAtEveryScale) {
    // Each scale, including the fractional 1.25, is drawn with an empty, short and overlong label
    // in a 30-unit view, and each drawing must leave some ink.
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (const char* label : {"", "LOW", "A LABEL FAR TOO WIDE"}) {
            auto dragger =
                owned(new Dragger(CRect(10, 10, 40, 34), nullptr, tagOf(ParamId::inputMinimum), label, [] {}));
            dragger->setValueNormalized(0.5f);
            dragger->remember();
            EXPECT_TRUE(drawAlone(dragger.get(), CRect(0, 0, 50, 44), scale).ink()) << label;
        }
    }
}

} // namespace
