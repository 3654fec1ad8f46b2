// The edge knob: settings, drags, the wheel, keys, the secondary action, its arcs and the blink.

#include "plugin/editor/edge_knob.h"
#include "plugin/editor/editor_style.h"
#include "plugin/param_ids.h"

#include "control_events.h"
#include "offscreen_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;
using namespace qvl::plugin::testing;

// Tags are the parameter ids, so the recorded events read "begin 12" for minimumDuration, "begin
// 13" for hold and "begin 3" for inputThreshold.
constexpr int32_t tagOf(ParamId id) { return static_cast<int32_t>(id); }

// A 60 by 60 square centred on (40, 40); onArc and the 80 by 80 drawings assume that centre.
const CRect kRect(10, 10, 70, 70);

// The knob with its blink's clock in the test's hands.
class ClockedKnob : public EdgeKnob {
public:
    using EdgeKnob::EdgeKnob;
    // The milliseconds the knob's blink reads; tests set it before each remember and draw, so the
    // blink's phase is fixed by the test rather than by wall time.
    int64_t clock = 1000;

protected:
    int64_t nowMilliseconds() const override { return clock; }
};

class EdgeKnobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(installEditorFont(QVL_SHARE_FONT_DIR)); }

    // Sets the start value before framing; the drag test expects the first recorded event to be
    // the begin. emplace destroys any frame built earlier in the same test, so framed can be
    // called once per case in a loop.
    ClockedKnob* framed(ParamId id, float value = 0) {
        // The secondary action only counts its calls, so tests can check how often a middle click
        // or a key triggered it.
        auto* knob = new ClockedKnob(kRect, &events, tagOf(id), [this] { ++secondary; });
        knob->setValueNormalized(value);
        frame.emplace(events, knob);
        return knob;
    }

    // Shared by every knob this fixture frames: sequence holds "begin <tag>", "change" and "end
    // <tag>" strings, and values holds the values reported.
    ControlEvents events;
    int secondary = 0;
    std::optional<FramedControl> frame;
};

TEST_F(EdgeKnobTest, LeavesRoomForTheShadingAndStepsTheWheelByTheParametersUnit) {
    struct Case {
        ParamId id;
        float wheel;
    };
    // The wheel moves one unit of each parameter: 1/150 for minimumDuration, 1/250 for hold, and
    // for the threshold the reciprocal of its span, which thresholdDecibelsText shows running from
    // -52 to -12.
    for (const Case c : {Case{ParamId::minimumDuration, 1.f / 150}, Case{ParamId::hold, 1.f / 250},
                         Case{ParamId::inputThreshold, static_cast<float>(1 / 40.04119982655925)}}) {
        // No listener is needed here, because nothing is edited.
        auto knob = owned(new EdgeKnob(kRect, nullptr, tagOf(c.id), [] {}));
        // The view grows by 5 on each side of kRect, from 10..70 to 5..75, so the shading drawn
        // outside the square has room, while clicks still land only in kRect.
        EXPECT_EQ(knob->getViewSize(), CRect(5, 5, 75, 75));
        EXPECT_EQ(knob->getMouseableArea(), kRect);
        EXPECT_FLOAT_EQ(knob->getWheelInc(), c.wheel);
        EXPECT_TRUE(knob->wantsFocus());
        CGraphicsPath path;
        EXPECT_TRUE(knob->getFocusPath(path));
        // The focus path is kRect inset by 1 on each side.
        EXPECT_EQ(path.getBoundingBox(), CRect(11, 11, 69, 69));
    }
}

struct DragCase {
    const char* name;
    ParamId id;
    // Positive values move the pointer up, because y falls upward.
    std::vector<double> rises; // upward pointer steps after the press
    bool shift;
    // The expected normalized value after release; the host's last reported value must match it.
    float value;
};

