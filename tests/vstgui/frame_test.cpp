/*
 * Drives parentless CFrame objects straight through their platformOn entry points. The tests cover
 * drawing order and clipping, zoom and size limits, hit testing, mouse capture, wheel and keyboard
 * routing, focus cycling, modal sessions, deferred work, and CTextButton gestures. Each test gets
 * a fresh 100 × 80 frame from FrameFixture, whose destructor closes it and releases every view
 * added through add(). EventView logs what reaches it, so tests compare event sequences as well as
 * state. The fixture's frame has no editor, so the last test builds its own frame to watch
 * beginEdit and endEdit.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/ctextbutton.h"
#include "tests/vstgui/offscreen.h"

using namespace VSTGUI;
using qvl::test::PaintView;
using qvl::test::RecordingListener;
using qvl::test::Surface;

namespace {

constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kGreen{0, 255, 0, 255};
constexpr CColor kGrey{83, 101, 102, 255};

// Records the events it receives, in its own (parent) coordinates.
class EventView : public CView {
public:
    // Only views made with focus true are stops when Tab cycles the focus.
    explicit EventView(const CRect& r, bool focus = false) : CView(r) { setWantsFocus(focus); }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override {
        log.push_back("down");
        // Keeping the point lets a test see where a captured event landed, even far outside the
        // view.
        last = where;
        lastButtons = buttons;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState&) override {
        log.push_back("moved");
        last = where;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState&) override {
        log.push_back("up");
        last = where;
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const CButtonState&) override {
        wheel += distance;
        return true;
    }
    // Only the character 'k' is logged and consumed; other keys are left untouched.
    void onKeyboardEvent(KeyboardEvent& event) override {
        if (event.character == 'k') {
            log.push_back("key");
            event.consumed = true;
        }
    }
    void takeFocus() override { log.push_back("focus"); }
    void looseFocus() override { log.push_back("blur"); }

    std::vector<std::string> log;
    CPoint last;
    CButtonState lastButtons;
    float wheel{0};
};

// A frame owned by the test; close() releases it and its views.
struct FrameFixture : testing::Test {
    // The grey background lets probes tell bare frame area apart from drawn views.
    FrameFixture() { frame->setBackgroundColor(kGrey); }
    ~FrameFixture() override { frame->close(); }

    // Returns the view with its own type, so a test can keep configuring it. into selects a
    // container other than the frame.
    template <class View>
    View* add(View* view, CViewContainer* into = nullptr) {
        (into ? into : frame)->addView(view);
        return view;
    }

    CFrame* frame = new CFrame(CRect(0, 0, 100, 80), nullptr);
};

using Frame = FrameFixture;

TEST_F(Frame, DrawsBackgroundThenChildrenInOrderInsideTheirRectangles) {
    add(new PaintView(CRect(10, 10, 50, 50), [](CDrawContext* c, const CRect&) {
        c->setFillColor(kRed);
        c->drawRect(CRect(0, 0, 100, 100), kDrawFilled); // clipped to its own rectangle
    }));
    add(new PaintView(CRect(30, 30, 60, 60), [](CDrawContext* c, const CRect& r) {
        c->setFillColor(kGreen);
        c->drawRect(r, kDrawFilled);
    }));
    auto bitmap = frame->renderOffscreen();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->getSize(), CPoint(100, 80));
    // (55, 20) lies right of the first view and above the second, so it shows the background. At
    // (40, 40) both views overlap, and the later one, green, is drawn on top.
    EXPECT_EQ(Surface::pixelOf(*bitmap, 5, 5), kGrey);
    EXPECT_EQ(Surface::pixelOf(*bitmap, 15, 15), kRed);
    EXPECT_EQ(Surface::pixelOf(*bitmap, 55, 20), kGrey);
    EXPECT_EQ(Surface::pixelOf(*bitmap, 40, 40), kGreen);
}

TEST_F(Frame, ZoomScalesEveryProbeAndTheFrameSize) {
    auto* panel = add(new CViewContainer(CRect(20, 10, 80, 70)));
    panel->setTransparency(true);
    add(new PaintView(CRect(10, 10, 20, 20),
                      [](CDrawContext* c, const CRect& r) {
                          c->setFillColor(kRed);
                          c->drawRect(r, kDrawFilled);
                      }),
        panel);
    // Zoom 1.5 turns the 100 × 80 frame into 150 × 120. Zero and NaN are refused.
    ASSERT_TRUE(frame->setZoom(1.5));
    EXPECT_FALSE(frame->setZoom(0));
    EXPECT_FALSE(frame->setZoom(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(frame->getViewSize(), CRect(0, 0, 150, 120));
    auto bitmap = frame->renderOffscreen();
    EXPECT_EQ(bitmap->getSize(), CPoint(150, 120));
    // The red square spans 30..40 by 20..30 units in the frame: 45..60 by 30..45 pixels.
    for (const auto& [x, y, colour] : std::vector<std::tuple<int, int, CColor>>{
             {45, 30, kRed}, {59, 44, kRed}, {44, 40, kGrey}, {60, 40, kGrey}, {50, 29, kGrey}, {50, 45, kGrey}})
        EXPECT_EQ(Surface::pixelOf(*bitmap, x, y), colour) << x << ", " << y;

    // Device points map back to the same views.
    auto* target = panel->getView(0);
    // Hit testing takes device points. (50, 35) / 1.5 ≈ (33.3, 23.3) units, which is inside the
    // red view at 30..40 by 20..30. Without deep() the search stops at the panel.
    EXPECT_EQ(frame->getViewAt(CPoint(50, 35), GetViewOptions().deep()), target);
    EXPECT_EQ(frame->getViewAt(CPoint(50, 35)), panel);
    CPoint p(50, 35);
    target->frameToLocal(p);
    // The result is in the panel's coordinates: 50 / 1.5 − 20 ≈ 13.33, within the view's 10..20.
    // localToFrame then maps it back to 50.
    EXPECT_NEAR(p.x, 50 / 1.5 - 20, 1e-9);
    target->localToFrame(p);
    EXPECT_NEAR(p.x, 50, 1e-9);
}

// Sizes no window can have are refused before anything changes: an image surface and an X
// window side end at 32767 pixels, and a longer side once asked for gigabytes of back buffer.
TEST_F(Frame, SizesNoWindowCanHaveAreRefusedAndChangeNothing) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Each pair fails on one side: non-positive, NaN, infinite, or more than 32767.
    const std::pair<CCoord, CCoord> refusedSizes[] = {{0, 10},   {10, -1},    {nan, 10},  {10, nan},
                                                      {inf, 10}, {32768, 10}, {10, 1e12}, {-inf, -inf}};
    for (const auto& [w, h] : refusedSizes)
        EXPECT_FALSE(frame->setSize(w, h)) << w << " x " << h;
    // 100 x 80 units: 410 would make the frame 41000 pixels wide.
    for (const double zoom : {410.0, 1e6, 1e300})
        EXPECT_FALSE(frame->setZoom(zoom)) << zoom;
    // After every refusal, size and zoom still hold their first values.
    EXPECT_EQ(frame->getViewSize(), CRect(0, 0, 100, 80));
    EXPECT_EQ(frame->getZoom(), 1.0);

    // 32767 is the widest side accepted, and 1 is a valid height.
    EXPECT_TRUE(frame->setSize(32767, 1));
    EXPECT_EQ(frame->getViewSize(), CRect(0, 0, 32767, 1));
    EXPECT_TRUE(frame->setSize(100, 80));
    EXPECT_TRUE(frame->setZoom(300)); // 30000 x 24000
    EXPECT_TRUE(frame->setZoom(1));
    EXPECT_EQ(frame->getViewSize(), CRect(0, 0, 100, 80));
}

TEST_F(Frame, GetViewAtHonoursItsOptions) {
    auto* panel = add(new CViewContainer(CRect(0, 0, 100, 80)));
    auto* visible = add(new EventView(CRect(10, 10, 30, 30)), panel);
    // hidden covers the same rectangle as visible and was added later, so it wins only when
    // invisible views are included.
    auto* hidden = add(new EventView(CRect(10, 10, 30, 30)), panel);
    hidden->setVisible(false);
    auto* disabled = add(new EventView(CRect(50, 10, 70, 30)), panel);
    disabled->setMouseEnabled(false);
    const CPoint a(20, 20), b(60, 20), none(90, 70);
    EXPECT_EQ(frame->getViewAt(a, GetViewOptions().deep()), visible);
    EXPECT_EQ(frame->getViewAt(a, GetViewOptions().deep().includeInvisible()), hidden);
    EXPECT_EQ(frame->getViewAt(b, GetViewOptions().deep()), disabled);
    // mouseEnabled() skips the disabled view. Containers are left out unless
    // includeViewContainer() is given, so nothing is found.
    EXPECT_EQ(frame->getViewAt(b, GetViewOptions().deep().mouseEnabled()), nullptr);
    EXPECT_EQ(frame->getViewAt(none, GetViewOptions().deep()), nullptr);
    EXPECT_EQ(frame->getViewAt(none, GetViewOptions().deep().includeViewContainer()), panel);
}

TEST_F(Frame, APressIsCapturedUntilReleaseAndReachesOnlyTheTopmostHit) {
    auto* below = add(new EventView(CRect(0, 0, 50, 50)));
    auto* above = add(new EventView(CRect(20, 20, 40, 40)));
    // above covers 20..40 but takes the mouse only in 25..40, so the press at (22, 22) falls
    // through to below.
    above->setMouseableArea(CRect(25, 25, 40, 40));
    CPoint p(22, 22);
    frame->platformOnMouseDown(p, kLButton);
    EXPECT_EQ(below->log, std::vector<std::string>{"down"}); // outside above's mouseable area
    EXPECT_TRUE(above->log.empty());
    below->log.clear();
    p = CPoint(30, 30);
    frame->platformOnMouseDown(p, kLButton | kShift);
    // The Shift held with the press reaches the view as its modifier state.
    EXPECT_EQ(above->lastButtons.getModifierState(), kShift);
    p = CPoint(90, 70); // far outside: still captured
    frame->platformOnMouseMoved(p, kLButton);
    frame->platformOnMouseUp(p, kLButton);
    EXPECT_EQ(above->log, (std::vector<std::string>{"down", "moved", "up"}));
    EXPECT_EQ(above->last, CPoint(90, 70));
    EXPECT_TRUE(below->log.empty());
    p = CPoint(30, 30);
    EXPECT_EQ(frame->platformOnMouseMoved(p, 0), kMouseEventNotHandled); // nothing captured
}

TEST_F(Frame, WheelGoesToTheViewUnderThePointer) {
    auto* left = add(new EventView(CRect(0, 0, 50, 80)));
    auto* right = add(new EventView(CRect(50, 0, 100, 80)));
    EXPECT_TRUE(frame->platformOnMouseWheel(CPoint(60, 10), kMouseWheelAxisY, 2.f, 0));
    EXPECT_EQ(right->wheel, 2.f);
    EXPECT_EQ(left->wheel, 0.f);
}

TEST_F(Frame, KeysReachTheFocusViewAndTabCyclesThroughFocusableViews) {
    auto* a = add(new EventView(CRect(0, 0, 10, 10), true));
    add(new EventView(CRect(10, 0, 20, 10), false));
    auto* panel = add(new CViewContainer(CRect(0, 20, 100, 80)));
    auto* b = add(new EventView(CRect(0, 0, 10, 10), true), panel);
    auto* hidden = add(new EventView(CRect(20, 0, 30, 10), true), panel);
    hidden->setVisible(false);

    KeyboardEvent k{.character = 'k'};
    EXPECT_FALSE(frame->platformOnKeyboardEvent(k)); // no focus yet
    frame->setFocusView(a);
    KeyboardEvent k2{.character = 'k'};
    EXPECT_TRUE(frame->platformOnKeyboardEvent(k2));
    // setFocusView logs the focus before the key arrives.
    EXPECT_EQ(a->log, (std::vector<std::string>{"focus", "key"}));

    // Sends Tab, or Shift+Tab when shift is set, and returns the view that holds the focus
    // afterwards.
    const auto tab = [&](bool shift) {
        KeyboardEvent e{.virt = VirtualKey::Tab};
        if (shift)
            e.modifiers.add(ModifierKey::Shift);
        EXPECT_TRUE(frame->platformOnKeyboardEvent(e));
        return frame->getFocusView();
    };
    EXPECT_EQ(tab(false), b);
    EXPECT_EQ(tab(false), a); // wraps, skipping the hidden one
    EXPECT_EQ(tab(true), b);
    // The backward Tab took the focus from a, which logged the blur.
    EXPECT_EQ(a->log.back(), "blur");

    panel->removeView(b); // the focus leaves with the view
    EXPECT_EQ(frame->getFocusView(), nullptr);
}

TEST_F(Frame, AModalSessionTakesEveryEventUntilItEnds) {
    auto* under = add(new EventView(CRect(0, 0, 100, 80), true));
    frame->setFocusView(under);
    auto* page = new CViewContainer(CRect(0, 0, 100, 40));
    auto* onPage = add(new EventView(CRect(0, 0, 100, 40), true), page);
    page->remember(); // to look at it after its session
    const auto session = frame->beginModalViewSession(page);
    ASSERT_TRUE(session);
    EXPECT_EQ(frame->getModalView(), page);
    // Starting the session takes the focus away from the view below.
    EXPECT_EQ(frame->getFocusView(), nullptr);

    CPoint outside(50, 60);
    // under covers this point, yet while the session lasts, points outside the modal view hit
    // nothing.
    EXPECT_EQ(frame->platformOnMouseDown(outside, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(frame->getViewAt(outside, GetViewOptions().deep()), nullptr);
    CPoint inside(50, 20);
    frame->platformOnMouseDown(inside, kLButton);
    frame->platformOnMouseUp(inside, kLButton);
    EXPECT_EQ(onPage->log, (std::vector<std::string>{"down", "up"}));
    frame->setFocusView(under); // refused: outside the modal view
    EXPECT_EQ(frame->getFocusView(), nullptr);
    KeyboardEvent key{.character = 'k'};
    EXPECT_FALSE(frame->platformOnKeyboardEvent(key)); // to the page itself, never below it
    // under was blurred when the session began and got none of the later events.
    EXPECT_EQ(under->log, (std::vector<std::string>{"focus", "blur"}));

    // A session ends only once; a second end with the same token is refused.
    EXPECT_TRUE(frame->endModalViewSession(*session));
    EXPECT_FALSE(frame->endModalViewSession(*session));
    // Afterwards only the test's own remember() holds the page, and it is no longer attached.
    EXPECT_EQ(page->getNbReference(), 1);
    EXPECT_FALSE(page->isAttached());
    page->forget();
    // With the session over, presses reach under again.
    frame->platformOnMouseDown(outside, kLButton);
    EXPECT_EQ(under->log.back(), "down");
}

// Work is accepted only while an event is being handled, and it runs once the handler has
// returned. Outside an event the call returns false and the work never runs.
TEST_F(Frame, WorkDeferredToAfterTheEventRunsOnceItEnds) {
    std::vector<std::string> order;
    struct Deferring : CView {
        Deferring(CFrame* f, std::vector<std::string>& o) : CView(CRect(0, 0, 100, 80)), frame(f), order(o) {}
        CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override {
            EXPECT_TRUE(frame->doAfterEventProcessing([this] { order.push_back("after"); }));
            order.push_back("during");
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        CFrame* frame;
        std::vector<std::string>& order;
    };
    add(new Deferring(frame, order));
    EXPECT_FALSE(frame->doAfterEventProcessing([&] { order.push_back("never"); }));
    CPoint p(10, 10);
    frame->platformOnMouseDown(p, kLButton);
    EXPECT_EQ(order, (std::vector<std::string>{"during", "after"}));
}

struct ButtonCase {
    const char* name;
    CTextButton::Style style;
    std::vector<CPoint> path; // press at the first point, move through the rest, release at the last
    // reported lists the values the listener gets, in order; finalValue is the button's value
    // after the release.
    std::vector<float> reported;
    float finalValue;
};

class TextButtonClicks : public FrameFixture, public testing::WithParamInterface<ButtonCase> {};

TEST_P(TextButtonClicks, ReportValuesAsItsStyleDemands) {
    const ButtonCase& c = GetParam();
    RecordingListener listener;
    auto* button = add(new CTextButton(CRect(10, 10, 50, 30), &listener, 7, "B", c.style));
    CPoint p = c.path.front();
    frame->platformOnMouseDown(p, kLButton);
    for (size_t i = 1; i < c.path.size(); ++i) {
        p = c.path[i];
        frame->platformOnMouseMoved(p, kLButton);
    }
    frame->platformOnMouseUp(p, 0);
    EXPECT_EQ(listener.values, c.reported);
    EXPECT_EQ(button->getValue(), c.finalValue);
    // Whatever the path, the button begins and ends exactly one edit and is no longer editing at
    // the end.
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_FALSE(button->isEditing());
}

// An on/off button released outside reports nothing and stays off, while coming back inside before
// the release toggles it on. A kick button reports 1 and then 0 on every path.
INSTANTIATE_TEST_SUITE_P(
    Styles, TextButtonClicks,
    testing::Values(ButtonCase{"OnOffClick", CTextButton::kOnOffStyle, {{20, 20}}, {1.f}, 1.f},
                    ButtonCase{"OnOffDraggedOut", CTextButton::kOnOffStyle, {{20, 20}, {80, 20}}, {}, 0.f},
                    ButtonCase{
                        "OnOffOutAndBackIn", CTextButton::kOnOffStyle, {{20, 20}, {80, 20}, {30, 20}}, {1.f}, 1.f},
                    ButtonCase{"KickClick", CTextButton::kKickStyle, {{20, 20}}, {1.f, 0.f}, 0.f},
                    ButtonCase{"KickDraggedOut", CTextButton::kKickStyle, {{20, 20}, {80, 20}}, {1.f, 0.f}, 0.f}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Frame, ReturnOnAFocusedButtonTogglesOrPressesAndReleases) {
    RecordingListener listener;
    auto* toggle = add(new CTextButton(CRect(0, 0, 40, 20), &listener, 1, "T", CTextButton::kOnOffStyle));
    frame->setFocusView(toggle);
    KeyboardEvent down{.type = EventType::KeyDown, .virt = VirtualKey::Return};
    EXPECT_TRUE(frame->platformOnKeyboardEvent(down));
    // Return toggles the focused on/off button on.
    EXPECT_EQ(toggle->getValue(), 1.f);
    KeyboardEvent shifted{.type = EventType::KeyDown, .virt = VirtualKey::Return};
    shifted.modifiers.add(ModifierKey::Shift);
    // With Shift held, the same key is not handled.
    EXPECT_FALSE(frame->platformOnKeyboardEvent(shifted));

    auto* kick = add(new CTextButton(CRect(40, 0, 80, 20), &listener, 2, "K", CTextButton::kKickStyle));
    frame->setFocusView(kick);
    listener.values.clear();
    KeyboardEvent press{.type = EventType::KeyDown, .virt = VirtualKey::Return};
    KeyboardEvent release{.type = EventType::KeyUp, .virt = VirtualKey::Return};
    frame->platformOnKeyboardEvent(press);
    // A kick button pressed by Return stays in its edit until the key is released, which reports 1
    // and then 0.
    EXPECT_TRUE(kick->isEditing());
    frame->platformOnKeyboardEvent(release);
    EXPECT_EQ(listener.values, (std::vector<float>{1.f, 0.f}));
    EXPECT_FALSE(kick->isEditing());
}

TEST_F(Frame, EditsReachTheEditorAndEndWhenTheControlLeaves) {
    struct Editor : VSTGUIEditorInterface {
        void beginEdit(int32_t tag) override { log.push_back("begin " + std::to_string(tag)); }
        void endEdit(int32_t tag) override { log.push_back("end " + std::to_string(tag)); }
        std::vector<std::string> log;
    } editor;
    // This frame has its own editor, which the fixture's frame lacks. It is closed here instead of
    // by the fixture.
    CFrame* own = new CFrame(CRect(0, 0, 50, 50), &editor);
    // The button has no listener; its edits reach the editor given to its frame.
    auto* button = new CTextButton(CRect(0, 0, 50, 50), nullptr, 42);
    own->addView(button);
    CPoint p(10, 10);
    own->platformOnMouseDown(p, kLButton);
    EXPECT_EQ(editor.log, std::vector<std::string>{"begin 42"});
    // Closing mid-press ends the button's edit, so beginEdit and endEdit stay paired.
    own->close(); // mid-gesture
    EXPECT_EQ(editor.log, (std::vector<std::string>{"begin 42", "end 42"}));
}

} // namespace
