// The wordmark and portrait outlines and their views, drawn offscreen.

#include "plugin/editor/artwork.h"
#include "plugin/editor/artwork_outlines.h"

#include "offscreen_drawing.h"

#include "sdk/vstgui/cframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;
using namespace qvl::plugin::testing;

// Box of every point of an outline after checking its structure: operations M, L, C, Z only,
// every subpath begun and closed, exactly as many coordinates as the operations take.
Box checkedBounds(const Outline& outline) {
    // The box starts inverted, with left and top huge and right and bottom tiny, so the first
    // point taken sets every side. An outline with no points returns it unchanged, and the
    // caller's extent checks then fail.
    Box box{1e9, 1e9, -1e9, -1e9};
    std::size_t next = 0;
    bool open = false;
    // Consumes `points` coordinate pairs from `next` and widens the box by each pair. If the pairs
    // run short it reports a failure and stops, which leaves `next` short so the final count check
    // fails too.
    auto take = [&](int points) {
        for (int k = 0; k < points; ++k) {
            if (next + 2 > outline.coordinates.size()) {
                ADD_FAILURE() << "coordinates run out";
                return;
            }
            const double x = outline.coordinates[next];
            const double y = outline.coordinates[next + 1];
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            next += 2;
        }
    };
    // A move must not come while a subpath is open; line, curve and close need an open one. A
    // curve takes three points, so its control points widen the box as well as its end point.
    for (const char op : outline.ops) {
        switch (op) {
            case 'M':
                EXPECT_FALSE(open) << "a subpath is left open";
                open = true;
                take(1);
                break;
            case 'L':
                EXPECT_TRUE(open);
                take(1);
                break;
            case 'C':
                EXPECT_TRUE(open);
                take(3);
                break;
            case 'Z':
                EXPECT_TRUE(open);
                open = false;
                break;
            default: ADD_FAILURE() << "operation " << op;
        }
    }
    // At the end no subpath may be left open and every coordinate must be consumed. For example,
    // "MLCZ" takes 1 + 1 + 3 = 5 points, which is 10 numbers.
    EXPECT_FALSE(open);
    EXPECT_EQ(next, outline.coordinates.size());
    return box;
}

// One outline with the box its points must span in design units, each side allowed to differ by
// `tolerance`.
struct OutlineCase {
    const char* name;
    const Outline* outline;
    Box extent;
    double tolerance;
};

class OutlineData : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(OutlineData, ClosedSubpathsOfLinesAndCurvesSpanTheirDesignExtent) {
    const OutlineCase& c = GetParam();
    ASSERT_GT(c.outline->ops.size(), 0u);
    // Each outline must have operations and at least one curve, not only straight lines.
    EXPECT_GT(std::count(c.outline->ops.begin(), c.outline->ops.end(), 'C'), 0);
    const Box box = checkedBounds(*c.outline);
    EXPECT_NEAR(box.left, c.extent.left, c.tolerance);
    EXPECT_NEAR(box.top, c.extent.top, c.tolerance);
    EXPECT_NEAR(box.right, c.extent.right, c.tolerance);
    EXPECT_NEAR(box.bottom, c.extent.bottom, c.tolerance);
}

// The wordmark must fill its design box exactly, within 0.002. The portrait's points lie inside
// its design square, at the fixed extent that the placement test also uses. The name generator
// turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Artwork, OutlineData,
    ::testing::Values(
        OutlineCase{"wordmark", &kWordmarkOutline, {0, 0, kWordmarkDesignWidth, kWordmarkDesignHeight}, 0.002},
        OutlineCase{"portrait", &kPortraitOutline, {173.8, 142.1, 959.1, 1147.5}, 0.06}),
    [](const auto& test) { return std::string(test.param.name); });

struct PortraitCase {
    const char* name;
    CRect rect;
    double scale;
};

class PortraitPlacement : public ::testing::TestWithParam<PortraitCase> {};

TEST_P(PortraitPlacement, FitsTheSmallerSideCentredOnBothAxes) {
    const PortraitCase& c = GetParam();
    // The portrait view is drawn alone in a 300 by 300 frame at the case's scale, and the box of
    // its ink is compared with the design extent.
    const Drawing drawing = drawAlone(new PortraitView(c.rect, kArtworkColour), CRect(0, 0, 300, 300), c.scale);
    // The expected placement is a square of the view's smaller side, centred, with design units
    // scaled by `s`. For AboutPageWide (10, 20, 234, 128): side = 108, x0 = 10 + (224 - 108) / 2 =
    // 68, y0 = 20, so the ink's left edge should be near 68 + s × 173.8.
    const double side = std::min(c.rect.getWidth(), c.rect.getHeight());
    const double s = side / kPortraitDesignSize;
    const double x0 = c.rect.left + (c.rect.getWidth() - side) / 2;
    const double y0 = c.rect.top + (c.rect.getHeight() - side) / 2;
    const auto ink = drawing.ink();
    ASSERT_TRUE(ink);
    // Antialiasing may touch one more device pixel on each side.
    const double slack = 1.0 / c.scale + 0.01;
    EXPECT_NEAR(ink->left, x0 + s * 173.8, slack);
    EXPECT_NEAR(ink->top, y0 + s * 142.1, slack);
    EXPECT_NEAR(ink->right, x0 + s * 959.1, slack);
    EXPECT_NEAR(ink->bottom, y0 + s * 1147.5, slack);
}

