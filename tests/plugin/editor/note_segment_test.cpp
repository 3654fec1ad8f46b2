// The tuner wheel's ring and its twelve sectors: hit tests, routing among overlapping
// buttons, clicks, keys, the segment states and the LED colours they draw.

#include "plugin/editor/note_segment.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/shaped_controls.h"
#include "plugin/editor/text_helpers.h"
#include "plugin/editor/wheel_geometry.h"
#include "plugin/editor/wheel_surface.h"
#include "plugin/param_ids.h"

#include "sdk/vstgui/ctextbutton.h"

#include "offscreen_drawing.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;
using namespace qvl::plugin::testing;
using namespace std::chrono_literals;

// Used to turn clock degrees into radians, and for the sector half-angle π/12 (15°).
constexpr double kPi = std::numbers::pi;

// Keeps the tags of value changes and of ended edits in two separate lists, so a check can see
// which tag an edit ended on after the segment's tag has changed.
struct Listener : IControlListener {
    std::vector<int32_t> changedTags;
    std::vector<int32_t> endedTags;
    void valueChanged(CControl* control) override { changedTags.push_back(control->getTag()); }
    void controlEndEdit(CControl* control) override { endedTags.push_back(control->getTag()); }
};

// The point at radius r and the given degrees clockwise from the top.
CPoint atClock(double r, double degrees) { return wheelPoint(r, degrees * kPi / 180 - kPi / 2); }

struct SectorCase {
    const char* name;
    CPoint where;
    // The index of the one segment that must own the point; -1 means that no segment may own it.
    int sector; // -1: none
};

class SectorHitTest : public ::testing::TestWithParam<SectorCase> {};

// For each point, all twelve segments are asked, and both NoteSegment::hitTest and isInPitchSector
// must give the same answer. The cases put the centre at (132, 164), with the inner edge at radius
// 40 (y = 124) and the outer edge at 112 (y = 52), both inclusive. Sector 0 spans ±15° from the
// top, and the 15° boundary belongs to sector 1.
TEST_P(SectorHitTest, ExactlyOneSegmentOrNoneOwnsThePoint) {
    const SectorCase& c = GetParam();
    for (int i = 0; i < 12; ++i) {
        auto segment = owned(new NoteSegment(nullptr, i, {}));
        EXPECT_EQ(segment->hitTest(c.where), i == c.sector) << "segment " << i;
        EXPECT_EQ(isInPitchSector(i, c.where.x, c.where.y), i == c.sector) << "segment " << i;
    }
}

// The cases at (132, 276) and (92, 164) lie on the outer and inner edges, straight below and
// straight left of the centre.
INSTANTIATE_TEST_SUITE_P(
    Points, SectorHitTest,
    ::testing::Values(SectorCase{"InnerEdge", CPoint(132, 124), 0}, SectorCase{"InsideTheHole", CPoint(132, 124.1), -1},
                      SectorCase{"OuterEdge", CPoint(132, 52), 0}, SectorCase{"BeyondTheRing", CPoint(132, 51.9), -1},
                      SectorCase{"Centre", CPoint(132, 164), -1}, SectorCase{"RectangleCorner", CPoint(17, 49), -1},
                      SectorCase{"BoundaryBelongsClockwise", atClock(80, 15), 1},
                      SectorCase{"JustBeforeTheBoundary", atClock(80, 14.9), 0},
                      SectorCase{"LeftOfTop", atClock(80, -10), 0}, SectorCase{"Right", atClock(80, 90), 3},
                      SectorCase{"Bottom", CPoint(132, 276), 6}, SectorCase{"Left", CPoint(92, 164), 9},
                      SectorCase{"LastSector", atClock(80, 335), 11}),
    [](const auto& test) { return std::string(test.param.name); });

