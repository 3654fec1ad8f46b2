// The scale and chord selector buttons: geometry, presses, secondary actions, keys, drawing.

#include "plugin/editor/scale_button.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor_style.h"
#include "plugin/param_ids.h"

#include "sdk/vstgui/cairo_graphics.h"

#include "control_events.h"
#include "offscreen_drawing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;
using namespace qvl::plugin::testing;

// The chord name button is tagged with the chordEnabled parameter id rather than a ControlTag, so
// the tests for it use this converted id.
constexpr int32_t kChordName = static_cast<int32_t>(qvl::plugin::ParamId::chordEnabled);
// Every button here is built on this rectangle, and the expectations below follow from it: its
// centre is (70, 30), and the 6-unit reach grows it to (20, 14, 120, 46).
const CRect kRect(20, 20, 120, 40);

// Installs the editor font once for the suite, because the measuring and drawing tests depend on
// its glyph widths; if it fails, the suite's setup fails.
class ScaleButtonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(installEditorFont(QVL_SHARE_FONT_DIR)); }
};

// Counts how many times the middle-click and right-click actions ran, so secondary presses can be
// checked apart from parameter edits.
struct Actions {
    int middle = 0;
    int right = 0;
};

// The middle action always counts, but the right action is set only when withRightClick holds and
// otherwise stays an empty std::function, which the RightWithoutAction case relies on. Both
// lambdas capture actions by reference, so actions must outlive the button. The raw pointer is
// handed either to FramedControl or to owned.
ScaleButton* makeButton(ControlEvents& events, Actions& actions, int32_t tag, const char* title, bool withRightClick) {
    std::function<void()> right;
    if (withRightClick)
        right = [&actions] { ++actions.right; };
    return new ScaleButton(
        kRect, &events, tag, title, [&actions] { ++actions.middle; }, right);
}

TEST_F(ScaleButtonTest, ReachesSixUnitsAboveAndBelowAndNamesCarryTheirTitleAsTooltip) {
    struct Case {
        int32_t tag;
        const char* title;
        const char* tooltip;
    };
    // The two name tags show their title as tooltip, while the previous and next tags show none.
    for (const Case c :
         {Case{ControlTag::scaleName, "MAJOR", "MAJOR"}, Case{kChordName, "Major", "Major"},
          Case{ControlTag::scalePrevious, "\xE3\x80\x88", ""}, Case{ControlTag::chordNext, "\xE3\x80\x89", ""}}) {
        ControlEvents events;
        Actions actions;
        auto button = owned(makeButton(events, actions, c.tag, c.title, false));
        // The top of 20 minus 6 gives 14 and the bottom of 40 plus 6 gives 46; the mouseable area
        // grows the same way, so presses in that band reach the button.
        EXPECT_EQ(button->getViewSize(), CRect(20, 14, 120, 46));
        EXPECT_EQ(button->getMouseableArea(), CRect(20, 14, 120, 46));
        EXPECT_EQ(button->getTooltipText(), c.tooltip) << c.tag;
        EXPECT_TRUE(button->wantsFocus());
        EXPECT_EQ(button->getStyle(), CTextButton::kKickStyle);
    }
}

TEST_F(ScaleButtonTest, AClickReportsThePressAndTheReleaseInsideOneEdit) {
    ControlEvents events;
    Actions actions;
    auto* button = makeButton(events, actions, ControlTag::scaleNext, "\xE3\x80\x89", false);
    FramedControl framed(events, button);
    // y = 15 is above kRect's top of 20, so the press is handled only if the enlarged area is
    // used.
    CPoint where(70, 15); // in the reach above the given rectangle
    ASSERT_EQ(framed.frame->platformOnMouseDown(where, CButtonState(kLButton)), kMouseEventHandled);
    // In kick style the value stays at 1 only while the button is held.
    EXPECT_EQ(button->getValue(), 1);
    framed.frame->platformOnMouseUp(where, CButtonState(kLButton));
    // A kick press sends two changes, 1 on down and 0 on up, and both sit inside one begin/end
    // pair, so a host sees a single edit.
    EXPECT_EQ(events.sequence, (std::vector<std::string>{"begin 1202", "change", "change", "end 1202"}));
    EXPECT_EQ(events.values, (std::vector<float>{1, 0}));
}

