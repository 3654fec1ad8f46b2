#include <gtest/gtest.h>

#include "sdk/vstgui/cframe.h"
#include "tests/vstgui/manual_run_loop.h"
#include "tests/vstgui/offscreen.h"

using namespace VSTGUI;

namespace {

// A frame of 300 x 100 with the run loop driven by hand: a view with a tooltip on the
// left, one on the right edge, one without a tooltip in the middle.
class Tooltips : public testing::Test {
public:
    static void SetUpTestSuite() { ASSERT_TRUE(addApplicationFont(QVL_SHARE_FONT_FILE)); }

    Tooltips() {
        frame->setRunLoop(loop);
        frame->setBackgroundColor(CColor(83, 101, 102, 255));
        frame->enableTooltips(true, 1000);
        frame->setTooltipFont(makeOwned<CFontDesc>("Share", 12, kBoldFace));
        left->setTooltipText("Percussion");
        right->setTooltipText("Percussion single channel");
        frame->addView(left);
        frame->addView(plain);
        frame->addView(right);
    }
    ~Tooltips() override { frame->close(); }

    // Pointer positions in device pixels, as the window reports them.
    void move(CCoord x, CCoord y, CButtonState buttons = 0) {
        CPoint where(x, y);
        frame->platformOnMouseMoved(where, buttons);
    }
    const TooltipOverlay& tip() const { return frame->getTooltip(); }
    CCoord textWidth(const std::string& text) const {
        return tip().getFont()->getPlatformFont()->getPainter()->getStringWidth(nullptr, text, true);
    }

