/*
 * Draws the wordmark and the portrait as vector paths filled even-odd in one colour, with no
 * bitmaps. appendOutline walks an outline's op letters and consumes its coordinate pairs in order.
 * The build functions place and scale the result. Each view's draw centres the design box inside
 * its own rectangle and fills the path.
 */
#include "plugin/editor/artwork.h"

#include "plugin/editor/artwork_outlines.h"

#include "sdk/vstgui/cdrawcontext.h"

#include <algorithm>
#include <cstddef>

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// M and L each read one coordinate pair, C reads three (two control points then the end point),
// and Z reads none. Unknown ops read nothing, so ops and coordinates must match in count.
void appendOutline(CGraphicsPath& path, const Outline& outline, CCoord x0, CCoord y0, double scale) {
    std::size_t next = 0;
    auto point = [&] {
        const CPoint p(x0 + scale * outline.coordinates[next], y0 + scale * outline.coordinates[next + 1]);
        next += 2;
        return p;
    };
    for (const char op : outline.ops) {
        switch (op) {
            case 'M': path.beginSubpath(point()); break;
            case 'L': path.addLine(point()); break;
            case 'C': {
                // The points are taken in separate statements because argument evaluation order is
                // unspecified. Three point() calls inside one call could read the pairs in the
                // wrong order.
                const CPoint c1 = point();
                const CPoint c2 = point();
                path.addBezierCurve(c1, c2, point());
                break;
            }
            case 'Z': path.closeSubpath(); break;
            default: break;
        }
    }
}

void fillEvenOdd(CDrawContext& context, const CGraphicsPath& path, const CColor& colour) {
    context.setDrawMode(kAntiAliasing);
    context.setFillColor(colour);
    // Even-odd filling turns nested subpaths, such as the inside of a letter, into holes.
    context.drawGraphicsPath(&path, kPathFilledEvenOdd);
}

} // namespace

void buildWordmarkPath(CGraphicsPath& path, CCoord x0, CCoord y0) {
    appendOutline(path, kWordmarkOutline, x0, y0, 1.0);
}

void buildPortraitPath(CGraphicsPath& path, CCoord x0, CCoord y0, double scale) {
    appendOutline(path, kPortraitOutline, x0, y0, scale);
}

// The rectangle is 256 by 12 units. The label text is never drawn because draw is overridden; the
// class keeps only the label's placement.
AppWordmark::AppWordmark() : CTextLabel(CRect(264, 296, 520, 308), "QUORVEL") {
    setTransparency(true);
    setMouseEnabled(false);
    setWantsFocus(false);
}

void AppWordmark::draw(CDrawContext* context) {
    if (auto path = context->createGraphicsPath()) {
        // Centring example: a 256-wide view offsets the design by 128 - 78.956 = 49.044 from its
        // left edge.
        buildWordmarkPath(*path, size.left + getWidth() * 0.5 - kWordmarkDesignWidth * 0.5,
                          size.top + getHeight() * 0.5 - kWordmarkDesignHeight * 0.5);
        fillEvenOdd(*context, *path, kArtworkColour);
    }
    setDirty(false);
}

PortraitView::PortraitView(const CRect& rect, const CColor& fillColour) : CView(rect), colour(fillColour) {
    setTransparency(true);
    setMouseEnabled(false);
    setWantsFocus(false);
}

void PortraitView::draw(CDrawContext* context) {
    if (auto path = context->createGraphicsPath()) {
        const CCoord w = getWidth();
        const CCoord h = getHeight();
        // Example: a 200 by 300 view gives scale 200/1254 ≈ 0.159 and half = 100, so the portrait
        // starts at x offset 0 and y offset 50.
        const double scale = std::min(w, h) / kPortraitDesignSize;
        const CCoord half = scale * kPortraitDesignSize * 0.5;
        buildPortraitPath(*path, size.left + w * 0.5 - half, size.top + h * 0.5 - half, scale);
        fillEvenOdd(*context, *path, colour);
    }
    setDirty(false);
}

} // namespace qvl::plugin