TEST_F(ScaleButtonTest, TheChordNameInTheOnOffStyleToggles) {
    ControlEvents events;
    Actions actions;
    auto* button = makeButton(events, actions, kChordName, "Major", true);
    // In on-off style each click flips the value once, so the loop expects 1, then 0, each with a
    // single change.
    button->setStyle(CTextButton::kOnOffStyle);
    FramedControl framed(events, button);
    for (const float expected : {1.f, 0.f}) {
        // Clearing before each round keeps one click's events apart from the other's.
        events.clear();
        CPoint where(70, 30);
        framed.frame->platformOnMouseDown(where, CButtonState(kLButton));
        framed.frame->platformOnMouseUp(where, CButtonState(kLButton));
        EXPECT_EQ(events.sequence, (std::vector<std::string>{"begin 20", "change", "end 20"}));
        EXPECT_EQ(button->getValue(), expected);
    }
}

struct SecondaryCase {
    const char* name;
    int32_t buttons;
    bool withRightClick;
    CMouseEventResult result;
    int middle;
    int right;
};

class ScaleButtonSecondary : public ScaleButtonTest, public ::testing::WithParamInterface<SecondaryCase> {};

TEST_P(ScaleButtonSecondary, CallsItsActionWithoutAnEdit) {
    const SecondaryCase& c = GetParam();
    ControlEvents events;
    Actions actions;
    auto* button = makeButton(events, actions, ControlTag::scaleName, "MAJOR", c.withRightClick);
    FramedControl framed(events, button);
    CPoint where(70, 30);
    // onMouseDown is called directly rather than through the frame, so only the button's own
    // handling of the non-left buttons is checked.
    EXPECT_EQ(button->onMouseDown(where, CButtonState(c.buttons)), c.result);
    EXPECT_EQ(actions.middle, c.middle);
    EXPECT_EQ(actions.right, c.right);
    // Whatever the result, the value stays 0 and no begin, change or end event is sent.
    EXPECT_EQ(button->getValue(), 0);
    EXPECT_TRUE(events.sequence.empty());
}