// Sector 0's outline is as wide as its outer corners, 112·sin 15° ≈ 29.0 either side of x = 132.
// Its top is at 164 − 112 = 52, and its bottom is at the inner corners, 164 − 40·cos 15° ≈ 125.4.
TEST(WheelGeometry, TheTopSectorsOutlineAndItsFocusBand) {
    CGraphicsPath outline;
    buildSectorPath(outline, 0, 0);
    const CRect box = outline.getBoundingBox();
    const double halfWidth = 112 * std::sin(kPi / 12);
    EXPECT_NEAR(box.left, 132 - halfWidth, 1e-9);
    EXPECT_NEAR(box.right, 132 + halfWidth, 1e-9);
    EXPECT_NEAR(box.top, 52, 1e-9);
    EXPECT_NEAR(box.bottom, 164 - 40 * std::cos(kPi / 12), 1e-9);
    // The band reaches 2 beyond the outline at the outer edge and 2 inside the hole.
    auto segment = owned(new NoteSegment(nullptr, 0, {}));
    CGraphicsPath focus;
    ASSERT_TRUE(segment->getFocusPath(focus));
    const CRect band = focus.getBoundingBox();
    // The focus band's top is 2 above the outer edge at 52. Its left and bottom must lie beyond
    // the outline's, the bottom reaching into the hole.
    EXPECT_NEAR(band.top, 50, 1e-9);
    EXPECT_LT(band.left, box.left - 2);
    EXPECT_GT(band.bottom, box.bottom);
}

// The wheel as the editor stacks it, with a round button whose rectangle overlaps the
// segments' shared one.
class Wheel : public ::testing::Test {
protected:
    // The order of addView matters: the surface goes in first, then the round button, then the
    // twelve segments in index order. The segments' shared rectangle therefore sits above the
    // button, and the focus moves in index order. Each segment's secondary action records its own
    // index.
    void SetUp() override {
        frame->addView(panel);
        panel->addView(new WheelSurface());
        panel->addView(round);
        for (int i = 0; i < 12; ++i) {
            segments[i] = new NoteSegment(&listener, i, [this, i] { actions.push_back(i); });
            panel->addView(segments[i]);
        }
    }
    // Closing the frame takes down the panel and every view added in SetUp.
    void TearDown() override { frame->close(); }

    // Press and release at one point through the frame, so that ShapedControls picks the target as
    // it would for real input.
    void click(CPoint where, CButton button = kLButton) {
        frame->platformOnMouseDown(where, CButtonState(button));
        frame->platformOnMouseUp(where, CButtonState(button));
    }
    // The event goes to the frame, which passes it to the focused view; tests set that view with
    // setFocusView first.
    void key(VirtualKey virt, EventType type = EventType::KeyDown, bool shift = false) {
        KeyboardEvent event;
        event.type = type;
        event.virt = virt;
        if (shift)
            event.modifiers.add(ModifierKey::Shift);
        frame->platformOnKeyboardEvent(event);
    }
    // setState takes its arguments in the order percussion, learned, learnedDisabled, recorded,
    // preview, blink. Each segment is switched to the given mode as learned and enabled, with no
    // recorded example (-1), no preview and no blink.
    void setPercussion(bool on) {
        for (NoteSegment* segment : segments) {
            segment->setState(on, true, false, -1, false, false);
        }
    }

    Listener listener;
    std::vector<int> actions;
    CFrame* frame = new CFrame(CRect(0, 0, 540, 328), nullptr);
    ShapedControls* panel = new ShapedControls(CRect(0, 0, 540, 328));
    // Disc of radius 16 around (236, 50): its view reaches into the segments' rectangle.
    LightButton* round = new LightButton(CRect(216, 30, 256, 70), &listener, 7, "MORE", {});
    // Indexed by sector, with 0 at the top going clockwise; the panel holds these views, and this
    // array only points at them.
    std::array<NoteSegment*, 12> segments{};
};

