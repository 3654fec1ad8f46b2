// The backdrop, the glow bitmaps, the text helpers and the shaped-control routing,
// drawn offscreen.

#include "plugin/editor/background_scanlines.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/glow_cache.h"
#include "plugin/editor/light_button.h"
#include "plugin/editor/shaped_controls.h"
#include "plugin/editor/text_helpers.h"

#include "sdk/vstgui/cairo_graphics.h"
#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/ctextbutton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;

CColor pixelOf(CBitmap& bitmap, int x, int y) {
    auto access = CBitmapPixelAccess::create(&bitmap, false);
    CColor c{0, 0, 0, 0};
    if (access && access->setPosition(static_cast<uint32_t>(x), static_cast<uint32_t>(y))) {
        access->getColor(c);
    }
    return c;
}

// A context on a fresh surface of device pixels at a scale.
struct Canvas {
    Canvas(int w, int h, double scale)
        : bitmap(makeOwned<CBitmap>(w, h)),
          context(Cairo::createDrawContext(Cairo::surfaceOf(*bitmap), scale, CPoint(w, h))) {}
    SharedPointer<CBitmap> bitmap;
    std::unique_ptr<CDrawContext> context;
};

class EditorRendering : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(installEditorFont(QVL_SHARE_FONT_DIR)); }
};

struct ScanlineCase {
    double scale;
    int width;
    int height;
    std::vector<int> firstRows;
};

class Scanlines : public EditorRendering, public ::testing::WithParamInterface<ScanlineCase> {};

TEST_P(Scanlines, RowAlphasRepeatEveryFourUnitsAtTheDeviceResolution) {
    const ScanlineCase& c = GetParam();
    BackgroundScanlines backdrop;
    backdrop.renderScanlineBitmap(c.scale);
    CBitmap* bitmap = backdrop.getBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->getPlatformBitmap()->getSize(), CPoint(c.width, c.height));
    EXPECT_NEAR(bitmap->getWidth(), kEditorWidth, 1);
    for (size_t row = 0; row < c.firstRows.size(); ++row) {
        const CColor left = pixelOf(*bitmap, 0, static_cast<int>(row));
        EXPECT_EQ(left.alpha, c.firstRows[row]) << "row " << row;
        EXPECT_EQ(left.red + left.green + left.blue, 0);
        EXPECT_EQ(pixelOf(*bitmap, c.width - 1, static_cast<int>(row)).alpha, c.firstRows[row]);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, Scanlines,
                         ::testing::Values(ScanlineCase{1, 540, 328, {15, 70, 70, 15, 15, 70, 70, 15}},
                                           ScanlineCase{2, 1080, 656, {4, 27, 58, 81, 81, 58, 27, 4, 4, 27}},
                                           ScanlineCase{1.5, 810, 492, {7, 42, 78, 78, 43, 7, 7, 42, 78, 78, 43, 7}}));

TEST_F(EditorRendering, TheBackdropRendersOncePerDrawingScale) {
    CFrame* frame = new CFrame(CRect(0, 0, kEditorWidth, kEditorHeight), nullptr);
    auto* backdrop = new BackgroundScanlines();
    frame->addView(backdrop);
    frame->renderOffscreen();
    const CBitmap* first = backdrop->getBitmap();
    frame->renderOffscreen();
    EXPECT_EQ(backdrop->getBitmap(), first); // same scale: nothing rendered
    frame->setZoom(1.5);
    auto picture = frame->renderOffscreen();
    EXPECT_NE(backdrop->getBitmap(), first);
    EXPECT_EQ(backdrop->getBitmap()->getPlatformBitmap()->getSize(), CPoint(810, 492));
    // The lines sit on the zoomed grid: device row 3 is the darkest of its period.
    EXPECT_GT(pixelOf(*picture, 10, 3).alpha, 0);
    frame->close();
}

