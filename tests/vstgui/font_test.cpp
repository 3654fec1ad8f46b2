/*
 * Registers the Share font file named by the QVL_SHARE_FONT_FILE build definition once per suite.
 * It then checks that name lookup, string widths, centred drawing, glyph outlines and
 * per-character fallback all agree with that font. resolveFont, familyCovering and
 * Cairo::fontFaceOf can find Share by name only because SetUpTestSuite has registered it first.
 * Drawn text is judged by the alpha of pixels in offscreen Surfaces.
 */
#include <gtest/gtest.h>

#include "sdk/vstgui/cdrawcontext.h"
#include "tests/vstgui/offscreen.h"

using namespace VSTGUI;
using qvl::test::Surface;

namespace {

class Fonts : public testing::Test {
protected:
    // Runs once before the first test of the suite, so every test can ask for the family by name
    // alone.
    static void SetUpTestSuite() { ASSERT_TRUE(addApplicationFont(QVL_SHARE_FONT_FILE)); }
};

TEST_F(Fonts, TheApplicationFontIsFoundByItsFamilyName) {
    const ResolvedFont resolved = resolveFont(CFontDesc("Share", 12, kBoldFace));
    EXPECT_EQ(resolved.family, "Share");
    EXPECT_EQ(resolved.file, QVL_SHARE_FONT_FILE);
    EXPECT_FALSE(addApplicationFont("/nonexistent/font.ttf"));
}

TEST_F(Fonts, WidthsMatchCairosOwnMeasure) {
    CFontDesc font("Share", 12, kBoldFace);
    const std::string text = "RETRIGGER";
    // A 1 × 1 surface is enough, because only the extents are measured and nothing is drawn.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    cairo_set_font_face(cr, Cairo::fontFaceOf(font));
    cairo_set_font_size(cr, 12);
    // With metric hinting off, Cairo's advance is not rounded to whole device units.
    cairo_font_options_t* unhinted = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(unhinted, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, unhinted);
    cairo_font_options_destroy(unhinted);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);

    const IFontPainter* painter = font.getPlatformFont()->getPainter();
    ASSERT_NE(painter, nullptr);
    // x_advance is how far the pen moves after the whole string. The next check makes sure the two
    // widths are not both trivially near zero.
    EXPECT_NEAR(painter->getStringWidth(nullptr, text, true), extents.x_advance, 1.0);
    EXPECT_GT(extents.x_advance, 40);
    EXPECT_EQ(painter->getStringWidth(nullptr, "", true), 0);
}

TEST_F(Fonts, TextIsDrawnCentredInTheFontColour) {
    Surface s(100, 20);
    auto font = makeOwned<CFontDesc>("Share", 12, kBoldFace);
    s.context->setFont(font.get());
    s.context->setFontColor(CColor(255, 255, 255, 255));
    const CCoord width = s.context->getStringWidth("IIII");
    s.context->drawString("IIII", CRect(0, 0, 100, 20), kCenterText);
    // Ink only within the centred span and around the middle line.
    int inkLeft = 100, inkRight = -1, inkTop = 20, inkBottom = -1;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            if (s.pixel(x, y).alpha > 128) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
    ASSERT_GE(inkRight, 0);
    // For a string of measured width w in a 100-wide rect, centred ink lies within (100 − w) / 2
    // to (100 + w) / 2, with one pixel of slack on each side.
    EXPECT_GE(inkLeft, (100 - width) / 2 - 1);
    EXPECT_LE(inkRight, (100 + width) / 2 + 1);
    // Adding 1 counts the bottom inked row in full. The ink's vertical centre must sit within a
    // pixel of the rect's middle row, y 10.
    EXPECT_NEAR((inkTop + inkBottom + 1) / 2.0, 10, 1.0);
}

TEST_F(Fonts, TextPathsHoldTheGlyphOutlines) {
    Surface s(40, 40);
    auto font = makeOwned<CFontDesc>("Share", 24, kBoldFace);
    auto path = s.context->createTextPath(font.get(), "O");
    ASSERT_FALSE(path->isEmpty());
    const CRect box = path->getBoundingBox();
    // Path coordinates put the baseline at y 0, with the glyph above it at negative y.
    EXPECT_LT(box.top, -10); // above the baseline
    EXPECT_NEAR(box.bottom, 0, 1);
    // Translated into view, the O's ring is filled and its counter is not.
    CGraphicsTransform move;
    // Moves the box's centre, and with it the O's empty counter, to the surface's centre (20, 20).
    move.translate(20 - box.getCenter().x, 20 - box.getCenter().y);
    s.context->setFillColor(CColor(255, 0, 0, 255));
    s.context->drawGraphicsPath(path.get(), kPathFilled, &move);
    EXPECT_EQ(s.pixel(20, 20).alpha, 0);
    // One unit below the box's top, in the centre column, lies on the ring itself.
    EXPECT_GT(s.pixel(20, static_cast<int>(20 - box.getHeight() / 2 + 1)).alpha, 128);
}

TEST_F(Fonts, CharactersAFamilyLacksComeFromOneThatHasThem) {
    const CFontDesc share("Share", 12, kBoldFace);
    // When the family covers every character, including in an empty string, it is the answer; text
    // that isn't valid UTF-8 gets an empty name.
    EXPECT_EQ(familyCovering(share, "MINOR PENTATONIC \xE2\x80\xA6"), "Share");
    EXPECT_EQ(familyCovering(share, ""), "Share");
    EXPECT_EQ(familyCovering(share, "\xFF\xFE"), ""); // not UTF-8
    // Share has no mathematical angle brackets; Debian's DejaVu fonts have them.
    const UTF8String brackets = familyCovering(share, "\xE2\x9F\xA8\xE2\x9F\xA9");
    EXPECT_NE(brackets, "Share");
    EXPECT_FALSE(brackets.empty());
    // The fallback family, when asked directly, answers with itself.
    EXPECT_EQ(familyCovering(CFontDesc(brackets, 12, kBoldFace), "\xE2\x9F\xA8"), brackets);
    // No font has a code point that Unicode leaves unassigned.
    EXPECT_EQ(familyCovering(share, "A\xCD\xB8"), "");
}

} // namespace
