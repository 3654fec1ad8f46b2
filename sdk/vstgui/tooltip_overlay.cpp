/*
 * Tracks the view under the pointer and waits on a timer from the frame's run loop. Then it
 * records the text and a box near the pointer and invalidates the box, so the frame's next paint
 * calls draw. A non-empty shownText is the one mark of a shown tooltip, checked by show, hide and
 * draw alike. Pointer movement, clicks, text changes and view removal all act through hide,
 * stopDelay and restartDelay.
 */
#include "sdk/vstgui/tooltip_overlay.h"

#include <algorithm>
#include <cmath>

#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/cframe.h"

namespace VSTGUI {

namespace {

constexpr CCoord kPaddingX = 6;
constexpr CCoord kPaddingY = 4;
// Below the pointer's hot spot, clear of the usual arrow cursor.
constexpr CCoord kBelowPointer = 20;
constexpr CCoord kAbovePointer = 6;
constexpr CCoord kFrameMargin = 2;

} // namespace

TooltipOverlay::TooltipOverlay(CFrame& owner) : frame(owner), font(makeOwned<CFontDesc>("", 12)) {}

TooltipOverlay::~TooltipOverlay() { stopDelay(); }

void TooltipOverlay::pointerMoved(CView* over, const CPoint& where) {
    pointer = where;
    // A different view, nullptr included, hides the old tooltip before the wait starts over.
    if (over != view) {
        hide();
        view = over;
    }
    // Moving within the shown view keeps the tooltip where it is.
    if (!isShown())
        restartDelay();
}

void TooltipOverlay::reset() {
    hide();
    stopDelay();
    view = nullptr;
}

void TooltipOverlay::clicked() {
    hide();
    stopDelay();
}

void TooltipOverlay::tooltipChanged(CView* changed) {
    if (changed != view)
        return;
    hide();
    restartDelay();
}

void TooltipOverlay::viewRemoved(CView* removed) {
    if (removed == view)
        reset();
}

void TooltipOverlay::restartDelay() {
    stopDelay();
    // No timer runs for a view without tooltip text, so show is never reached for it.
    if (!view || view->getTooltipText().empty())
        return;
    // The timer is made once and reused; an existing one moves to the frame's current loop, which
    // also stops it.
    if (!timer)
        timer = makeOwned<CVSTGUITimer>(
            frame.getRunLoop(),
            [this](CVSTGUITimer*) {
                const ViewCallScope call(&frame);
                // The timer repeats, so it is stopped before the tooltip shows.
                stopDelay();
                show();
            },
            delay, false);
    else
        timer->setRunLoop(frame.getRunLoop());
    timer->setFireTime(delay);
    timer->start();
}

void TooltipOverlay::stopDelay() {
    if (timer)
        timer->stop();
}

void TooltipOverlay::show() {
    if (!view || view->getTooltipText().empty() || !frame.tooltipsEnabled())
        return;
    const IPlatformFont* platformFont = font->getPlatformFont();
    const IFontPainter* painter = platformFont ? platformFont->getPainter() : nullptr;
    // Without a font painter the text cannot be measured, so nothing is shown.
    if (!painter)
        return;
    shownText = view->getTooltipText();
    shownRect = placeBox(painter->getStringWidth(nullptr, shownText, true), font->getSize());
    frame.invalidRect(shownRect);
}

void TooltipOverlay::hide() {
    if (!isShown())
        return;
    // The old box is invalidated before it is cleared, so the next paint erases it.
    frame.invalidRect(shownRect);
    shownText.clear();
    shownRect = CRect();
}

CRect TooltipOverlay::placeBox(CCoord textWidth, CCoord textHeight) const {
    // With text 80.3 by 12, the box is 93 by 20. In a 400 by 300 frame at zoom 1 with the pointer
    // at (390, 290), top 310 would pass 298, so the box goes above at 264, and left 390 is pulled
    // back to 305.
    const CCoord width = std::ceil(textWidth) + 2 * kPaddingX;
    const CCoord height = std::ceil(textHeight) + 2 * kPaddingY;
    // Divided by the zoom to match the pointer and box, which are in coordinates before the zoom.
    const CCoord frameWidth = frame.getWidth() / frame.getZoom();
    const CCoord frameHeight = frame.getHeight() / frame.getZoom();
    CCoord left = std::round(pointer.x);
    CCoord top = std::round(pointer.y) + kBelowPointer;
    if (top + height > frameHeight - kFrameMargin)
        top = std::round(pointer.y) - kAbovePointer - height;
    // Shifted inside the frame; a text wider than the frame starts at its left edge.
    left = std::max(kFrameMargin, std::min(left, frameWidth - kFrameMargin - width));
    top = std::max(kFrameMargin, std::min(top, frameHeight - kFrameMargin - height));
    return CRect(left, top, left + width, top + height);
}

void TooltipOverlay::draw(CDrawContext& context) const {
    if (!isShown())
        return;
    context.setDrawMode(kAntiAliasing);
    context.setFillColor(kBackColor);
    context.drawRect(shownRect, kDrawFilled);
    CRect border = shownRect;
    // Centering the 1-wide stroke half a unit in keeps it within the filled box.
    border.inset(0.5, 0.5);
    context.setLineWidth(1);
    context.setFrameColor(kFrameColor);
    context.drawRect(border, kDrawStroked);
    context.setFont(font.get());
    context.setFontColor(kTextColor);
    context.drawString(shownText, shownRect, kCenterText, true);
}

} // namespace VSTGUI