// The shading of a disc of radius r at scale s, and a ring with an inner edge.
TEST_F(EditorRendering, ShadingIsTheBackgroundAtTheEdgeAndFadesWithinNineUnits) {
    for (const double s : {1.0, 1.5, 2.0}) {
        GlowLayer layer;
        renderGlowBitmap(layer, 30, 0, s);
        ASSERT_TRUE(layer.bitmap) << s;
        const double n = std::ceil((30 + 9) * 2 * s);
        EXPECT_EQ(layer.bitmap->getPlatformBitmap()->getSize(), CPoint(n, n));
        EXPECT_EQ(layer.scale, s);
        EXPECT_EQ(layer.radius, 30);
        // The middle of the bitmap is 9 or more units from the edge: clear.
        EXPECT_EQ(pixelOf(*layer.bitmap, static_cast<int>(n / 2), static_cast<int>(n / 2)).alpha, 0);
    }
    // At scale 1 with n = 78, the pixel centre (x + 0.5) - 39 = d on the line px + py = 0:
    // x = 60, y = 17 gives px = 21.5, py = -21.5, d = 30.4, close to the edge.
    GlowLayer layer;
    renderGlowBitmap(layer, 30, 0, 1);
    const CColor onEdge = pixelOf(*layer.bitmap, 60, 17);
    EXPECT_NEAR(onEdge.alpha, 255, 2);
    EXPECT_NEAR(onEdge.red, kBackgroundColour.red, 1);
    EXPECT_NEAR(onEdge.green, kBackgroundColour.green, 1);
    EXPECT_NEAR(onEdge.blue, kBackgroundColour.blue, 1);
    // The upper left of the outer edge is lit, the lower right shaded.
    const CColor upperLeft = pixelOf(*layer.bitmap, 17, 17), lowerRight = pixelOf(*layer.bitmap, 60, 60);
    EXPECT_GT(upperLeft.red, kBackgroundColour.red);
    EXPECT_LT(lowerRight.red, kBackgroundColour.red);
}

TEST_F(EditorRendering, ARingsInnerEdgeIsShadedTheOtherWayRound) {
    GlowLayer layer;
    renderGlowBitmap(layer, 112, 40, 1);
    const int c = static_cast<int>(std::ceil((112 + 9) * 2) / 2);
    // Points just inside the hole, 40 units along each diagonal.
    const int d = static_cast<int>(40 / std::sqrt(2.0));
    const CColor innerUpperLeft = pixelOf(*layer.bitmap, c - d, c - d);
    const CColor innerLowerRight = pixelOf(*layer.bitmap, c + d - 1, c + d - 1);
    EXPECT_LT(innerUpperLeft.red, kBackgroundColour.red);
    EXPECT_GT(innerLowerRight.red, kBackgroundColour.red);
}

TEST_F(EditorRendering, TheTextureLiesOnlyOnTheRingAndStaysFaint) {
    GlowLayer layer;
    renderRingGlowBitmap(layer, 30, 10, 2);
    ASSERT_TRUE(layer.bitmap);
    const int n = static_cast<int>(layer.bitmap->getPlatformBitmap()->getSize().x);
    EXPECT_EQ(n, 120);
    int marked = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const CColor p = pixelOf(*layer.bitmap, x, y);
            EXPECT_LE(p.alpha, 34);
            const double d = std::hypot((x + 0.5) / 2 - 30, (y + 0.5) / 2 - 30);
            if (d < 9.5 || d > 30.5) {
                ASSERT_EQ(p.alpha, 0) << x << ", " << y;
            }
            marked += p.alpha > 0;
        }
    }
    EXPECT_GT(marked, 500);
}

TEST_F(EditorRendering, AGlowDrawIsARaisedDiscAndReusesItsBitmaps) {
    Canvas canvas(100, 100, 1);
    GlowCache glow;
    glow.draw(*canvas.context, CRect(20, 20, 80, 80), 0);
    const CBitmap* shading = glow.shading.bitmap.get();
    const CBitmap* texture = glow.texture.bitmap.get();
    ASSERT_NE(shading, nullptr);
    ASSERT_NE(texture, nullptr);
    const CColor centre = pixelOf(*canvas.bitmap, 50, 50);
    EXPECT_EQ(centre.alpha, 255);
    EXPECT_NEAR(centre.green, kBackgroundColour.green, 30); // the disc, perhaps under a mark
    EXPECT_EQ(pixelOf(*canvas.bitmap, 2, 2).alpha, 0);
    glow.draw(*canvas.context, CRect(20, 20, 80, 80), 0);
    EXPECT_EQ(glow.shading.bitmap.get(), shading);
    EXPECT_EQ(glow.texture.bitmap.get(), texture);
}

