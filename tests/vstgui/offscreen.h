/*
 * Helpers for the toolkit's tests. Surface pairs a bitmap it owns with a Cairo draw context on
 * that bitmap; pixel() flushes pending Cairo drawing and then reads through pixelOf(), which works
 * on any bitmap and gives transparent black when pixel access or the position fails. PaintView
 * hands its drawing to a function, RecordingListener counts edit begins and ends and keeps every
 * value, near() compares colors channel by channel, and PrintTo lets gtest print colors in failure
 * messages.
 */
#pragma once

// Offscreen surfaces, pixel probes and small views for the toolkit's tests.

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "sdk/vstgui/cairo_graphics.h"
#include "sdk/vstgui/cbitmap.h"
#include "sdk/vstgui/ccontrol.h"
#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/cview.h"

namespace qvl::test {

// A bitmap of width x height pixels with a context drawing on it at scale.
struct Surface {
    Surface(int width, int height, double scale = 1)
        : bitmap(VSTGUI::makeOwned<VSTGUI::CBitmap>(width, height)),
          context(VSTGUI::Cairo::createDrawContext(VSTGUI::Cairo::surfaceOf(*bitmap), scale,
                                                   VSTGUI::CPoint(width, height))) {}

    VSTGUI::CColor pixel(int x, int y) {
        // Without the flush, drawing still pending in Cairo might not yet be in the bitmap's
        // memory.
        cairo_surface_flush(VSTGUI::Cairo::surfaceOf(*bitmap));
        return pixelOf(*bitmap, x, y);
    }

    static VSTGUI::CColor pixelOf(VSTGUI::CBitmap& b, int x, int y) {
        // False asks for colors that are not premultiplied by alpha.
        auto access = VSTGUI::CBitmapPixelAccess::create(&b, false);
        VSTGUI::CColor c{0, 0, 0, 0};
        // A negative coordinate becomes a huge unsigned value, so setPosition fails and the result
        // stays all zero.
        if (access && access->setPosition(static_cast<uint32_t>(x), static_cast<uint32_t>(y)))
            access->getColor(c);
        return c;
    }

    VSTGUI::SharedPointer<VSTGUI::CBitmap> bitmap;
    std::unique_ptr<VSTGUI::CDrawContext> context;
};

// Draws with a function.
class PaintView : public VSTGUI::CView {
public:
    PaintView(const VSTGUI::CRect& r, std::function<void(VSTGUI::CDrawContext*, const VSTGUI::CRect&)> f)
        : CView(r), paint(std::move(f)) {}
    void draw(VSTGUI::CDrawContext* context) override {
        paint(context, getViewSize());
        // Marked clean once drawn, so the frame does not count it as needing another redraw.
        setDirty(false);
    }

private:
    std::function<void(VSTGUI::CDrawContext*, const VSTGUI::CRect&)> paint;
};

// Remembers the values it hears.
struct RecordingListener : VSTGUI::IControlListener {
    void valueChanged(VSTGUI::CControl* control) override { values.push_back(control->getValue()); }
    void controlBeginEdit(VSTGUI::CControl*) override { ++begins; }
    void controlEndEdit(VSTGUI::CControl*) override { ++ends; }

    std::vector<float> values;
    int begins{0};
    int ends{0};
};

inline bool near(const VSTGUI::CColor& a, const VSTGUI::CColor& b, int tolerance = 1) {
    // The color channels are promoted to int before subtracting, so a difference such as 10 - 12
    // gives -2 for abs rather than wrapping.
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

} // namespace qvl::test

namespace VSTGUI {

// Found by argument-dependent lookup because it sits in VSTGUI's namespace next to CColor.
inline void PrintTo(const CColor& c, std::ostream* os) {
    *os << "rgba(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ", " << int(c.alpha) << ")";
}

} // namespace VSTGUI