class EdgeKnobDrag : public EdgeKnobTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(EdgeKnobDrag, UpwardsIncreasesOverAHundredUnits) {
    const DragCase& c = GetParam();
    ClockedKnob* knob = framed(c.id);
    CPoint where(40, 60);
    ASSERT_EQ(knob->onMouseDown(where, CButtonState(kLButton)), kMouseEventHandled);
    // Shift is held only during the moves, never on the press.
    const CButtonState held(kLButton | (c.shift ? kShift : 0));
    for (const double rise : c.rises) {
        where.y -= rise;
        EXPECT_EQ(knob->onMouseMoved(where, held), kMouseEventHandled);
    }
    EXPECT_EQ(knob->onMouseUp(where, held), kMouseEventHandled);
    EXPECT_NEAR(knob->getValueNormalized(), c.value, 1e-6);
    const std::string id = std::to_string(tagOf(c.id));
    // At least a begin, one change and an end.
    ASSERT_GE(events.sequence.size(), 3u);
    EXPECT_EQ(events.sequence.front(), "begin " + id);
    EXPECT_EQ(events.sequence.back(), "end " + id);
    EXPECT_NEAR(events.values.back(), c.value, 1e-6);
}

// 100 points span the whole range. Minimum duration: 50 points give 75 of 150 units, and 33 give
// 49.5, which rounds to 50. Hold: 33 give 82.5 of 250, which rounds to 83. Ten moves of 0.1 points
// add up to 1.5 units, which rounds to 2. UpAndBackDown clamps at 1 after 160 points, and its 50
// points down then land on 0.5, so overshoot past the top is not kept.
INSTANTIATE_TEST_SUITE_P(
    Drags, EdgeKnobDrag,
    ::testing::Values(DragCase{"Threshold", ParamId::inputThreshold, {50}, false, 0.5f},
                      DragCase{"ThresholdWithShift", ParamId::inputThreshold, {50}, true, 1.f / 3},
                      DragCase{"PastTheTop", ParamId::inputThreshold, {80, 80}, false, 1},
                      DragCase{"UpAndBackDown", ParamId::inputThreshold, {80, 80, -50}, false, 0.5f},
                      DragCase{"MinimumDuration", ParamId::minimumDuration, {50}, false, 75.f / 150},
                      DragCase{"MinimumDurationStep", ParamId::minimumDuration, {33}, false, 50.f / 150},
                      DragCase{"HoldStep", ParamId::hold, {33}, false, 83.f / 250},
                      // Ten moves of a tenth of a unit: each alone rounds to no step.
                      DragCase{"SmallMovesAccumulate",
                               ParamId::minimumDuration,
                               {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1},
                               false,
                               2.f / 150}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(EdgeKnobTest, ACancelRestoresTheDragsStartAndEndsTheEdit) {
    // Hold starts at 0.2 so the restored value differs from what the 30-point move produced.
    ClockedKnob* knob = framed(ParamId::hold, 0.2f);
    CPoint where(40, 60);
    knob->onMouseDown(where, CButtonState(kLButton));
    where.y -= 30;
    knob->onMouseMoved(where, CButtonState(kLButton));
    EXPECT_EQ(knob->onMouseCancel(), kMouseEventHandled);
    EXPECT_FLOAT_EQ(knob->getValueNormalized(), 0.2f);
    // Two changes: one for the move and one for the restore to 0.2, then the end.
    EXPECT_EQ(events.sequence, (std::vector<std::string>{"begin 13", "change", "change", "end 13"}));
    EXPECT_FALSE(knob->isDragging());
    // With no drag in progress, a second cancel, a release or a move is not handled.
    EXPECT_EQ(knob->onMouseCancel(), kMouseEventNotHandled);
    EXPECT_EQ(knob->onMouseUp(where, CButtonState(kLButton)), kMouseEventNotHandled);
    EXPECT_EQ(knob->onMouseMoved(where, CButtonState(kLButton)), kMouseEventNotHandled);
}

TEST_F(EdgeKnobTest, AMiddleClickCallsTheSecondaryActionAndOtherButtonsAreNotHandled) {
    ClockedKnob* knob = framed(ParamId::inputThreshold, 0.4f);
    CPoint where(40, 40);
    // The middle button triggers the secondary action even with shift held, and declines the moves
    // and release that would follow.
    EXPECT_EQ(knob->onMouseDown(where, CButtonState(kMButton | kShift)),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(secondary, 1);
    // Right, and left together with right, are declined, so no edit starts and the value stays at
    // 0.4.
    EXPECT_EQ(knob->onMouseDown(where, CButtonState(kRButton)), kMouseEventNotHandled);
    EXPECT_EQ(knob->onMouseDown(where, CButtonState(kLButton | kRButton)), kMouseEventNotHandled);
    EXPECT_TRUE(events.sequence.empty());
    EXPECT_FLOAT_EQ(knob->getValueNormalized(), 0.4f);
}

TEST_F(EdgeKnobTest, EachWheelStepIsOneCompleteEdit) {
    struct Case {
        ParamId id;
        float step;
    };
    for (const Case c : {Case{ParamId::inputThreshold, static_cast<float>(1 / 40.04119982655925)},
                         Case{ParamId::minimumDuration, 1.f / 150}}) {
        // The loop frames a new knob, so the previous case's events are cleared first.
        events.clear();
        ClockedKnob* knob = framed(c.id, 0.5f);
        const std::string id = std::to_string(tagOf(c.id));
        // One notch on the Y axis, sent through the frame the way the platform would send it.
        EXPECT_TRUE(frame->frame->platformOnMouseWheel(CPoint(40, 40), kMouseWheelAxisY, 1, CButtonState()));
        EXPECT_NEAR(knob->getValueNormalized(), 0.5f + c.step, 1e-6);
        // A single notch is a whole gesture: begin, one change, end.
        EXPECT_EQ(events.sequence, (std::vector<std::string>{"begin " + id, "change", "end " + id}));
        // A horizontal wheel is not handled.
        EXPECT_FALSE(frame->frame->platformOnMouseWheel(CPoint(40, 40), kMouseWheelAxisX, 1, CButtonState()));
    }
}

class EdgeKnobKeys : public EdgeKnobTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EdgeKnobKeys, ResetAndEndsOnTheTimeKnobsTheBaseOtherwise) {
    const KeyCase& c = GetParam();
    ClockedKnob* knob = framed(c.id, c.start);
    // The rest of the key case is checked by the shared helper; only the secondary count is
    // checked here.
    expectKeyOutcome(*frame, *knob, events, c);
    EXPECT_EQ(secondary, c.secondary);
}

// The complete one-step edit expected on minimumDuration (tag 12) and inputThreshold (tag 3).
const std::vector<std::string> kEdit12{"begin 12", "change", "end 12"};
const std::vector<std::string> kEdit3{"begin 3", "change", "end 3"};

// On the time knobs, Backspace calls the secondary action and leaves the value as it was. End and
// Home jump to 1 and 0, and End already at 1 still records a begin and an end but no change. Up
// steps one unit. On the threshold, Backspace is declined, and shift with Down steps a tenth of
// its unit.
INSTANTIATE_TEST_SUITE_P(
    Keys, EdgeKnobKeys,
    ::testing::Values(
        KeyCase{"BackspaceResets", ParamId::minimumDuration, 0.4f, keyDown(VirtualKey::Back), true, 0.4f, {}, 1},
        KeyCase{"HoldBackspaceResets", ParamId::hold, 0.4f, keyDown(VirtualKey::Back), true, 0.4f, {}, 1},
        KeyCase{"End", ParamId::minimumDuration, 0.4f, keyDown(VirtualKey::End), true, 1, kEdit12, 0},
        KeyCase{
            "HomeOnHold", ParamId::hold, 0.4f, keyDown(VirtualKey::Home), true, 0, {"begin 13", "change", "end 13"}, 0},
        KeyCase{
            "EndAtTheEnd", ParamId::minimumDuration, 1, keyDown(VirtualKey::End), true, 1, {"begin 12", "end 12"}, 0},
        KeyCase{"UpGoesToTheBase", ParamId::minimumDuration, 0.4f, keyDown(VirtualKey::Up), true, 0.4f + 1.f / 150,
                kEdit12, 0},
        KeyCase{"ReleaseIgnored", ParamId::minimumDuration, 0.4f, keyUp(VirtualKey::End), false, 0.4f, {}, 0},
        KeyCase{"ThresholdBackspaceIsNotTheReset",
                ParamId::inputThreshold,
                0.4f,
                keyDown(VirtualKey::Back),
                false,
                0.4f,
                {},
                0},
        KeyCase{"ThresholdEnd", ParamId::inputThreshold, 0.4f, keyDown(VirtualKey::End), true, 1, kEdit3, 0},
        KeyCase{"ThresholdShiftDown", ParamId::inputThreshold, 0.4f, keyDown(VirtualKey::Down, true), true,
                0.4f - static_cast<float>(0.1 / 40.04119982655925), kEdit3, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(EdgeKnobScales, LevelsAndDecibelsOnTheArc) {
    struct Case {
        double in;
        double envelope;
        double decibels;
    };
    // Levels map to the arc as if through decibels over -60..0. 0.1 is -20 dB, (−20 + 60) / 60 =
    // 2/3. 0.001 and below give 0, 1 and above give 1, and negative or NaN input gives 0.
    for (const Case c : {Case{0, 0, 0}, Case{-1, 0, 0}, Case{0.001, 0, 0}, Case{0.0001, 0, 0}, Case{0.1, 2.0 / 3, 1},
                         Case{1, 1, 1}, Case{10, 1, 1}, Case{std::nan(""), 0, 1}}) {
        EXPECT_NEAR(envelopeFraction(c.in), c.envelope, 1e-12) << c.in;
    }
    // decibelFraction is linear over -60..0 and clamped: -12 gives 48/60 = 0.8, -52.04 gives
    // 7.96/60, about 0.1326, and 6 gives 1.
    EXPECT_DOUBLE_EQ(decibelFraction(-60), 0);
    EXPECT_DOUBLE_EQ(decibelFraction(-80), 0);
    EXPECT_NEAR(decibelFraction(-52.04119982655925), 0.1326, 1e-4);
    EXPECT_DOUBLE_EQ(decibelFraction(-12), 0.8);
    EXPECT_DOUBLE_EQ(decibelFraction(6), 1);
    // The text rounds to whole decibels and clamps the normalized input, so 2 reads like 1 and -1
    // like 0.
    for (const auto& [normalized, text] :
         std::vector<std::pair<double, std::string>>{{0, "-52"}, {1, "-12"}, {0.5, "-32"}, {2, "-12"}, {-1, "-52"}}) {
        EXPECT_EQ(thresholdDecibelsText(normalized), text) << normalized;
    }
}

// A point on the arc's ellipse (the view inset by 10.5) at degrees past the start angle.
CPoint onArc(double degreesPastStart) {
    // 135 degrees, in y-down coordinates, is the lower left, where the 270-degree arc starts.
    const double a = (135 + degreesPastStart) * std::numbers::pi / 180;
    // The view 5..75 inset by 10.5 is 15.5..64.5, which gives radius 24.5 about (40, 40).
    return {40 + 24.5 * std::cos(a), 40 + 24.5 * std::sin(a)};
}

// Each channel may be off by 12 so that antialiasing and non-integer scales still match; alpha is
// ignored.
bool near(const CColor& c, const CColor& expected) {
    return std::abs(c.red - expected.red) <= 12 && std::abs(c.green - expected.green) <= 12 &&
           std::abs(c.blue - expected.blue) <= 12;
}

struct ArcCase {
    ParamId id;
    float value;
    // Passed to setInputEnvelope; it sets how far the white level arc reaches on the threshold
    // knob.
    double envelope;
    std::vector<double> accent; // degrees past the start where the accent arc is
    std::vector<double> level;  // where the white level arc is
    std::vector<double> bare;   // where neither is
};

// Every arc case is drawn at scales 1 and 1.5.
class EdgeKnobArcs : public EdgeKnobTest, public ::testing::WithParamInterface<std::tuple<ArcCase, double>> {};

TEST_P(EdgeKnobArcs, CoverTheirShareOfTheRange) {
    const auto& [c, scale] = GetParam();
    auto knob = owned(new EdgeKnob(kRect, nullptr, tagOf(c.id), [] {}));
    knob->setValueNormalized(c.value);
    knob->setInputEnvelope(c.envelope);
    knob->remember();
    // The knob is drawn on its own on an 80 by 80 canvas at the given scale, then sampled in view
    // coordinates.
    const Drawing drawing = drawAlone(knob.get(), CRect(0, 0, 80, 80), scale);
    for (const double at : c.accent) {
        const CPoint p = onArc(at);
        EXPECT_TRUE(near(drawing.at(p.x, p.y), kAccentColour)) << "accent at " << at;
    }
    for (const double at : c.level) {
        const CPoint p = onArc(at);
        EXPECT_TRUE(near(drawing.at(p.x, p.y), kTextColour)) << "level at " << at;
    }
    for (const double at : c.bare) {
        const CPoint p = onArc(at);
        const CColor pixel = drawing.at(p.x, p.y);
        EXPECT_FALSE(near(pixel, kAccentColour) || near(pixel, kTextColour)) << "bare at " << at;
        // A bare point still lies on the opaque disc, so the arcs are absent rather than the whole
        // knob missing.
        EXPECT_EQ(pixel.alpha, 255) << "the disc at " << at;
    }
}

// The threshold's arc at 0 ends at (-52.04 + 60) / 60 of 270 degrees, about 36.
INSTANTIATE_TEST_SUITE_P(
    Values, EdgeKnobArcs,
    ::testing::Combine(::testing::Values(ArcCase{ParamId::minimumDuration, 0, 0, {0}, {}, {20, 135, 260}},
                                         ArcCase{ParamId::minimumDuration, 0.25f, 0, {10, 60}, {}, {90, 200}},
                                         ArcCase{ParamId::hold, 0.75f, 0, {10, 100, 190}, {}, {225, 260}},
                                         ArcCase{ParamId::hold, 1, 0.5, {10, 135, 265}, {}, {}},
                                         ArcCase{ParamId::inputThreshold, 0, 0, {10, 30}, {}, {50, 135, 260}},
                                         ArcCase{ParamId::inputThreshold, 0, 0.001, {18}, {}, {60, 200}},
                                         ArcCase{ParamId::inputThreshold, 0, 0.1, {18}, {60, 160}, {200, 260}},
                                         ArcCase{ParamId::inputThreshold, 1, 1, {18, 150}, {230, 265}, {}}),
                       ::testing::Values(1.0, 1.5)));

TEST_F(EdgeKnobTest, WhileWaitingForQuietTheThresholdArcBlinksHiddenFirst) {
    for (const double scale : {1.0, 1.5}) {
        auto knob = owned(new ClockedKnob(kRect, nullptr, tagOf(ParamId::inputThreshold), [] {}));
        knob->setValueNormalized(1);
        // 0.1 is -20 dB, which puts the level arc at 2/3 of 270, or 180 degrees.
        knob->setInputEnvelope(0.1);
        // At 1 the threshold arc ends at 216 degrees, past the level arc (-20 dB, 180 degrees); at 90
        // the level arc lies under it.
        auto arcsAt = [&](int64_t clock) {
            knob->clock = clock;
            knob->remember();
            const Drawing drawing = drawAlone(knob.get(), CRect(0, 0, 80, 80), scale);
            // 200 degrees lies inside the threshold arc and past the level arc, so it shows only
            // whether the threshold arc is drawn.
            const CPoint threshold = onArc(200);
            const CPoint level = onArc(90);
            const bool shown = near(drawing.at(threshold.x, threshold.y), kAccentColour);
            // At 90 both arcs overlap; accent there when shown means the threshold arc is drawn
            // over the level arc.
            EXPECT_TRUE(near(drawing.at(level.x, level.y), shown ? kAccentColour : kTextColour)) << clock;
            return shown;
        };
        // The blink's start is taken from the clock when waiting turns on, here 1000.
        knob->clock = 1000;
        knob->setWaitingForQuiet(true);
        struct Step {
            int64_t clock;
            bool shown;
        };
        // Half-periods of 500 ms begin hidden: 1000–1499 hidden, 1500–1999 shown, from 2000 hidden
        // again, and 2600 falls in the shown half from 2500.
        for (const Step step : {Step{1100, false}, Step{1499, false}, Step{1500, true}, Step{1999, true},
                                Step{2000, false}, Step{2600, true}}) {
            // Staying on does not restart the blink.
            knob->setWaitingForQuiet(true);
            EXPECT_EQ(arcsAt(step.clock), step.shown) << step.clock;
        }
        knob->setWaitingForQuiet(false);
        // Once waiting ends, the arc shows steadily whatever the clock reads.
        EXPECT_TRUE(arcsAt(3000));
        // Switching on again restarts it, hidden first.
        knob->setWaitingForQuiet(true);
        EXPECT_FALSE(arcsAt(3100));
        EXPECT_TRUE(arcsAt(3600));
    }
}

TEST_F(EdgeKnobTest, DrawsAtEveryScale) {
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (const ParamId id : {ParamId::minimumDuration, ParamId::hold, ParamId::inputThreshold}) {
            auto knob = owned(new EdgeKnob(kRect, nullptr, tagOf(id), [] {}));
            knob->setValueNormalized(0.6f);
            knob->setInputEnvelope(0.3);
            knob->remember();
            // Only checks that something is drawn, for each knob at each scale, including the
            // fractional 1.25.
            EXPECT_TRUE(drawAlone(knob.get(), CRect(0, 0, 80, 80), scale).ink()) << scale;
        }
    }
}

} // namespace
