#pragma once

// The one header that names cairo types: how our draw context, bitmaps and fonts
// hold their cairo objects, for the toolkit's sources and the window code.

#include <cairo.h>

#include <memory>

#include "sdk/vstgui/cbitmap.h"
#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/cfont.h"

namespace VSTGUI {

class CDrawContext::Impl {
public:
    // Keeps a reference to the surface; scaleFactor is the surface's pixels per unit.
    Impl(cairo_surface_t* surface, double scaleFactor, CPoint pixelSize);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    cairo_t* const cr;
    const double scaleFactor;
    const CRect surfaceBounds; // in logical units
};

namespace Cairo {

std::unique_ptr<CDrawContext> createDrawContext(cairo_surface_t* surface, double scaleFactor, CPoint pixelSize);

// The bitmap's ARGB32 image surface; null when it has none.
cairo_surface_t* surfaceOf(const CBitmap& bitmap);

// The cairo face of a description, matched through fontconfig; never null (cairo's
// own fallback face when nothing matches). The caller does not own it.
cairo_font_face_t* fontFaceOf(const CFontDesc& font);

} // namespace Cairo
} // namespace VSTGUI
