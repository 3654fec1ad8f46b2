// The round buttons and their LED kin: hit tests, clicks, keys, secondary actions, LEDs.

#include "plugin/editor/light_button.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/shaped_controls.h"

#include "offscreen_drawing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;
using namespace qvl::plugin::testing;

// Keeps every value a control reports through valueChanged, in order, so a check can see both how
// many notifications came and which values they carried, such as {1, 0} for a kick-style press and
// release.
struct Listener : IControlListener {
    std::vector<float> values;
    void valueChanged(CControl* control) override { values.push_back(control->getValue()); }
};

// Chooses the class that makeKind builds: light is the round LightButton, profile a ProfileLabel
// and toggle a StackToggle.
enum class Kind { light, profile, toggle };

// Owned for the test's length; views are reference counted.
template <typename View>
SharedPointer<View> make(const CRect& rect, Listener* listener, std::function<void()> middle = {}) {
    // Every button here gets tag 7 and the title "GENERAL"; the optional middle-click action is
    // passed through unchanged, and an empty one means the button has no secondary action.
    return owned(new View(rect, listener, 7, "GENERAL", std::move(middle)));
}

// Each kind comes back as a SharedPointer<LightButton>, so the checks reach ProfileLabel and
// StackToggle only through the LightButton interface; light, like any kind not listed, takes the
// default branch.
SharedPointer<LightButton> makeKind(Kind kind, const CRect& rect, Listener* listener,
                                    std::function<void()> middle = {}) {
    switch (kind) {
        case Kind::profile: return make<ProfileLabel>(rect, listener, std::move(middle));
        case Kind::toggle: return make<StackToggle>(rect, listener, std::move(middle));
        default: return make<LightButton>(rect, listener, std::move(middle));
    }
}

// One point and whether a button of the given kind must claim it; hitTest and a left press must
// both give that answer.
struct HitCase {
    Kind kind;
    CPoint where;
    bool inside;
};

class ButtonHitTest : public ::testing::TestWithParam<HitCase> {};

// A press counts as handled exactly where hitTest says the shape holds the point. For the round
// button the disc has radius 16 around (30, 30): (41, 41) lies 11·√2 ≈ 15.6 from the centre and is
// inside, while (42, 42) lies 12·√2 ≈ 17.0 away and is outside.
TEST_P(ButtonHitTest, FollowsTheShape) {
    const HitCase& c = GetParam();
    // The light kind gets a 40-unit square so that its disc fits; the other kinds get an 80 by 20
    // rectangle from (10, 10) to (90, 30).
    const CRect rect = c.kind == Kind::light ? CRect(10, 10, 50, 50) : CRect(10, 10, 90, 30);
    auto button = makeKind(c.kind, rect, nullptr);
    EXPECT_EQ(button->hitTest(c.where), c.inside);
    CPoint where = c.where;
    // onMouseDown takes the point by non-const reference, which is why the case's point is copied
    // into a local first.
    EXPECT_EQ(button->onMouseDown(where, CButtonState(kLButton)) != kMouseEventNotHandled, c.inside);
}

// The disc of a 40-unit button has radius 16 around (30, 30); the rectangles of the
// others include their left and top edges but not their right and bottom ones.
INSTANTIATE_TEST_SUITE_P(
    Points, ButtonHitTest,
    ::testing::Values(HitCase{Kind::light, CPoint(30, 30), true}, HitCase{Kind::light, CPoint(30, 14), true},
                      HitCase{Kind::light, CPoint(46, 30), true}, HitCase{Kind::light, CPoint(30, 13.9), false},
                      HitCase{Kind::light, CPoint(46.1, 30), false}, HitCase{Kind::light, CPoint(12, 12), false},
                      HitCase{Kind::light, CPoint(41, 41), true}, HitCase{Kind::light, CPoint(42, 42), false},
                      HitCase{Kind::profile, CPoint(10, 10), true}, HitCase{Kind::profile, CPoint(89.9, 29.9), true},
                      HitCase{Kind::profile, CPoint(90, 20), false}, HitCase{Kind::profile, CPoint(50, 30), false},
                      HitCase{Kind::toggle, CPoint(11, 11), true}, HitCase{Kind::toggle, CPoint(9.9, 20), false},
                      HitCase{Kind::toggle, CPoint(50, 9), false}));

