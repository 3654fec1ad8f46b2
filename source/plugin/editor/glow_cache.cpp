/*
 * Draws a round raised surface in three layers: a shading bitmap with light and shadow fading out
 * from the outer edge (and from the inner edge of a ring), a flat background-coloured fill over
 * the surface itself, and a faint black pattern bitmap on top. Each bitmap is rendered pixel by
 * pixel at the context's drawing scale through Canvas. It is kept in its GlowLayer until the
 * radius, the inner radius or the scale changes.
 */
#include "plugin/editor/glow_cache.h"

#include <algorithm>
#include <cmath>

#include "plugin/editor/editor_style.h"
#include "plugin/editor/text_helpers.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// The shading reaches 9 logical units past each edge.
constexpr double kShadingWidth = 9;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Gives 3t² − 2t³: 0 at 0, 1 at 1, flat at both ends. For example, t = 0.5 gives 0.5.
double smoothStep(double t) { return (3 - 2 * t) * t * t; }

// Not-a-number counts as a change.
bool layerIsCurrent(const GlowLayer& layer, double r, double inner, double s) {
    return layer.bitmap && layer.scale == s && layer.radius == r && layer.innerRadius == inner;
}

// An n x n bitmap covering n / s logical units, with straight-alpha pixel access.
struct Canvas {
    SharedPointer<CBitmap> bitmap;
    SharedPointer<CBitmapPixelAccess> pixels;

    Canvas(double extent, double s) {
        // For example, extent 118 at scale 2 gives 236 pixels. The negated test also rejects NaN;
        // then ok() is false and the layer keeps its old bitmap.
        const double n = std::ceil(extent * s);
        if (!(n >= 1 && n <= 32767)) {
            return;
        }
        bitmap = makeOwned<CBitmap>(n, n);
        if (!bitmap->getPlatformBitmap()) {
            return;
        }
        // With this factor, the n-pixel bitmap reports n / s logical units, which drawLayer
        // centres on.
        bitmap->getPlatformBitmap()->setScaleFactor(s);
        pixels = CBitmapPixelAccess::create(bitmap.get(), false);
    }
    bool ok() const { return pixels.get() != nullptr; }
    int size() const { return static_cast<int>(pixels->getBitmapWidth()); }
    void set(int x, int y, const CColor& c) {
        pixels->setPosition(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        pixels->setColor(c);
    }
    // Commits the pixels and stores the bitmap in the layer.
    void storeIn(GlowLayer& layer, double r, double inner, double s) {
        pixels.reset();
        layer.bitmap = bitmap;
        layer.scale = s;
        layer.radius = r;
        layer.innerRadius = inner;
    }
};

// Clamps to a byte, so 300 gives 255 and −4 gives 0.
std::uint8_t channel(long value) { return static_cast<std::uint8_t>(std::clamp(value, 0L, 255L)); }

void drawLayer(CDrawContext& context, const GlowLayer& layer, const CPoint& centre) {
    if (!layer.bitmap) {
        return;
    }
    const CPoint size = layer.bitmap->getSize();
    // A square of the bitmap's logical size, centred on centre, drawn whole at full opacity.
    const CRect square(centre.x - size.x / 2, centre.y - size.y / 2, centre.x + size.x / 2, centre.y + size.y / 2);
    context.drawBitmap(layer.bitmap.get(), square, CPoint(), 1.f);
}

} // namespace

// 1 on the edge, falling to 0 at width and beyond; distance 4.5 with width 9 gives 0.5.
double smoothFalloff(double distance, double width) {
    const double c = clamp01(distance / width);
    return 1 - smoothStep(c);
}

// A weighted mean of two channel values. With no weight at all it returns 0; such pixels also get
// alpha 0.
int mixChannel(int tint, int background, double tintWeight, double backgroundWeight) {
    const double total = tintWeight + backgroundWeight;
    if (total <= 0) {
        return 0;
    }
    return static_cast<int>(std::lround((tint * tintWeight + background * backgroundWeight) / total));
}

