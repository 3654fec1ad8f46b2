#pragma once

// One view drawn offscreen in a frame of its own, and probes of the picture in frame units.

#include "sdk/vstgui/cbitmap.h"
#include "sdk/vstgui/cframe.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qvl::plugin::testing {

struct Box {
    double left, top, right, bottom;
};

struct Drawing {
    VSTGUI::SharedPointer<VSTGUI::CBitmap> picture;
    double scale;

    // The pixel under the frame point (x, y); transparent outside the picture.
    VSTGUI::CColor at(double x, double y) const {
        auto access = VSTGUI::CBitmapPixelAccess::create(picture.get(), false);
        VSTGUI::CColor c{0, 0, 0, 0};
        const double px = std::floor(x * scale);
        const double py = std::floor(y * scale);
        if (access && px >= 0 && py >= 0 && access->setPosition(static_cast<uint32_t>(px), static_cast<uint32_t>(py))) {
            access->getColor(c);
        }
        return c;
    }

    // The box of every pixel drawn, in frame units; none when nothing was.
    std::optional<Box> ink() const {
        auto access = VSTGUI::CBitmapPixelAccess::create(picture.get(), false);
        const VSTGUI::CPoint device = picture->getPlatformBitmap()->getSize();
        std::optional<Box> box;
        for (uint32_t y = 0; y < static_cast<uint32_t>(device.y); ++y) {
            for (uint32_t x = 0; x < static_cast<uint32_t>(device.x); ++x) {
                VSTGUI::CColor c;
                access->setPosition(x, y);
                access->getColor(c);
                if (c.alpha == 0)
                    continue;
                const Box pixel{x / scale, y / scale, (x + 1) / scale, (y + 1) / scale};
                box = box ? Box{std::min(box->left, pixel.left), std::min(box->top, pixel.top),
                                std::max(box->right, pixel.right), std::max(box->bottom, pixel.bottom)}
                          : pixel;
            }
        }
        return box;
    }
};

// The frame takes the view and is closed once drawn.
inline Drawing drawAlone(VSTGUI::CView* view, const VSTGUI::CRect& frameSize, double scale) {
    auto* frame = new VSTGUI::CFrame(frameSize, nullptr);
    frame->addView(view);
    frame->setZoom(scale);
    Drawing drawing{frame->renderOffscreen(), scale};
    frame->close();
    return drawing;
}

} // namespace qvl::plugin::testing