// ShapedControls picks the view by its shape, not just by its rectangle. The StackToggle covers
// the whole panel and is added after the round button, yet the round button still wins inside its
// disc. At (12, 12), inside the round button's rectangle but outside its disc, the press goes to
// the toggle below. (47, 30) lies 17 from the centre, beyond the radius of 16.
TEST(LightButton, InShapedControlsACornerPressReachesTheButtonBelow) {
    Listener listener;
    // The frame and the panel hold the views added to them; frame->close() at the end takes the
    // whole tree down, so none of these raw pointers is deleted here.
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr);
    auto* panel = new ShapedControls(CRect(0, 0, 100, 100));
    frame->addView(panel);
    auto* round = new LightButton(CRect(10, 10, 50, 50), &listener, 1, "A", {});
    auto* below = new StackToggle(CRect(0, 0, 100, 100), &listener, 2, "B", {});
    panel->addView(round);
    panel->addView(below);
    struct Case {
        CPoint where;
        int32_t tag;
    };
    for (const Case c :
         {Case{CPoint(30, 30), 1}, Case{CPoint(12, 12), 2}, Case{CPoint(46, 30), 1}, Case{CPoint(47, 30), 2}}) {
        EXPECT_EQ(panel->getViewAt(c.where), c.tag == 1 ? static_cast<CView*>(round) : below)
            << c.where.x << ", " << c.where.y;
    }
    // The press and release go through the frame, as the platform delivers them, so the panel's
    // routing decides which button receives them. The corner press therefore turns the toggle on
    // and leaves the round button off.
    CPoint corner(12, 12);
    frame->platformOnMouseDown(corner, CButtonState(kLButton));
    frame->platformOnMouseUp(corner, CButtonState(kLButton));
    EXPECT_EQ(round->getValue(), 0);
    EXPECT_EQ(below->getValue(), 1);
    frame->close();
}

// A LightButton's view is its rectangle grown by 5 on every side (10..50 becomes 5..55), while its
// mouseable area stays the rectangle it was given. The two subclasses keep their view exactly at
// the given rectangle.
TEST(LightButton, TheViewLeavesRoomForTheShadingAndTheSubclassesDoNot) {
    EXPECT_EQ(make<LightButton>(CRect(10, 10, 50, 50), nullptr)->getViewSize(), CRect(5, 5, 55, 55));
    EXPECT_EQ(make<LightButton>(CRect(10, 10, 50, 50), nullptr)->getMouseableArea(), CRect(10, 10, 50, 50));
    EXPECT_EQ(make<StackToggle>(CRect(10, 10, 90, 30), nullptr)->getViewSize(), CRect(10, 10, 90, 30));
    EXPECT_EQ(make<ProfileLabel>(CRect(10, 10, 90, 30), nullptr)->getMouseableArea(), CRect(10, 10, 90, 30));
}

// Every move except the last goes to onMouseMoved, and the last one is the release point.
// pressedBeforeRelease is what isPressed must report just before that release.
struct DragCase {
    const char* name;
    std::vector<CPoint> moves; // after the press at the centre, the last is the release
    float value;
    bool pressedBeforeRelease;
};

class LightButtonDrag : public ::testing::TestWithParam<DragCase> {};

// The value toggles only when the release lands inside the disc. OutToTheCorner ends at (12, 12),
// outside the disc, so the pressed look clears and the value stays 0. OutAndBackIn comes back to
// (30, 40), 10 from the centre, so the press is restored. ReleasedOutside stays pressed at (30,
// 30) but then releases at (60, 30), so the value stays 0.
TEST_P(LightButtonDrag, ToggleOnlyWhenReleasedInsideTheShape) {
    const DragCase& c = GetParam();
    Listener listener;
    auto button = make<LightButton>(CRect(10, 10, 50, 50), &listener);
    CPoint where(30, 30);
    ASSERT_EQ(button->onMouseDown(where, CButtonState(kLButton)), kMouseEventHandled);
    // The condition k + 1 < size leaves out the last entry, which is the release.
    for (size_t k = 0; k + 1 < c.moves.size(); ++k) {
        CPoint p = c.moves[k];
        button->onMouseMoved(p, CButtonState(kLButton));
    }
    EXPECT_EQ(button->isPressed(), c.pressedBeforeRelease);
    CPoint release = c.moves.back();
    button->onMouseUp(release, CButtonState(kLButton));
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(button->getValue(), c.value);
    // The listener is checked only when the button ends on: a button that never toggles may or may
    // not have reported anything.
    if (c.value == 1) {
        EXPECT_FALSE(listener.values.empty());
    }
}

// The fourth argument turns each case's name field into its test name, so a failing path can be
// read off directly.
INSTANTIATE_TEST_SUITE_P(
    Paths, LightButtonDrag,
    ::testing::Values(DragCase{"StayInside", {CPoint(32, 32), CPoint(33, 30)}, 1, true},
                      DragCase{"OutToTheCorner", {CPoint(12, 12), CPoint(12, 12)}, 0, false},
                      DragCase{"OutAndBackIn", {CPoint(12, 12), CPoint(30, 40), CPoint(30, 40)}, 1, true},
                      DragCase{"ReleasedOutside", {CPoint(30, 30), CPoint(60, 30)}, 0, true}),
    [](const auto& test) { return std::string(test.param.name); });