void renderGlowBitmap(GlowLayer& layer, double r, double inner, double s) {
    // The canvas adds kShadingWidth on every side. For example, r = 50 at scale 2 gives ceil(118 ×
    // 2) = 236 pixels and half = 59 units.
    Canvas canvas((r + kShadingWidth) * 2, s);
    if (!canvas.ok()) {
        return;
    }
    const int n = canvas.size();
    const double half = n / (2 * s);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double px = (x + 0.5) / s - half, py = (y + 0.5) / s - half;
            const double d = std::hypot(px, py);
            double edge = r;
            bool innerEdge = false;
            // On a ring, each pixel is shaded from whichever edge is nearer.
            if (inner > 0 && std::abs(d - inner) < std::abs(d - r)) {
                edge = inner;
                innerEdge = true;
            }
            const double weight = smoothFalloff(std::abs(d - edge), kShadingWidth);
            // u runs along the diagonal, −1 toward the top left and +1 toward the bottom right. It
            // is flipped for the inner edge, so the lit side there is the bottom right.
            const double u = std::clamp((px + py) / (std::sqrt(2.0) * edge), -1.0, 1.0);
            const double w = innerEdge ? -u : u;
            const bool lit = w < 0;
            const double k = lit ? 1.0 / 6 : 1.0 / 3;
            const Tint tint = lit ? kHighlightTint : kShadowTint;
            // For example, on the edge (weight 1) with w = −1: highlight 1/6, base 5/6, alpha 255,
            // and red (225 + 83 × 5) / 6 ≈ 107.
            const double highlight = weight * k * std::abs(w);
            const double base = (1 - highlight) * weight;
            const double total = highlight + base;
            canvas.set(x, y,
                       CColor(channel(mixChannel(tint.red, kBackgroundColour.red, highlight, base)),
                              channel(mixChannel(tint.green, kBackgroundColour.green, highlight, base)),
                              channel(mixChannel(tint.blue, kBackgroundColour.blue, highlight, base)),
                              channel(std::lround(total * 255))));
        }
    }
    canvas.storeIn(layer, r, inner, s);
}

void renderRingGlowBitmap(GlowLayer& layer, double r, double inner, double s) {
    // The pattern covers the disc only, with no margin. Each pixel averages 4 × 4 samples, and
    // samples outside the ring are skipped.
    Canvas canvas(2 * r, s);
    if (!canvas.ok()) {
        return;
    }
    const int n = canvas.size();
    const double half = n / (2 * s);
    // Rows are 2√3 apart, and odd rows shift by 2 along a period of 4, so the bars stagger.
    const double rowPitch = 2 * std::sqrt(3.0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            double sum = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const double py = (y + (sy + 0.5) * 0.25) / s - half;
                    const double px = (x + (sx + 0.5) * 0.25) / s - half;
                    const double d = std::hypot(px, py);
                    if (d >= r || d < inner) {
                        continue;
                    }
                    const long row = std::lround(py / rowPitch);
                    const long parity = row % 2;
                    const double fx = std::remainder(px - static_cast<double>(parity) * 2, 4.0);
                    const double ax = std::abs(fx);
                    const double dy = std::abs(py - static_cast<double>(row) * rowPitch);
                    const double horizontal = smoothStep(clamp01(1 - ax / 1.3)) * smoothStep(clamp01(1 - dy / 0.36));
                    const double vertical = smoothStep(clamp01(1 - dy / 1.3)) * smoothStep(clamp01(1 - ax / 0.36));
                    // Each sample adds the stronger of a horizontal and a vertical bar, 1.3 long
                    // either way from its centre and 0.36 thick. The most a pixel gets is 6.4,
                    // which gives alpha 34.
                    sum += 0.4 * std::max(horizontal, vertical);
                }
            }
            canvas.set(x, y, CColor(0, 0, 0, channel(std::lround(sum * 85 / 16))));
        }
    }
    canvas.storeIn(layer, r, inner, s);
}

// The radius is half the rect's width. The fill covers the surface itself, so the shading stays
// visible only outside the outer edge and inside the hole.
void GlowCache::draw(CDrawContext& context, const CRect& rect, double innerRadius) {
    const double s = drawingScale(context);
    const double r = rect.getWidth() / 2;
    const CPoint centre = rect.getCenter();
    if (!layerIsCurrent(shading, r, innerRadius, s)) {
        renderGlowBitmap(shading, r, innerRadius, s);
    }
    drawLayer(context, shading, centre);

    auto path = context.createGraphicsPath();
    // Without a path, the fill is skipped but the texture is still drawn.
    if (path) {
        path->addEllipse(rect);
        if (innerRadius > 0) {
            path->addEllipse(
                CRect(centre.x - innerRadius, centre.y - innerRadius, centre.x + innerRadius, centre.y + innerRadius));
        }
        context.setFillColor(kBackgroundColour);
        context.drawGraphicsPath(path.get(), innerRadius > 0 ? kPathFilledEvenOdd : kPathFilled);
    }

    if (!layerIsCurrent(texture, r, innerRadius, s)) {
        renderRingGlowBitmap(texture, r, innerRadius, s);
    }
    drawLayer(context, texture, centre);
}

} // namespace qvl::plugin