// A middle press runs the middle action even with Shift and without a right action. A right press
// runs its action only when one was given. Pressing middle and right together runs neither and is
// left unhandled.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ScaleButtonSecondary,
    ::testing::Values(SecondaryCase{"Middle", kMButton, true, kMouseDownEventHandledButDontNeedMovedOrUpEvents, 1, 0},
                      SecondaryCase{"MiddleWithShift", kMButton | kShift, false,
                                    kMouseDownEventHandledButDontNeedMovedOrUpEvents, 1, 0},
                      SecondaryCase{"Right", kRButton, true, kMouseDownEventHandledButDontNeedMovedOrUpEvents, 0, 1},
                      SecondaryCase{"RightWithoutAction", kRButton, false, kMouseEventNotHandled, 0, 0},
                      SecondaryCase{"MiddleAndRight", kMButton | kRButton, true, kMouseEventNotHandled, 0, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScaleButtonTest, SpaceAndReturnPressWhileHeldAndKeepTheirKey) {
    for (const VirtualKey virt : {VirtualKey::Space, VirtualKey::Return}) {
        ControlEvents events;
        Actions actions;
        auto* button = makeButton(events, actions, ControlTag::chordPrevious, "\xE3\x80\x88", false);
        FramedControl framed(events, button);
        // The button must hold focus for the frame to pass key events to it.
        framed.frame->setFocusView(button);
        KeyboardEvent down = keyDown(virt);
        EXPECT_TRUE(framed.frame->platformOnKeyboardEvent(down));
        // Handling the key leaves the event's virtual key as it was.
        EXPECT_EQ(down.virt, virt);
        EXPECT_EQ(button->getValue(), 1);
        KeyboardEvent up = keyUp(virt);
        framed.frame->platformOnKeyboardEvent(up);
        // A key press and release gives the same begin, change, change, end sequence as a mouse
        // click.
        EXPECT_EQ(events.sequence, (std::vector<std::string>{"begin 1203", "change", "change", "end 1203"}));
        KeyboardEvent other = keyDown(VirtualKey::Left);
        // Keys other than Space and Return are not handled.
        EXPECT_FALSE(framed.frame->platformOnKeyboardEvent(other));
    }
}

// A context on a scratch surface, for measuring text.
struct Measure {
    // The 8 by 8 bitmap is only a target for the context; nothing is drawn on it, and the context
    // only measures strings in the button font at scale 1.
    Measure()
        : bitmap(makeOwned<CBitmap>(8, 8)),
          context(Cairo::createDrawContext(Cairo::surfaceOf(*bitmap), 1, CPoint(8, 8))),
          font(makeEditorFont(kButtonFontSize)) {
        context->setFont(font.get());
    }
    SharedPointer<CBitmap> bitmap;
    std::unique_ptr<CDrawContext> context;
    SharedPointer<CFontDesc> font;
};

TEST_F(ScaleButtonTest, LongNamesAreShortenedWithAnEllipsisThatFits) {
    Measure m;
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string name = "MINOR NATURAL (AEOLIAN)";
    const CCoord full = m.context->getStringWidth(name);
    // When the full width is available, the name comes back unchanged.
    EXPECT_EQ(shortenToFit(*m.context, name, full), name);

    // At half the width, the result must be a prefix of the name plus the ellipsis, no wider than
    // the limit, and the longest such prefix; the check with one more byte below must overflow.
    const std::string shortened = shortenToFit(*m.context, name, full / 2);
    ASSERT_GT(shortened.size(), ellipsis.size());
    EXPECT_EQ(shortened.substr(shortened.size() - ellipsis.size()), ellipsis);
    // rfind starting at position 0 returns 0 only when the kept part is a prefix of the name.
    EXPECT_EQ(name.rfind(shortened.substr(0, shortened.size() - ellipsis.size()), 0), 0u);
    EXPECT_LE(m.context->getStringWidth(shortened), full / 2);
    // One character more would not have fitted.
    const std::string longer = name.substr(0, shortened.size() - ellipsis.size() + 1) + ellipsis;
    EXPECT_GT(m.context->getStringWidth(longer), full / 2);

    const std::string wide = "W";
    // When not even one character fits beside the ellipsis, the ellipsis alone is returned, and
    // the same happens at width 0.
    EXPECT_EQ(shortenToFit(*m.context, wide, m.context->getStringWidth(wide) - 1), ellipsis);
    EXPECT_EQ(shortenToFit(*m.context, wide, 0), ellipsis);
    // Multi-byte characters go as a whole, at every width.
    const std::string accented = "\xC3\x89T\xC3\x89 \xC3\x89T\xC3\x89";
    for (CCoord avail = 0; avail < m.context->getStringWidth(accented); avail += 1) {
        const std::string cut = shortenToFit(*m.context, accented, avail);
        // Every width in the loop is below the full width, so cut always ends with the ellipsis
        // and kept is the byte length of the kept prefix.
        const size_t kept = cut.size() - ellipsis.size();
        EXPECT_EQ(accented.rfind(cut.substr(0, kept), 0), 0u) << avail;
        // In UTF-8, a byte whose top two bits are 10 continues a character; the first byte dropped
        // must never be one of these, so no character is split.
        EXPECT_NE(static_cast<unsigned char>(accented[kept]) & 0xC0, 0x80) << avail;
    }
}

struct DrawCase {
    int32_t tag;
    const char* title;
    double scale;
};

class ScaleButtonDrawing : public ScaleButtonTest, public ::testing::WithParamInterface<DrawCase> {};

// Arrows are centred on the button; names are centred and never reach past 2 units from its sides.
TEST_P(ScaleButtonDrawing, TheTitleIsCentredAndFits) {
    const DrawCase& c = GetParam();
    ControlEvents events;
    Actions actions;
    auto button = owned(makeButton(events, actions, c.tag, c.title, false));
    button->remember();
    const auto ink = drawAlone(button.get(), CRect(0, 0, 140, 60), c.scale).ink();
    ASSERT_TRUE(ink);
    // The centre of the ink's bounding box must match kRect's centre (70, 30), within 1.5 units
    // across and 2 units down.
    EXPECT_NEAR((ink->left + ink->right) / 2, kRect.getCenter().x, 1.5);
    EXPECT_NEAR((ink->top + ink->bottom) / 2, kRect.getCenter().y, 2);
    // The ink may overshoot the 2-unit margin by one device pixel, which is 1/scale units, so at
    // scale 1 it may start at x = 21.
    EXPECT_GE(ink->left, kRect.left + 2 - 1 / c.scale);
    EXPECT_LE(ink->right, kRect.right - 2 + 1 / c.scale);
}

// An arrow points: its outermost column of ink is short, where a box's would be its full height.
TEST_F(ScaleButtonTest, ArrowsAreDrawnAsArrows) {
    for (const double scale : {1.0, 1.5}) {
        for (const bool previous : {true, false}) {
            ControlEvents events;
            Actions actions;
            auto button =
                owned(makeButton(events, actions, previous ? ControlTag::scalePrevious : ControlTag::scaleNext,
                                 previous ? "\xE3\x80\x88" : "\xE3\x80\x89", false));
            button->remember();
            const Drawing drawing = drawAlone(button.get(), CRect(0, 0, 140, 60), scale);
            const auto ink = drawing.ink();
            ASSERT_TRUE(ink);
            ASSERT_GT(ink->bottom - ink->top, 6);
            // The sample column sits half a device pixel inside the outermost ink column: the left
            // edge for the previous arrow, the right edge for the next one.
            const double x = previous ? ink->left + 0.5 / scale : ink->right - 0.5 / scale;
            double inked = 0;
            // The loop steps one device pixel at a time and adds 1/scale units for each inked
            // pixel, so inked is a length in units that can be compared with the ink height.
            for (double y = ink->top; y < ink->bottom; y += 1 / scale) {
                inked += drawing.at(x, y).alpha > 0 ? 1 / scale : 0;
            }
            // An arrow's tip covers less than a third of the height, while a filled box's edge
            // column would cover all of it.
            EXPECT_LT(inked, (ink->bottom - ink->top) / 3) << scale;
        }
    }
}

// The cases cover each previous and next tag, short and overlong names for both name tags, and
// scales of 1, 1.25, 1.5 and 2; the overlong names must be shortened to stay inside the 2-unit
// margin.
INSTANTIATE_TEST_SUITE_P(
    Titles, ScaleButtonDrawing,
    ::testing::Values(DrawCase{ControlTag::scalePrevious, "\xE3\x80\x88", 1},
                      DrawCase{ControlTag::scaleNext, "\xE3\x80\x89", 1.5},
                      DrawCase{ControlTag::chordNext, "\xE3\x80\x89", 1}, DrawCase{ControlTag::scaleName, "MAJOR", 1},
                      DrawCase{ControlTag::scaleName, "MINOR NATURAL (AEOLIAN) AND MUCH MORE", 1},
                      DrawCase{kChordName, "MINOR NATURAL (AEOLIAN) AND MUCH MORE", 1.5},
                      DrawCase{ControlTag::chordPrevious, "\xE3\x80\x88", 1.25},
                      DrawCase{ControlTag::scaleName, "MINOR NATURAL (AEOLIAN) AND MUCH MORE", 1.25},
                      DrawCase{ControlTag::chordNext, "\xE3\x80\x89", 2},
                      DrawCase{kChordName, "MINOR NATURAL (AEOLIAN) AND MUCH MORE", 2}));

// The refresh marks an applied scale or a chord in use by the accent text colour.
TEST_F(ScaleButtonTest, ANameIsDrawnInItsTextColour) {
    for (const double scale : {1.0, 1.5}) {
        for (const CColor colour : {kTextColour, kAccentColour}) {
            ControlEvents events;
            Actions actions;
            auto button = owned(makeButton(events, actions, ControlTag::scaleName, "MAJOR", false));
            // The title must be drawn in the colour set here.
            button->setTextColor(colour);
            button->remember();
            const Drawing drawing = drawAlone(button.get(), CRect(0, 0, 140, 60), scale);
            bool found = false;
            // Stepping half a device pixel over kRect looks for at least one pixel exactly equal
            // to the colour, which only a fully covered glyph pixel gives; antialiased edge pixels
            // would not match.
            for (double y = kRect.top; y < kRect.bottom && !found; y += 0.5 / scale) {
                for (double x = kRect.left; x < kRect.right && !found; x += 0.5 / scale) {
                    found = drawing.at(x, y) == colour;
                }
            }
            EXPECT_TRUE(found) << scale;
        }
    }
}

} // namespace