TEST_F(EditorRendering, TextWidthsComeFromShareBold) {
    EXPECT_EQ(resolveFont(CFontDesc(kFontFamily, 12, kBoldFace)).family, "Share");
    EXPECT_EQ(measureTextWidth(""), 0);
    const CCoord width = measureTextWidth("RETRIGGER");
    EXPECT_GT(width, 40);
    EXPECT_LT(width, 80);
    EXPECT_NEAR(measureTextWidth("RETRIGGERRETRIGGER"), 2 * width, 0.5);
}

// The leftmost column with ink.
int inkLeft(CBitmap& bitmap, int width, int height) {
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            if (pixelOf(bitmap, x, y).alpha > 100) {
                return x;
            }
        }
    }
    return width;
}

TEST_F(EditorRendering, ATextPairKeepsHalfASpaceEvenWithAnEmptySecondText) {
    // Large, so that the shift spans pixels.
    Canvas pair(200, 60, 1), alone(200, 60, 1);
    drawTextPair(*pair.context, "-52", "", CRect(0, 0, 200, 60), kTextColour, 48);
    drawLabelText(*alone.context, "-52", CRect(0, 0, 200, 60), kTextColour, 48);
    alone.context->setFont(makeEditorFont(48).get());
    const CCoord halfGap = alone.context->getStringWidth(" ") / 2;
    ASSERT_GT(halfGap, 1);
    // The pair's first text sits half of half a space left of where it would be alone.
    EXPECT_NEAR(inkLeft(*alone.bitmap, 200, 60) - inkLeft(*pair.bitmap, 200, 60), halfGap / 2, 1.0);
}

TEST_F(EditorRendering, LedLabelsDrawTheLedInItsStateColour) {
    struct Case {
        bool lit;
        bool accent;
        CColor expected;
    };
    // Unlit: 85 of black over the background disc.
    const CColor unlit(55, 67, 68, 255);
    for (const Case& c : {Case{false, false, unlit}, Case{true, false, kLedOnColour}, Case{true, true, kAccentColour},
                          Case{false, true, kAccentColour}}) {
        Canvas canvas(60, 30, 1);
        canvas.context->setFont(makeEditorFont(12).get());
        drawLedLabel(*canvas.context, "VEL", CPoint(10, 15), c.lit, c.accent, kTextColour, 6);
        const CColor led = pixelOf(*canvas.bitmap, 10, 15);
        EXPECT_NEAR(led.red, c.expected.red, 1);
        EXPECT_NEAR(led.green, c.expected.green, 1);
        EXPECT_NEAR(led.blue, c.expected.blue, 1);
    }
}

// A round button that takes clicks only within a ring around (50, 50).
class RingButton : public LightButton {
public:
    RingButton(double inner, double outer)
        : LightButton(CRect(5, 5, 95, 95), nullptr, 0, "", {}), inner_(inner), outer_(outer) {}
    bool hitTest(const CPoint& where, const CButtonState&) override {
        const double d = std::hypot(where.x - 50, where.y - 50);
        return d >= inner_ && d <= outer_;
    }

private:
    double inner_;
    double outer_;
};

TEST_F(EditorRendering, ShapedControlsRouteToTheButtonWhoseShapeHoldsThePoint) {
    CFrame* frame = new CFrame(CRect(0, 0, 200, 200), nullptr);
    auto* panel = new ShapedControls(CRect(0, 0, 200, 200));
    panel->setMouseableArea(CRect(0, 0, 120, 200));
    frame->addView(panel);
    EXPECT_EQ(panel->getMouseableArea(), CRect(0, 0, 120, 200)); // kept through attaching
    auto* outerRing = new RingButton(30, 45);
    auto* innerRing = new RingButton(15, 30);
    panel->addView(outerRing);
    panel->addView(innerRing);
    const auto at = [&](double x, double y) {
        return frame->getViewAt(CPoint(x, y), GetViewOptions().deep().mouseEnabled());
    };
    EXPECT_EQ(at(50, 10), outerRing); // the topmost is the inner ring, but the point is on the outer
    EXPECT_EQ(at(50, 20), outerRing); // on both edges: the first added
    EXPECT_EQ(at(50, 30), innerRing);
    EXPECT_EQ(at(50, 50), nullptr);  // in the hole
    EXPECT_EQ(at(150, 50), nullptr); // outside the panel's mouseable area
    outerRing->setMouseEnabled(false);
    EXPECT_EQ(at(50, 10), nullptr);
    frame->close();
}

} // namespace
