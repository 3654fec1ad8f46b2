/*
 * Backs CBitmap with a cairo ARGB32 image surface inside a reference-counted CairoBitmap, which
 * CBitmap holds and releases. Logical size is the surface's pixel size divided by the wrapper's
 * scale factor, and draw undoes the same factor, so a bitmap covers its logical size on any
 * context. CBitmapPixelAccess writes straight into surface memory: create flushes pending cairo
 * drawing first, and its destructor marks the surface dirty so cairo sees the writes.
 */
#include "sdk/vstgui/cbitmap.h"

#include <cmath>

#include "sdk/vstgui/cairo_graphics.h"

namespace VSTGUI {

namespace {

// Owns the surface it is given and destroys it when the last reference goes.
class CairoBitmap : public IPlatformBitmap {
public:
    explicit CairoBitmap(cairo_surface_t* s) : surface(s) {}
    ~CairoBitmap() override { cairo_surface_destroy(surface); }

    CPoint getSize() const override {
        return {static_cast<CCoord>(cairo_image_surface_get_width(surface)),
                static_cast<CCoord>(cairo_image_surface_get_height(surface))};
    }
    // Non-positive, NaN or infinite factors are ignored, so the divisions in getWidth, getHeight
    // and draw never divide by zero.
    void setScaleFactor(double factor) override {
        if (factor > 0 && std::isfinite(factor))
            scaleFactor = factor;
    }
    double getScaleFactor() const override { return scaleFactor; }

    cairo_surface_t* const surface;

private:
    double scaleFactor{1};
};

// Rounds to nearest: channel 200 at alpha 128 gives (25600 + 127) / 255 = 100.
std::uint8_t premultiply(std::uint8_t channel, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
}

// Inverse with rounding: 100 at alpha 128 gives (25500 + 64) / 128 = 199, so a round trip can lose
// a step; alpha 0 yields 0 and channels above alpha are capped at 255.
std::uint8_t unpremultiply(std::uint8_t channel, std::uint8_t alpha) {
    return alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (channel * 255 + alpha / 2) / alpha));
}

} // namespace

CBitmap::CBitmap(CCoord width, CCoord height) {
    // The negated test also rejects NaN sizes; any rejected size leaves platformBitmap null, and
    // fractional sizes are truncated by the int casts.
    if (!(width >= 1 && height >= 1 && width <= 32767 && height <= 32767))
        return;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    platformBitmap = new CairoBitmap(surface);
}

CBitmap::~CBitmap() {
    if (platformBitmap)
        platformBitmap->forget();
}

CCoord CBitmap::getWidth() const {
    // A 200-pixel-wide surface at scale factor 2 reports 100.
    return platformBitmap ? platformBitmap->getSize().x / platformBitmap->getScaleFactor() : 0;
}

CCoord CBitmap::getHeight() const {
    return platformBitmap ? platformBitmap->getSize().y / platformBitmap->getScaleFactor() : 0;
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset, float alpha) {
    cairo_surface_t* surface = Cairo::surfaceOf(*this);
    if (!context || !surface)
        return;
    cairo_t* cr = context->impl().cr;
    const double scale = platformBitmap->getScaleFactor();
    // save and restore keep the clip, matrix and source from leaking into later drawing.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    cairo_clip(cr);
    // rect.left 10 with offset.x 4 puts bitmap column 0 at x 6; the 1/scale step then maps bitmap
    // pixels to logical units.
    cairo_translate(cr, rect.left - offset.x, rect.top - offset.y);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

bool CBitmap::writePNG(const std::string& path) const {
    cairo_surface_t* surface = Cairo::surfaceOf(*this);
    return surface && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* Cairo::surfaceOf(const CBitmap& bitmap) {
    // A platform bitmap of another class yields null, as does a bitmap without pixels.
    auto* cairoBitmap = dynamic_cast<CairoBitmap*>(bitmap.getPlatformBitmap());
    return cairoBitmap ? cairoBitmap->surface : nullptr;
}

SharedPointer<CBitmapPixelAccess> CBitmapPixelAccess::create(CBitmap* bitmap, bool alphaPremultiplied) {
    cairo_surface_t* surface = bitmap ? Cairo::surfaceOf(*bitmap) : nullptr;
    if (!surface)
        return {};
    cairo_surface_flush(surface);
    return owned(new CBitmapPixelAccess(bitmap, cairo_image_surface_get_data(surface),
                                        static_cast<uint32_t>(cairo_image_surface_get_width(surface)),
                                        static_cast<uint32_t>(cairo_image_surface_get_height(surface)),
                                        cairo_image_surface_get_stride(surface), alphaPremultiplied));
}

CBitmapPixelAccess::CBitmapPixelAccess(CBitmap* b, std::uint8_t* d, uint32_t w, uint32_t h, int s, bool pre)
    : bitmap(b), data(d), width(w), height(h), stride(s), premultiplied(pre), current(d) {}

CBitmapPixelAccess::~CBitmapPixelAccess() { cairo_surface_mark_dirty(Cairo::surfaceOf(*bitmap)); }

bool CBitmapPixelAccess::setPosition(uint32_t x, uint32_t y) {
    if (x >= width || y >= height)
        return false;
    // Rows are stride bytes apart and pixels 4 bytes: x 3, y 2 with stride 400 lands 812 bytes in.
    // Out-of-range positions return false and keep the previous pixel; before any call the
    // position is pixel (0, 0).
    current = data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
    return true;
}

// Cairo's ARGB32 is a native-endian 32-bit word: bytes B, G, R, A on x86_64.
void CBitmapPixelAccess::setColor(const CColor& color) {
    // Straight-alpha input is premultiplied by its own alpha before storage; alpha itself is
    // stored unchanged.
    const auto channel = [&](std::uint8_t c) { return premultiplied ? c : premultiply(c, color.alpha); };
    current[0] = channel(color.blue);
    current[1] = channel(color.green);
    current[2] = channel(color.red);
    current[3] = color.alpha;
}

void CBitmapPixelAccess::getColor(CColor& color) const {
    const std::uint8_t a = current[3];
    const auto channel = [&](std::uint8_t c) { return premultiplied ? c : unpremultiply(c, a); };
    color = CColor(channel(current[2]), channel(current[1]), channel(current[0]), a);
}

} // namespace VSTGUI