// (244, 62) lies √208 ≈ 14.4 from the disc's centre and reaches the round button. (222, 64) lies
// about 19.8 from that centre and about 134.5 from the wheel's centre, so nothing holds it.
// atClock(40.5, 200) lies just outside the hole, in sector 7 (195°..225°).
TEST_F(Wheel, ClicksReachTheViewWhoseShapeHoldsThePoint) {
    struct Case {
        CPoint where;
        int target; // segment index, 12 for the round button, -1 for nothing
    };
    for (const Case c : {Case{atClock(76, 0), 0}, Case{atClock(76, 30), 1}, Case{atClock(40.5, 200), 7},
                         Case{CPoint(236, 50), 12}, Case{CPoint(244, 62), 12}, Case{CPoint(222, 64), -1},
                         Case{CPoint(132, 164), -1}, Case{CPoint(17, 279), -1}}) {
        CView* expected = c.target == 12  ? static_cast<CView*>(round)
                          : c.target >= 0 ? static_cast<CView*>(segments[c.target])
                                          : nullptr;
        EXPECT_EQ(panel->getViewAt(c.where), expected) << c.where.x << ", " << c.where.y;
    }
    // Views of other kinds keep the base's answer, even on top of a round button's disc.
    auto* plain = new CTextButton(CRect(236, 30, 262, 50));
    panel->addView(plain);
    EXPECT_EQ(panel->getViewAt(CPoint(240, 45)), plain);

    // The click in the hole reaches nothing, so the listener sees exactly two changes: segment 1
    // and then the round button's tag, 7.
    click(atClock(76, 30));
    click(CPoint(132, 164));
    click(CPoint(236, 50));
    EXPECT_EQ(segments[1]->getValue(), 1);
    EXPECT_EQ(round->getValue(), 1);
    EXPECT_EQ(listener.changedTags, (std::vector<int32_t>{ControlTag::pitchClassBase + 1, 7}));
    for (const NoteSegment* segment : segments) {
        EXPECT_EQ(segment->getValue(), segment->getIndex() == 1 ? 1 : 0);
    }
}

// A press in sector 2 followed by a move into sector 3 drops the pressed look. Releasing there
// changes neither segment: sector 2 toggles only on a release inside its own shape, and sector 3
// never saw the press.
TEST_F(Wheel, ReleasingInTheNextSectorLeavesTheValue) {
    CPoint press = atClock(76, 60);
    CPoint neighbour = atClock(76, 90);
    frame->platformOnMouseDown(press, CButtonState(kLButton));
    frame->platformOnMouseMoved(neighbour, CButtonState(kLButton));
    EXPECT_FALSE(segments[2]->isPressed());
    frame->platformOnMouseUp(neighbour, CButtonState(kLButton));
    EXPECT_EQ(segments[2]->getValue(), 0);
    EXPECT_EQ(segments[3]->getValue(), 0);
}

// A middle click in sector 4 runs its action without toggling it. In percussion mode only a plain
// Backspace key-down adds to the list: the key-up and Shift+Backspace add nothing, so the list
// goes from {4} to {4, 5}. Backspace never changes the value either.
TEST_F(Wheel, MiddleClickAndBackspaceRunTheSecondaryAction) {
    click(atClock(76, 120), kMButton);
    EXPECT_EQ(actions, std::vector<int>{4});
    EXPECT_EQ(segments[4]->getValue(), 0);

    // In pitch mode Backspace is just another key for the base button.
    frame->setFocusView(segments[5]);
    key(VirtualKey::Back);
    EXPECT_EQ(actions, std::vector<int>{4});

    setPercussion(true);
    key(VirtualKey::Back);
    key(VirtualKey::Back, EventType::KeyUp);
    key(VirtualKey::Back, EventType::KeyDown, true);
    EXPECT_EQ(actions, (std::vector<int>{4, 5}));
    frame->setFocusView(segments[0]);
    key(VirtualKey::Back);
    EXPECT_EQ(actions, (std::vector<int>{4, 5, 0}));
    EXPECT_EQ(segments[5]->getValue(), 0);
}