// For every kind, a middle press runs the secondary action once, claims the event without asking
// for moves or a release, and does not toggle. Shift held with the middle button still counts as a
// middle click.
TEST(LightButton, AMiddleClickCallsTheSecondaryActionWithoutToggling) {
    for (const Kind kind : {Kind::light, Kind::profile, Kind::toggle}) {
        int calls = 0;
        auto button = makeKind(kind, CRect(10, 10, 50, 50), nullptr, [&] { ++calls; });
        CPoint where(30, 30);
        EXPECT_EQ(button->onMouseDown(where, CButtonState(kMButton)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(button->getValue(), 0);
        // With a modifier held the buttons are still exactly the middle one.
        EXPECT_EQ(button->onMouseDown(where, CButtonState(kMButton | kShift)),
                  kMouseDownEventHandledButDontNeedMovedOrUpEvents);
        EXPECT_EQ(calls, 2);
    }
    // A button built without a secondary action must still ignore a middle press and release,
    // leaving its value at 0.
    auto plain = make<LightButton>(CRect(10, 10, 50, 50), nullptr);
    CPoint where(30, 30);
    plain->onMouseDown(where, CButtonState(kMButton));
    plain->onMouseUp(where, CButtonState(kMButton));
    EXPECT_EQ(plain->getValue(), 0);
}

// Builds a bare keyboard event; the character defaults to 0, and Shift is the only modifier this
// helper can add.
KeyboardEvent key(EventType type, VirtualKey virt, char32_t character = 0, bool shift = false) {
    KeyboardEvent event;
    event.type = type;
    event.virt = virt;
    event.character = character;
    if (shift)
        event.modifiers.add(ModifierKey::Shift);
    return event;
}

// Space can arrive as the virtual key or as the character ' ' with no virtual key; Return is the
// third case. Each one toggles on key-down, consumes the event, keeps the pressed look until
// key-up, and reports exactly one value, 1.
TEST(LightButton, SpaceAndReturnPressTheButtonAndKeepTheirKey) {
    struct Case {
        VirtualKey virt;
        char32_t character;
    };
    for (const Case c : {Case{VirtualKey::Space, 0}, Case{VirtualKey::None, U' '}, Case{VirtualKey::Return, 0}}) {
        Listener listener;
        auto button = make<StackToggle>(CRect(10, 10, 90, 30), &listener);
        EXPECT_TRUE(button->wantsFocus());
        KeyboardEvent down = key(EventType::KeyDown, c.virt, c.character);
        button->onKeyboardEvent(down);
        EXPECT_TRUE(down.consumed);
        // The button must not rewrite the event's virtual key: the ' ' character case still
        // carries VirtualKey::None afterwards.
        EXPECT_EQ(down.virt, c.virt);
        EXPECT_TRUE(button->isKeyPressed());
        EXPECT_EQ(button->getValue(), 1);
        KeyboardEvent up = key(EventType::KeyUp, c.virt, c.character);
        button->onKeyboardEvent(up);
        EXPECT_FALSE(button->isKeyPressed());
        EXPECT_EQ(button->getValue(), 1);
        EXPECT_EQ(listener.values, std::vector<float>{1});
    }
}

// A key held down repeats its key-down; the button acts on the first one only.
TEST(LightButton, AHeldKeyActsOnceAndKeepsThePressedLook) {
    for (const Kind kind : {Kind::light, Kind::profile, Kind::toggle}) {
        for (const bool kick : {false, true}) {
            for (const VirtualKey virt : {VirtualKey::Space, VirtualKey::Return}) {
                // Shows the kind in the tens and the kick flag in the hundreds, added to the key's
                // enum value, so a failing combination can be told apart.
                SCOPED_TRACE(static_cast<int>(kind) * 10 + kick * 100 + static_cast<int>(virt));
                Listener listener;
                auto button = makeKind(kind, CRect(10, 10, 90, 30), &listener);
                // With the kick style the listener expects 1 on the press and 0 on the release;
                // with the default style it expects only 1, on the first key-down.
                if (kick)
                    button->setStyle(CTextButton::kKickStyle);
                KeyboardEvent down = key(EventType::KeyDown, virt);
                button->onKeyboardEvent(down);
                for (int repeat = 0; repeat < 3; ++repeat) {
                    KeyboardEvent again = key(EventType::KeyDown, virt);
                    // Repeated key-downs must be consumed so that they go no further, and they
                    // must neither toggle again nor drop the pressed look.
                    again.isRepeat = true;
                    button->onKeyboardEvent(again);
                    EXPECT_TRUE(again.consumed);
                    EXPECT_TRUE(button->isKeyPressed());
                }
                KeyboardEvent up = key(EventType::KeyUp, virt);
                button->onKeyboardEvent(up);
                EXPECT_EQ(listener.values, (kick ? std::vector<float>{1, 0} : std::vector<float>{1}));
            }
        }
    }
}

// Shift+Space neither presses nor toggles the button. A plain Space press followed by a loss of
// focus must clear the pressed look, because no key-up will come afterwards.
TEST(LightButton, ShiftSpaceAndLosingTheFocusLeaveNoPressedLook) {
    auto button = make<LightButton>(CRect(10, 10, 50, 50), nullptr);
    KeyboardEvent shifted = key(EventType::KeyDown, VirtualKey::Space, U' ', true);
    button->onKeyboardEvent(shifted);
    EXPECT_FALSE(button->isKeyPressed());
    EXPECT_EQ(button->getValue(), 0);
    KeyboardEvent down = key(EventType::KeyDown, VirtualKey::Space);
    button->onKeyboardEvent(down);
    ASSERT_TRUE(button->isKeyPressed());
    button->looseFocus();
    EXPECT_FALSE(button->isKeyPressed());
}

TEST(LightButton, TheFocusPathIsATwoUnitFrameInsideTheButton) {
    auto button = make<LightButton>(CRect(10, 10, 50, 50), nullptr);
    CGraphicsPath path;
    EXPECT_TRUE(button->getFocusPath(path));
    // The focus frame is the 40-unit rectangle inset by 2 on every side, so 10..50 becomes 12..48.
    EXPECT_EQ(path.getBoundingBox(), CRect(12, 12, 48, 48));
}

struct LedCase {
    Kind kind;
    double scale;
};

class LedColours : public ::testing::TestWithParam<LedCase> {};

// ledOf builds a fresh button for each call, sets its value, and can hold Return down. It then
// draws the button on its own at the case's scale and samples one pixel of the LED.
TEST_P(LedColours, UnlitLitAndAccent) {
    const LedCase& c = GetParam();
    const CRect rect(10, 10, 130, 34);
    auto ledOf = [&](float value, bool keyHeld) {
        auto button = makeKind(c.kind, rect, nullptr);
        button->setValue(value);
        if (keyHeld) {
            KeyboardEvent down = key(EventType::KeyDown, VirtualKey::Return);
            button->onKeyboardEvent(down);
        }
        // The toggle's LED sits 3 in from its left; the profile label's left of its centred text.
        const double x = c.kind == Kind::toggle ? rect.left + 3 : 0;
        button->remember();
        const Drawing drawing = drawAlone(button.get(), CRect(0, 0, 140, 44), c.scale);
        if (c.kind == Kind::toggle) {
            return drawing.at(x, rect.getCenter().y);
        }
        // The label's LED: the leftmost drawn pixel on the centre line, 3 further in.
        for (double px = rect.left; px < rect.right; px += 0.25) {
            if (drawing.at(px, rect.getCenter().y).alpha > 0) {
                return drawing.at(px + 3, rect.getCenter().y);
            }
        }
        return CColor{};
    };
    // The unlit LED must be opaque, with red near 83·170/255 = 55 and green near 101·170/255 = 67
    // in integer arithmetic, give or take 2.
    const CColor unlit = ledOf(0, false);
    EXPECT_EQ(unlit.alpha, 255);
    EXPECT_NEAR(unlit.red, 83 * 170 / 255, 2);
    EXPECT_NEAR(unlit.green, 101 * 170 / 255, 2);
    EXPECT_EQ(ledOf(1, false), kLedOnColour);
    // Holding Return first toggles the value from 0 to 1. While the key is held, the LED must show
    // the accent colour rather than kLedOnColour.
    EXPECT_EQ(ledOf(0, true), kAccentColour);
}

// Only the toggle and the profile label are sampled here, each at scales 1 and 1.5.
INSTANTIATE_TEST_SUITE_P(Scales, LedColours,
                         ::testing::Values(LedCase{Kind::toggle, 1}, LedCase{Kind::toggle, 1.5},
                                           LedCase{Kind::profile, 1}, LedCase{Kind::profile, 1.5}));

// Every kind must put some ink on the canvas at all four scales, with a short title, a two-line
// title and one too wide to fit.
TEST(LightButton, EveryKindDrawsAtEveryScale) {
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (const char* title : {"MORE", "TWO\nLINES", "A TITLE FAR TOO WIDE FOR IT"}) {
            for (const Kind kind : {Kind::light, Kind::profile, Kind::toggle}) {
                auto button = makeKind(kind, CRect(10, 10, 50, 50), nullptr);
                button->setTitle(title);
                button->setValue(1);
                button->remember();
                EXPECT_TRUE(drawAlone(button.get(), CRect(0, 0, 60, 60), scale).ink()) << title;
            }
        }
    }
}

} // namespace
