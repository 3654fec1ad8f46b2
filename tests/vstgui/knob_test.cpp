/*
 * Checks that a knob in a frame turns vertical drags, wheel steps and keys into normalized values,
 * with matching begin and end edit notifications, and that it draws its corona over the value's
 * share of the arc. The fixture puts a 100 x 100 knob with knob range 100 and wheel increment 0.05
 * into a frame whose run loop is a ManualRunLoop, so an edit that ends on a timer can be stepped
 * in exact milliseconds. A RecordingListener counts the edits the knob reports.
 */
#include <gtest/gtest.h>

#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/cknob.h"
#include "tests/vstgui/manual_run_loop.h"
#include "tests/vstgui/offscreen.h"

using namespace VSTGUI;
using qvl::test::RecordingListener;

namespace {

struct Knob : testing::Test {
    Knob() {
        frame->setRunLoop(loop);
        // With range 100 the cases below expect 50 pixels up from 0.2 to give 0.7, so the whole
        // range spans 100 pixels of travel.
        knob->setKnobRange(100);
        knob->setWheelInc(0.05f);
        frame->addView(knob);
    }
    ~Knob() override { frame->close(); }

    std::shared_ptr<qvl::test::ManualRunLoop> loop = std::make_shared<qvl::test::ManualRunLoop>();
    RecordingListener listener;
    CFrame* frame = new CFrame(CRect(0, 0, 100, 100), nullptr);
    // Tag 3, and no background or handle bitmaps, so only the drawn styles appear.
    CKnob* knob = new CKnob(CRect(0, 0, 100, 100), &listener, 3, nullptr, nullptr);
};

struct DragCase {
    int32_t modifiers;
    double travel; // upwards
    float expected;
};

class KnobDrag : public Knob, public testing::WithParamInterface<DragCase> {};

TEST_P(KnobDrag, VerticalTravelMovesTheValue) {
    knob->setValueNormalized(0.2f);
    CPoint p(50, 80);
    frame->platformOnMouseDown(p, kLButton);
    p.y -= GetParam().travel;
    frame->platformOnMouseMoved(p, kLButton | GetParam().modifiers);
    // The release carries no buttons and ends the drag; each case expects exactly one begin and
    // one end for the whole gesture.
    frame->platformOnMouseUp(p, 0);
    EXPECT_NEAR(knob->getValueNormalized(), GetParam().expected, 1e-6);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
}

// Going down 50 from 0.2 would give -0.3 and going up 200 would give 2.2, so these cases expect
// the clamped ends 0 and 1; with Shift, 30 pixels are expected to move the value only by 0.2.
INSTANTIATE_TEST_SUITE_P(Travel, KnobDrag,
                         testing::Values(DragCase{0, 50, 0.7f}, DragCase{0, -50, 0.f}, DragCase{0, 200, 1.f},
                                         DragCase{kShift, 30, 0.4f}));

TEST_F(Knob, AWheelEditStaysOpenUntilTheWheelRests) {
    // Distances 2 and 1 at increment 0.05 add up to 3 x 0.05 = 0.15 from the starting value 0, and
    // both steps fall into a single edit.
    frame->platformOnMouseWheel(CPoint(50, 50), kMouseWheelAxisY, 2, 0);
    frame->platformOnMouseWheel(CPoint(50, 50), kMouseWheelAxisY, 1, 0);
    EXPECT_NEAR(knob->getValueNormalized(), 0.15f, 1e-6);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_TRUE(knob->isEditing());
    // The edit closes after 500 ms without a wheel step: at 499 ms it is still open, one more
    // millisecond closes it, and its timer is gone.
    loop->advance(499);
    EXPECT_TRUE(knob->isEditing());
    loop->advance(1);
    EXPECT_FALSE(knob->isEditing());
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(Knob, KeysStepByTheWheelIncrementAndJumpToTheEnds) {
    // Keys only reach the focus view.
    frame->setFocusView(knob);
    const auto press = [&](VirtualKey key, bool shift = false) {
        KeyboardEvent e{.virt = key};
        if (shift)
            e.modifiers.add(ModifierKey::Shift);
        return frame->platformOnKeyboardEvent(e);
    };
    EXPECT_TRUE(press(VirtualKey::Up));
    // Up and Right each add the wheel increment: 0 + 0.05 + 0.05 = 0.1.
    EXPECT_TRUE(press(VirtualKey::Right));
    EXPECT_NEAR(knob->getValueNormalized(), 0.1f, 1e-6);
    // With Shift the step is a tenth of the increment: 0.1 - 0.005 = 0.095.
    EXPECT_TRUE(press(VirtualKey::Down, true));
    EXPECT_NEAR(knob->getValueNormalized(), 0.095f, 1e-6);
    EXPECT_TRUE(press(VirtualKey::End));
    EXPECT_EQ(knob->getValueNormalized(), 1.f);
    // Backspace is not a knob key, so the frame reports it unhandled.
    EXPECT_FALSE(press(VirtualKey::Back));
    EXPECT_EQ(listener.begins, listener.ends);
}

TEST_F(Knob, TheCoronaCoversTheValuesShareOfTheRange) {
    knob->setDrawStyle(CKnob::kCoronaDrawing | CKnob::kSkipHandleDrawing);
    knob->setCoronaColor(CColor(255, 0, 0, 255));
    knob->setHandleLineWidth(4);
    knob->setCoronaInset(10);
    knob->setValueNormalized(0.5f); // from 135 degrees through 135: up to 270, the top
    frame->setBackgroundColor(CColor(0, 0, 0, 255));
    auto bitmap = frame->renderOffscreen();
    // On the black background only the corona has a red channel above 200.
    const auto red = [&](int x, int y) { return qvl::test::Surface::pixelOf(*bitmap, x, y).red > 200; };
    EXPECT_TRUE(red(10, 50));  // 180 degrees: on the arc
    EXPECT_TRUE(red(49, 10));  // just before 270
    EXPECT_FALSE(red(90, 50)); // 0 degrees: beyond the value
    EXPECT_FALSE(red(50, 50));
}

} // namespace
