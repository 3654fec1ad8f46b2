/*
 * Draws filled and stroked shapes, paths, clipped and transformed fills, and bitmaps into
 * offscreen Surfaces, then checks chosen pixels against expected colours. Each test builds its own
 * Surface, so no drawing state carries from one test to the next. Pixels are compared with
 * qvl::test::near rather than exact equality. The bitmap tests also check that a platform bitmap's
 * scale factor turns its pixel dimensions into a smaller logical size, and that pixel access
 * refuses positions past the edge.
 */
#include <gtest/gtest.h>

#include "sdk/vstgui/cdrawcontext.h"
#include "tests/vstgui/offscreen.h"

using namespace VSTGUI;
using qvl::test::Surface;

namespace {

constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kBlue{0, 0, 255, 255};
// Fully transparent: untouched Surface pixels are expected to read as this, so it marks places
// where nothing was drawn.
constexpr CColor kClear{0, 0, 0, 0};

struct Probe {
    int x;
    int y;
    CColor expected;
};

// Each probe is its own EXPECT, so one wrong pixel doesn't hide the others, and the message gives
// the coordinates and the colour actually read.
void expectProbes(Surface& s, std::initializer_list<Probe> probes) {
    for (const Probe& p : probes)
        EXPECT_TRUE(qvl::test::near(s.pixel(p.x, p.y), p.expected))
            << "at " << p.x << ", " << p.y << ": " << testing::PrintToString(s.pixel(p.x, p.y));
}

TEST(DrawContext, FillsAndStrokesRectanglesAndEllipses) {
    Surface s(40, 40);
    s.context->setFillColor(kRed);
    s.context->drawRect(CRect(2, 2, 10, 10), kDrawFilled);
    s.context->setFrameColor(kBlue);
    s.context->setLineWidth(2);
    s.context->drawRect(CRect(20, 2, 30, 12), kDrawStroked); // a 2-unit band centred on the edges
    s.context->drawEllipse(CRect(2, 20, 18, 36), kDrawFilled);
    // Right and bottom edges are exclusive: CRect(2, 2, 10, 10) fills pixels 2 to 9, so (9, 9) is
    // red and (10, 10) is clear. The 2-unit stroke at x 20 covers about 19 to 21, so (20, 5) is
    // blue and the inside point (25, 7) stays clear.
    expectProbes(s, {{2, 2, kRed},
                     {9, 9, kRed},
                     {10, 10, kClear},
                     {20, 5, kBlue},
                     {25, 7, kClear},
                     {10, 28, kRed},
                     {3, 21, kClear}}); // outside the ellipse, inside its box
}

TEST(DrawContext, ArcsRunClockwiseFromThreeOClock) {
    Surface s(40, 40);
    s.context->setDrawMode(kAntiAliasing);
    s.context->setFrameColor(kRed);
    s.context->setLineWidth(4);
    // A quarter from 3 o'clock to 6 o'clock on the circle of radius 16 around (20, 20).
    s.context->drawArc(CRect(4, 4, 36, 36), 0, 90, kDrawStroked);
    // (35, 20) is at angle 0 and (20, 35) at 90 degrees. (31, 31) is at 45 degrees, since 20 + 16
    // · cos 45° ≈ 31.3. (20, 4) at 270 and (4, 20) at 180 lie on the three undrawn quarters, so
    // the angle grows toward the bottom, as y does.
    expectProbes(s, {{35, 20, kRed}, {20, 35, kRed}, {31, 31, kRed}, {20, 4, kClear}, {4, 20, kClear}});
}

TEST(DrawContext, EvenOddPathsLeaveTheOverlapEmpty) {
    Surface s(40, 40);
    auto path = s.context->createGraphicsPath();
    path->addEllipse(CRect(0, 0, 40, 40));
    path->addEllipse(CRect(10, 10, 30, 30));
    s.context->setFillColor(kRed);
    // Under even-odd, the inner ellipse's area lies inside both outlines and is left empty, while
    // (20, 4) lies only inside the outer one.
    s.context->drawGraphicsPath(path.get(), kPathFilledEvenOdd);
    expectProbes(s, {{20, 20, kClear}, {20, 4, kRed}});
    s.context->drawGraphicsPath(path.get(), kPathFilled); // non-zero fills the hole too
    expectProbes(s, {{20, 20, kRed}});
}

TEST(DrawContext, PathsOfLinesAndCurves) {
    Surface s(40, 40);
    auto path = s.context->createGraphicsPath();
    path->beginSubpath(CPoint(0, 0));
    path->addLine(CPoint(40, 0));
    path->addBezierCurve(CPoint(40, 20), CPoint(20, 40), CPoint(0, 40));
    path->closeSubpath();
    // The line and the curve's points all stay within 0..40, so the box is the whole square.
    EXPECT_EQ(path->getBoundingBox(), CRect(0, 0, 40, 40));
    s.context->setFillColor(kBlue);
    s.context->drawGraphicsPath(path.get(), kPathFilled);
    // The curve's midpoint is (27.5, 27.5): 0.125·40 + 0.375·40 + 0.375·20 = 27.5 on each axis.
    // The corner point (38, 38) therefore lies outside the fill.
    expectProbes(s, {{5, 5, kBlue}, {20, 20, kBlue}, {38, 38, kClear}});
}

TEST(DrawContext, ClippingKeepsDrawingInsideAndRestores) {
    Surface s(40, 40);
    s.context->setFillColor(kRed);
    // The clip is set inside a saved state, so restoreGlobalState drops it. The later fill at
    // 30..40 then lands outside the old clip.
    s.context->saveGlobalState();
    s.context->setClipRect(CRect(10, 10, 20, 20));
    CRect clip;
    EXPECT_EQ(s.context->getClipRect(clip), CRect(10, 10, 20, 20));
    s.context->drawRect(CRect(0, 0, 40, 40), kDrawFilled);
    s.context->restoreGlobalState();
    expectProbes(s, {{10, 10, kRed}, {19, 19, kRed}, {9, 15, kClear}, {20, 15, kClear}});
    s.context->drawRect(CRect(30, 30, 40, 40), kDrawFilled);
    expectProbes(s, {{35, 35, kRed}});
}

TEST(DrawContext, TransformsMoveAndScaleDrawingAndClips) {
    Surface s(60, 60);
    s.context->setFillColor(kRed);
    {
        // The Transform object restores the earlier transform when it leaves this scope. Points
        // are scaled first and then moved: x = 1·2 + 10 = 12 and y = 1·2 + 0 = 2.
        CDrawContext::Transform t(*s.context, CGraphicsTransform().scale(2, 2).translate(10, 0));
        EXPECT_EQ(s.context->getCurrentTransform().transform(CPoint(1, 1)), CPoint(12, 2));
        s.context->setClipRect(CRect(0, 0, 10, 10)); // device 10..30 by 0..20
        s.context->drawRect(CRect(0, 0, 20, 20), kDrawFilled);
    }
    s.context->resetClipRect();
    // The 20-unit fill becomes 10..50 by 0..40 in device pixels, cut down to the clip's 10..30 by
    // 0..20. (29, 19) is its last pixel, and (30, 10), (9, 10) and (15, 20) sit just past its
    // right, left and bottom edges.
    expectProbes(s, {{10, 0, kRed}, {29, 19, kRed}, {30, 10, kClear}, {9, 10, kClear}, {15, 20, kClear}});
}

TEST(DrawContext, SurfaceScaleFactorScalesEverything) {
    // The third argument is the scale factor. Probes are in device pixels, so logical CRect(5, 5,
    // 10, 10) covers pixels 10 to 19.
    Surface s(40, 40, 2);
    EXPECT_EQ(s.context->getScaleFactor(), 2);
    s.context->setFillColor(kRed);
    s.context->drawRect(CRect(5, 5, 10, 10), kDrawFilled);
    expectProbes(s, {{10, 10, kRed}, {19, 19, kRed}, {20, 20, kClear}, {9, 9, kClear}});
}

TEST(DrawContext, GlobalAlphaScalesColours) {
    Surface s(10, 10);
    s.context->setGlobalAlpha(0.5f);
    s.context->setFillColor(kRed);
    s.context->drawRect(CRect(0, 0, 10, 10), kDrawFilled);
    // Half global alpha on opaque red gives 0.5 · 255 = 127.5, which near accepts as 128.
    EXPECT_TRUE(qvl::test::near(s.pixel(5, 5), CColor(255, 0, 0, 128)));
}

TEST(Bitmap, LogicalSizeFollowsTheScaleFactorAndDrawsAtIt) {
    auto bitmap = makeOwned<CBitmap>(20, 10);
    bitmap->getPlatformBitmap()->setScaleFactor(2);
    // At scale 2, the 20 × 10 pixel bitmap reports a logical size of 10 × 5.
    EXPECT_EQ(bitmap->getSize(), CPoint(10, 5));
    {
        // Scoped, so the access object is gone before the bitmap is read back and drawn.
        auto access = CBitmapPixelAccess::create(bitmap.get(), false);
        ASSERT_TRUE(access);
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < 20; ++x) {
                access->setPosition(x, y);
                // Pixel columns 0 to 9 are opaque red and 10 to 19 half-transparent blue, so pixel
                // (15, 3) is blue.
                access->setColor(x < 10 ? kRed : CColor(0, 0, 255, 128));
            }
    }
    EXPECT_TRUE(qvl::test::near(Surface::pixelOf(*bitmap, 15, 3), CColor(0, 0, 255, 128)));