// Wide views centre the square horizontally and tall ones vertically. The square view needs
// neither offset, and it is tested at scale 2.
INSTANTIATE_TEST_SUITE_P(Views, PortraitPlacement,
                         ::testing::Values(PortraitCase{"AboutPageWide", CRect(10, 20, 234, 128), 1},
                                           PortraitCase{"AboutPageWideScaled", CRect(10, 20, 234, 128), 1.5},
                                           PortraitCase{"Tall", CRect(40, 5, 140, 285), 1},
                                           PortraitCase{"TallScaled", CRect(40, 5, 140, 285), 1.5},
                                           PortraitCase{"Square", CRect(0, 0, 250, 250), 2}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PortraitView, ZeroSizedViewsDrawNothing) {
    // The cases are zero width, zero height and both.
    for (const CRect& rect : {CRect(50, 50, 50, 150), CRect(50, 50, 200, 50), CRect(0, 0, 0, 0)}) {
        EXPECT_FALSE(drawAlone(new PortraitView(rect, kArtworkColour), CRect(0, 0, 300, 300), 1.5).ink())
            << rect.getWidth() << " x " << rect.getHeight();
    }
}

TEST(PortraitView, SolidPartsTakeTheColourAndHolesStayEmpty) {
    // At 1254 units the design box maps one to one onto the view.
    const Drawing drawing =
        drawAlone(new PortraitView(CRect(0, 0, 1254, 1254), kArtworkColour), CRect(0, 0, 1254, 1254), 1);
    // With the mapping one to one, design coordinates probe the view directly. The alpha must
    // match exactly, while the channels may drift.
    const CColor torso = drawing.at(566, 1119);
    EXPECT_EQ(torso.alpha, kArtworkColour.alpha);
    // Reading back a third-opaque pixel loses a little of each channel.
    EXPECT_NEAR(torso.red, kArtworkColour.red, 3);
    EXPECT_NEAR(torso.green, kArtworkColour.green, 3);
    EXPECT_NEAR(torso.blue, kArtworkColour.blue, 3);
    // The cheek is checked for coverage only, by its alpha.
    const CColor cheek = drawing.at(436, 499);
    EXPECT_EQ(cheek.alpha, kArtworkColour.alpha);
    // The eyes are holes inside the face, the gap between the head and the neck is empty,
    // and so is the background around the figure.
    for (const CPoint& hole :
         {CPoint(499, 454), CPoint(633, 454), CPoint(566, 665), CPoint(80, 80), CPoint(1200, 1200)}) {
        EXPECT_EQ(drawing.at(hole.x, hole.y).alpha, 0) << hole.x << ", " << hole.y;
    }
}

TEST(AppWordmark, KeepsItsDesignSizeCentredWhateverTheViewSize) {
    for (const double scale : {1.0, 1.5}) {
        for (const CRect& rect : {CRect(264, 296, 520, 308), CRect(20, 10, 400, 60)}) {
            // Each pass builds a new wordmark, because the frame that `drawAlone` makes takes
            // ownership of the view. The constructor gives the wordmark a fixed default size and
            // text.
            auto* wordmark = new AppWordmark();
            EXPECT_EQ(wordmark->getViewSize(), CRect(264, 296, 520, 308));
            EXPECT_EQ(wordmark->getText(), "QUORVEL");
            // Resizing must not scale the ink; it stays at the design size, centred on the new
            // rect. For (20, 10, 400, 60) the centre is (210, 35), so the ink should span 210 ±
            // kWordmarkDesignWidth / 2.
            wordmark->setViewSize(rect);
            const Drawing drawing = drawAlone(wordmark, CRect(0, 0, 540, 328), scale);
            const auto ink = drawing.ink();
            ASSERT_TRUE(ink);
            const double slack = 1.0 / scale + 0.01;
            EXPECT_NEAR(ink->left, rect.getCenter().x - kWordmarkDesignWidth / 2, slack);
            EXPECT_NEAR(ink->right, rect.getCenter().x + kWordmarkDesignWidth / 2, slack);
            EXPECT_NEAR(ink->top, rect.getCenter().y - kWordmarkDesignHeight / 2, slack);
            EXPECT_NEAR(ink->bottom, rect.getCenter().y + kWordmarkDesignHeight / 2, slack);
        }
    }
}

TEST(Artwork, TakesNoMouseAndNoFocus) {
    auto* wordmark = new AppWordmark();
    auto* portrait = new PortraitView(CRect(0, 0, 224, 108), kArtworkColour);
    // The frame takes both views, and `close` at the end releases them.
    CFrame* frame = new CFrame(CRect(0, 0, 540, 328), nullptr);
    frame->addView(portrait);
    frame->addView(wordmark);
    for (const CView* view : {static_cast<const CView*>(wordmark), static_cast<const CView*>(portrait)}) {
        EXPECT_FALSE(view->getMouseEnabled());
        EXPECT_FALSE(view->wantsFocus());
        EXPECT_TRUE(view->getTransparency());
    }
    // One click lands inside the wordmark's default rect and one inside the portrait. Neither view
    // may take it.
    for (CPoint where : {CPoint(392, 302), CPoint(112, 54)}) {
        EXPECT_EQ(frame->platformOnMouseDown(where, CButtonState(kLButton)), kMouseEventNotHandled);
    }
    // With no focusable view in the frame, moving the focus finds nothing.
    EXPECT_FALSE(frame->advanceNextFocusView(nullptr));
    frame->close();
}

} // namespace