// Moving the focus on from segment 2 lands on segment 3, because the segments were added in index
// order. Space then toggles segment 3 and shows the accent while the key is held.
TEST_F(Wheel, FocusMovesAlongTheSegmentsAndSpaceTogglesTheFocusedOne) {
    frame->setFocusView(segments[2]);
    ASSERT_TRUE(frame->advanceNextFocusView(segments[2]));
    EXPECT_EQ(frame->getFocusView(), segments[3]);
    key(VirtualKey::Space);
    EXPECT_TRUE(segments[3]->isKeyPressed());
    EXPECT_EQ(segments[3]->getValue(), 1);
    EXPECT_TRUE(segments[3]->look(NoteSegment::Clock::now()).accent);
    key(VirtualKey::Space, EventType::KeyUp);
    EXPECT_FALSE(segments[3]->isKeyPressed());
    EXPECT_EQ(listener.changedTags, std::vector<int32_t>{ControlTag::pitchClassBase + 3});
    EXPECT_EQ(segments[2]->getValue(), 0);
}

// A mouse press in sector 7 (210°) starts an edit. A refresh into the other mode cancels that
// edit, reports controlEndEdit under the pitch tag it began with, and switches the tag to the pad
// tag. The later release therefore toggles nothing.
TEST_F(Wheel, SwitchingTheModeCancelsAPressAndEndsItsEditOnTheOldTag) {
    CPoint press = atClock(76, 210);
    frame->platformOnMouseDown(press, CButtonState(kLButton));
    ASSERT_TRUE(segments[7]->isEditing());
    // A refresh in the same mode keeps the press.
    setPercussion(false);
    EXPECT_TRUE(segments[7]->isEditing());
    setPercussion(true);
    EXPECT_FALSE(segments[7]->isEditing());
    EXPECT_FALSE(segments[7]->isPressed());
    EXPECT_EQ(listener.endedTags, std::vector<int32_t>{ControlTag::pitchClassBase + 7});
    frame->platformOnMouseUp(press, CButtonState(kLButton));
    EXPECT_EQ(segments[7]->getValue(), 0);
    EXPECT_EQ(segments[7]->getTag(), ControlTag::percussionPadBase + 7);
}

struct StateCase {
    int index;
    bool percussion;
    int32_t recorded;
    const char* title;
    int32_t tag;
    const char* tooltip;
};

class SegmentState : public ::testing::TestWithParam<StateCase> {};

TEST_P(SegmentState, TitleTagAndTooltipFollowTheMode) {
    const StateCase& c = GetParam();
    auto segment = owned(new NoteSegment(nullptr, c.index, {}));
    segment->setState(c.percussion, false, false, c.recorded, false, false);
    EXPECT_EQ(segment->getTitle(), c.title);
    EXPECT_EQ(segment->getTag(), c.tag);
    EXPECT_EQ(segment->getTooltipText(), c.tooltip);
    EXPECT_EQ(segment->isPlaySegment(), std::string(c.title) == "PLAY");
}

// In pitch mode the tags run 100 + index and the tooltip repeats the title. In percussion mode,
// segment 0 is titled "PLAY" only when no example is recorded, and it keeps the preview tag either
// way. The other pads are titled index + 1 and tagged 120 + index, with no tooltip.
INSTANTIATE_TEST_SUITE_P(Modes, SegmentState,
                         ::testing::Values(StateCase{3, false, -1, "D#", 103, "D#"},
                                           StateCase{0, false, 4, "C", 100, "C"},
                                           StateCase{0, true, -1, "PLAY", ControlTag::percussionPreview, ""},
                                           StateCase{0, true, 0, "1", ControlTag::percussionPreview, ""},
                                           StateCase{4, true, -1, "5", 124, ""},
                                           StateCase{11, true, 3, "12", 131, ""}));

// All twelve segments share the wheel's view and mouseable rectangles, so only their shapes tell
// them apart. Index 6 is titled F#.
TEST(NoteSegment, TheConstructorGivesThePitchClassAndTheSharedRectangle) {
    auto segment = owned(new NoteSegment(nullptr, 6, {}));
    EXPECT_EQ(segment->getTitle(), "F#");
    EXPECT_EQ(segment->getTag(), ControlTag::pitchClassBase + 6);
    EXPECT_EQ(segment->getViewSize(), kWheelSurfaceRect);
    EXPECT_EQ(segment->getMouseableArea(), kWheelFaceRect);
    EXPECT_TRUE(segment->wantsFocus());
}