    // Drawn at scale 2, its 10 x 5 logical units cover 20 x 10 device pixels one to one.
    Surface s(40, 40, 2);
    // Destination 2..12 by 2..7 units becomes device 4..24 by 4..14. Red covers 4 to 13, blue
    // covers 14 to 23, and 24 is clear.
    s.context->drawBitmap(bitmap.get(), CRect(2, 2, 12, 7));
    expectProbes(s, {{4, 4, kRed},
                     {13, 13, kRed},
                     {14, 4, CColor(0, 0, 255, 128)},
                     {23, 13, CColor(0, 0, 255, 128)},
                     {24, 4, kClear},
                     {4, 14, kClear}});
    // Offset and clipping to the destination.
    Surface t(20, 20);
    // On this scale-1 surface the bitmap is drawn at its logical size, where red ends before
    // logical column 5. The offset (4, 0) puts column 4 (red) at x 0 and column 5 (blue) at x 1.
    // Pixel (3, 0) falls outside the 3-unit destination.
    t.context->drawBitmap(bitmap.get(), CRect(0, 0, 3, 3), CPoint(4, 0));
    expectProbes(t, {{0, 0, kRed}, {1, 1, CColor(0, 0, 255, 128)}, {3, 0, kClear}});
}

TEST(Bitmap, PixelAccessRefusesPositionsOutsideAndBitmapsWithoutPixels) {
    auto bitmap = makeOwned<CBitmap>(4, 4);
    auto access = CBitmapPixelAccess::create(bitmap.get(), false);
    // On a 4 × 4 bitmap the valid positions are 0 to 3 on each axis, so x 4 is refused.
    EXPECT_TRUE(access->setPosition(3, 3));
    EXPECT_FALSE(access->setPosition(4, 0));
    auto empty = makeOwned<CBitmap>(0, 0);
    // A 0 × 0 bitmap gets no platform bitmap, and pixel access on it yields an empty result.
    EXPECT_EQ(empty->getPlatformBitmap(), nullptr);
    EXPECT_FALSE(CBitmapPixelAccess::create(empty.get(), false));
}

} // namespace