    std::shared_ptr<qvl::test::ManualRunLoop> loop = std::make_shared<qvl::test::ManualRunLoop>();
    CFrame* frame = new CFrame(CRect(0, 0, 300, 100), nullptr);
    CView* left = new CView(CRect(10, 10, 60, 40));
    CView* plain = new CView(CRect(100, 10, 150, 40));
    CView* right = new CView(CRect(250, 10, 300, 40));
};

TEST_F(Tooltips, AppearAfterTheRestAndGoWhenThePointerMovesOn) {
    move(20, 20);
    loop->advance(999);
    EXPECT_FALSE(tip().isShown());
    loop->advance(1);
    ASSERT_TRUE(tip().isShown());
    EXPECT_EQ(tip().getShownText(), "Percussion");
    // Below the pointer, the text's width and a margin wide.
    const CRect r = tip().getShownRect();
    EXPECT_NEAR(r.getWidth(), textWidth("Percussion") + 12, 1.0);
    EXPECT_GT(r.top, 20);
    EXPECT_EQ(r.left, 20);

    move(25, 22); // still over the same view
    EXPECT_TRUE(tip().isShown());
    move(120, 20); // no tooltip here
    EXPECT_FALSE(tip().isShown());
    loop->advance(3000);
    EXPECT_FALSE(tip().isShown());
    move(200, 80); // the frame's background
    loop->advance(3000);
    EXPECT_FALSE(tip().isShown());
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(Tooltips, EveryMoveRestartsTheRest) {
    move(20, 20);
    loop->advance(600);
    move(22, 20);
    loop->advance(600);
    EXPECT_FALSE(tip().isShown());
    loop->advance(400);
    EXPECT_TRUE(tip().isShown());
}

// What takes a shown tooltip down; each case starts with "Percussion" shown.
struct Dismissal {
    const char* name;
    std::function<void(Tooltips&, CFrame&, CView&)> act;
    bool showsAgainAfterARest;
};

class TooltipDismissal : public Tooltips, public testing::WithParamInterface<Dismissal> {};

TEST_P(TooltipDismissal, HidesTheTooltip) {
    move(20, 20);
    loop->advance(1000);
    ASSERT_TRUE(tip().isShown());
    GetParam().act(*this, *frame, *left);
    EXPECT_FALSE(tip().isShown());
    EXPECT_TRUE(tip().getShownRect().isEmpty());
    loop->advance(1500);
    EXPECT_EQ(tip().isShown(), GetParam().showsAgainAfterARest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TooltipDismissal,
    testing::Values(
        Dismissal{"Click",
                  [](Tooltips&, CFrame& f, CView&) {
                      CPoint where(20, 20);
                      f.platformOnMouseDown(where, kLButton);
                      f.platformOnMouseUp(where, 0);
                  },
                  false},
        Dismissal{"Drag", [](Tooltips& fixture, CFrame&, CView&) { fixture.move(24, 24, kLButton); }, false},
        Dismissal{"PointerLeavesTheWindow", [](Tooltips&, CFrame& f, CView&) { f.platformOnMouseExited(); }, false},
        // A new text is shown after the pointer rests again; no text, nothing.
        Dismissal{"TooltipChanges", [](Tooltips&, CFrame&, CView& v) { v.setTooltipText("Other"); }, true},
        Dismissal{"TooltipRemoved", [](Tooltips&, CFrame&, CView& v) { v.setTooltipText(nullptr); }, false},
        Dismissal{"ViewRemoved", [](Tooltips&, CFrame& f, CView& v) { f.removeView(&v); }, false},
        Dismissal{"TooltipsOff", [](Tooltips&, CFrame& f, CView&) { f.enableTooltips(false); }, false}),
    [](const testing::TestParamInfo<Dismissal>& entry) { return std::string(entry.param.name); });

TEST_F(Tooltips, SettingTheSameTextAgainKeepsItShown) {
    move(20, 20);
    loop->advance(1000);
    left->setTooltipText("Percussion");
    EXPECT_TRUE(tip().isShown());
}

// Near the right and bottom edges the tooltip is shifted to lie wholly inside the
// frame, at any zoom; it is drawn on top of every view.
class TooltipPlacement : public Tooltips, public testing::WithParamInterface<double> {};

TEST_P(TooltipPlacement, StaysInsideTheFrameAndIsDrawnOnTop) {
    const double zoom = GetParam();
    ASSERT_TRUE(frame->setZoom(zoom));
    move(295 * zoom, 35 * zoom);
    loop->advance(1000);
    ASSERT_TRUE(tip().isShown());
    const CRect r = tip().getShownRect();
    EXPECT_NEAR(r.getWidth(), textWidth("Percussion single channel") + 12, 1.0);
    EXPECT_LE(r.right, 300);
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.bottom, 100);
    EXPECT_GE(r.top, 35); // below the pointer: there is room

    // The backdrop covers the views under it; the text is white on it.
    const auto picture = frame->renderOffscreen();
    ASSERT_TRUE(picture);
    const CColor corner = qvl::test::Surface::pixelOf(*picture, static_cast<int>((r.left + 2) * zoom),
                                                      static_cast<int>((r.top + 2) * zoom));
    EXPECT_EQ(corner, TooltipOverlay::kBackColor);
    int white = 0;
    for (int y = static_cast<int>(r.top * zoom); y < static_cast<int>(r.bottom * zoom); ++y)
        for (int x = static_cast<int>(r.left * zoom); x < static_cast<int>(r.right * zoom); ++x)
            white += qvl::test::Surface::pixelOf(*picture, x, y) == TooltipOverlay::kTextColor;
    EXPECT_GT(white, 20 * zoom * zoom);

    // With no room below the pointer, it goes above.
    move(120 * zoom, 20 * zoom);
    ASSERT_TRUE(frame->setSize(300 * zoom, 60 * zoom));
    move(21 * zoom, 39 * zoom);
    loop->advance(1000);
    ASSERT_TRUE(tip().isShown());
    EXPECT_LT(tip().getShownRect().bottom, 39);
    EXPECT_GE(tip().getShownRect().top, 0);
}

INSTANTIATE_TEST_SUITE_P(Zooms, TooltipPlacement, testing::Values(1.0, 2.0));

TEST_F(Tooltips, WithoutARunLoopNothingIsShown) {
    frame->setRunLoop(nullptr);
    move(20, 20);
    loop->advance(5000);
    EXPECT_FALSE(tip().isShown());
}

} // namespace