// During a recording with five examples taken: 0..4 lit, 5 blinks from off, 6..11 wait.
TEST(NoteSegment, ARecordingShowsTakenNextAndComingExamples) {
    // All twelve segments are looked at from the same start, so the 600 ms and 1100 ms samples
    // fall at the same point in segment 5's blink.
    const auto start = NoteSegment::Clock::now();
    for (int i = 0; i < 12; ++i) {
        auto segment = owned(new NoteSegment(nullptr, i, {}));
        segment->setState(true, true, false, 5, false, false);
        const auto soon = segment->look(start);
        EXPECT_EQ(soon.lit, i < 5) << i;
        EXPECT_EQ(soon.accent, i > 5) << i;
        if (i == 5) {
            EXPECT_TRUE(segment->look(start + 600ms).accent);
            EXPECT_FALSE(segment->look(start + 1100ms).accent);
            // Staying the next example keeps the blink's start.
            segment->setState(true, true, false, 5, false, false);
            EXPECT_TRUE(segment->look(start + 600ms).accent);
        }
    }
}

// The flags follow setState's order, with recorded fixed at -1. lit and accent are what look()
// must report right away.
struct LookCase {
    const char* name;
    int index;
    bool percussion, learned, learnedDisabled, preview, blink;
    float value;
    bool lit, accent;
};

class SegmentLook : public ::testing::TestWithParam<LookCase> {};

TEST_P(SegmentLook, LedAndAccent) {
    const LookCase& c = GetParam();
    auto segment = owned(new NoteSegment(nullptr, c.index, {}));
    segment->setState(c.percussion, c.learned, c.learnedDisabled, -1, c.preview, c.blink);
    segment->setValue(c.value);
    const auto shown = segment->look(NoteSegment::Clock::now());
    EXPECT_EQ(shown.lit, c.lit);
    EXPECT_EQ(shown.accent, c.accent);
}

// PadLearnedDisabled is unlit but shows the accent. PlayWhilePreviewing lights segment 0 in
// percussion mode even though it is unlearned and off. PlayIdle stays dark even at value 1 with
// blink set.
INSTANTIATE_TEST_SUITE_P(
    States, SegmentLook,
    ::testing::Values(LookCase{"PitchEnabled", 2, false, false, false, false, false, 1, true, false},
                      LookCase{"PitchDisabled", 2, false, false, false, false, false, 0, false, false},
                      LookCase{"PadNotLearned", 2, true, false, false, false, false, 1, false, false},
                      LookCase{"PadLearnedEnabled", 2, true, true, false, false, false, 1, true, false},
                      LookCase{"PadLearnedDisabled", 2, true, true, true, false, false, 0, false, true},
                      LookCase{"PreviewBlinksThePads", 2, true, true, true, true, true, 0, true, false},
                      LookCase{"PreviewBetweenBlinks", 2, true, true, false, true, false, 1, false, false},
                      LookCase{"PlayWhilePreviewing", 0, true, false, false, true, false, 0, true, false},
                      LookCase{"PlayIdle", 0, true, false, false, false, true, 1, false, false}),
    [](const auto& test) { return std::string(test.param.name); });

class WheelColours : public ::testing::TestWithParam<double> {
protected:
    // Installs the editor's font once for the suite, before any label is measured or drawn.
    static void SetUpTestSuite() { installEditorFont(QVL_SHARE_FONT_DIR); }
};

