/*
 * Paints the editor backdrop from a cached bitmap of translucent black rows. The bitmap is
 * re-rendered only when the drawing scale differs from the one it was made for.
 * renderScanlineBitmap gives each device row the average darkness of a smooth cosine profile over
 * that row, so the lines stay soft at any resolution. A failed render keeps the last good bitmap.
 */
#include "plugin/editor/background_scanlines.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugin/editor/text_helpers.h"

namespace qvl::plugin {

using namespace VSTGUI;

BackgroundScanlines::BackgroundScanlines() : CView(CRect(0, 0, kEditorWidth, kEditorHeight)) {
    setMouseEnabled(false);
    setWantsFocus(false);
    setTransparency(true);
}

BackgroundScanlines::~BackgroundScanlines() = default;

void BackgroundScanlines::draw(CDrawContext* context) {
    const double s = drawingScale(*context);
    // The negated comparison also re-renders when s is NaN; that render then returns early because
    // of the size check.
    if (!bitmap || !(bitmapScale == s)) {
        renderScanlineBitmap(s);
    }
    if (bitmap) {
        context->drawBitmap(bitmap.get(), getViewSize(), CPoint(0, 0), 1.f);
    }
    setDirty(false);
}

void BackgroundScanlines::renderScanlineBitmap(double s) {
    const double width = std::ceil(kEditorWidth * s), height = std::ceil(kEditorHeight * s);
    // This rejects NaN sizes as well as sizes below 1 or above 32767 pixels.
    if (!(width >= 1 && height >= 1 && width <= 32767 && height <= 32767)) {
        return;
    }
    auto fresh = makeOwned<CBitmap>(width, height);
    if (!fresh->getPlatformBitmap()) {
        return;
    }
    fresh->getPlatformBitmap()->setScaleFactor(s);
    auto pixels = CBitmapPixelAccess::create(fresh.get(), false);
    if (!pixels) {
        return;
    }
    const auto rows = static_cast<uint32_t>(height), columns = static_cast<uint32_t>(width);
    for (uint32_t i = 0; i < rows; ++i) {
        // The mean of (1 - cos(pi y / 2)) / 2 over the row's extent in logical units.
        const double a = (i / s) * std::numbers::pi / 2, b = ((i + 1) / s) * std::numbers::pi / 2;
        const double e = std::clamp(0.5 - 0.5 * (std::sin(b) - std::sin(a)) / (b - a), 0.0, 1.0);
        const CColor colour(0, 0, 0, static_cast<std::uint8_t>(std::lround(85 * e)));
        for (uint32_t x = 0; x < columns; ++x) {
            pixels->setPosition(x, i);
            pixels->setColor(colour);
        }
    }
    // Pixel access is ended before the bitmap is stored and later drawn.
    pixels.reset();
    // Each earlier return leaves bitmap and bitmapScale as they were.
    bitmap = fresh;
    bitmapScale = s;
}

} // namespace qvl::plugin