TEST_P(WheelColours, EnabledAndDisabledPitchClassLeds) {
    const double scale = GetParam();
    for (const int index : {0, 3, 10}) {
        for (const bool enabled : {false, true}) {
            auto segment = owned(new NoteSegment(nullptr, index, {}));
            segment->setState(false, false, false, -1, false, false);
            segment->setValue(enabled ? 1 : 0);
            segment->remember();
            const Drawing drawing = drawAlone(segment.get(), CRect(0, 0, 264, 328), scale);
            const CPoint label = wheelPoint(86, sectorCentreAngle(index));
            // The label and its LED are centred together on the sector's centre angle at radius
            // 86, with 12 units added to the text width. The LED is sampled 3 units in from the
            // left end of that run.
            const double led = label.x - (measureTextWidth(kPitchClassNames[index]) + 12) / 2 + 3;
            const CColor c = drawing.at(led, label.y);
            if (enabled) {
                EXPECT_EQ(c, kLedOnColour) << index;
            } else {
                // The unlit LED must be opaque, with red near 83·170/255 = 55 and blue near
                // 102·170/255 = 68, give or take 2.
                EXPECT_EQ(c.alpha, 255) << index;
                EXPECT_NEAR(c.red, 83 * 170 / 255, 2) << index;
                EXPECT_NEAR(c.blue, 102 * 170 / 255, 2) << index;
            }
            // Nothing of the sector itself is drawn, only the LED and its label.
            EXPECT_EQ(drawing.at(atClock(50, index * 30).x, atClock(50, index * 30).y).alpha, 0);
        }
    }
}

// The ring is sampled at radius 21.5·2·√3 ≈ 74.5 above the centre, well inside the 40..112 ring.
// The centre (132, 164) and the corner (12, 44) must stay transparent. The point 115 below the
// centre, 3 past the outer edge, must carry some shading.
TEST_P(WheelColours, TheRingIsFilledAndItsHoleStaysClear) {
    const double scale = GetParam();
    const Drawing drawing = drawAlone(new WheelSurface(), CRect(0, 0, 264, 328), scale);
    // Half-way between two rows of the texture's marks, far from both edges' shading.
    const CColor ring = drawing.at(132, 164 - 21.5 * 2 * std::sqrt(3.0));
    EXPECT_EQ(ring.alpha, 255);
    EXPECT_NEAR(ring.red, kBackgroundColour.red, 3);
    EXPECT_NEAR(ring.green, kBackgroundColour.green, 3);
    EXPECT_NEAR(ring.blue, kBackgroundColour.blue, 3);
    EXPECT_EQ(drawing.at(132, 164).alpha, 0);
    EXPECT_EQ(drawing.at(12, 44).alpha, 0);
    // The shading around the outside reaches beyond the ring.
    EXPECT_GT(drawing.at(132, 164 + 115).alpha, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, WheelColours, ::testing::Values(1.0, 1.5));

// At every scale, everything the surface draws must stay inside kWheelSurfaceRect. The ink's left
// edge must lie below 21, so the drawing reaches the ring's leftmost point at 132 − 112 = 20.
TEST(WheelSurface, TheRingAndItsShadingFitTheViewAtEveryScale) {
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        const auto ink = drawAlone(new WheelSurface(), CRect(0, 0, 264, 328), scale).ink();
        ASSERT_TRUE(ink) << scale;
        EXPECT_GE(ink->left, kWheelSurfaceRect.left) << scale;
        EXPECT_GE(ink->top, kWheelSurfaceRect.top) << scale;
        EXPECT_LE(ink->right, kWheelSurfaceRect.right) << scale;
        EXPECT_LE(ink->bottom, kWheelSurfaceRect.bottom) << scale;
        EXPECT_LT(ink->left, 21) << scale;
    }
}

// Segment 0 in percussion mode, learned and disabled with blink on, must draw something in each of
// three cases: no recorded example (with the preview on), the first example and the last.
TEST(NoteSegment, EveryStateDrawsAtEveryScale) {
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (const int32_t recorded : {-1, 0, 11}) {
            auto segment = owned(new NoteSegment(nullptr, 0, {}));
            segment->setState(true, true, true, recorded, recorded < 0, true);
            segment->remember();
            EXPECT_TRUE(drawAlone(segment.get(), CRect(0, 0, 264, 328), scale).ink()) << scale << " " << recorded;
        }
    }
}

} // namespace
