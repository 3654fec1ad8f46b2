#pragma once

// A frame's tooltips: once the pointer has rested over a view with a tooltip for the
// delay, its text is drawn on top of everything near the pointer, shifted to lie
// wholly inside the frame. Drawn inside the frame rather than in a window of its
// own, it needs nothing from the host and is never cut by the host's window.

#include <cstdint>
#include <string>

#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/cfont.h"
#include "sdk/vstgui/cgeometry.h"
#include "sdk/vstgui/cvstguitimer.h"

namespace VSTGUI {

class CDrawContext;
class CFrame;
class CView;

class TooltipOverlay {
public:
    explicit TooltipOverlay(CFrame& frame);
    ~TooltipOverlay();
    TooltipOverlay(const TooltipOverlay&) = delete;
    TooltipOverlay& operator=(const TooltipOverlay&) = delete;

    void setDelay(uint32_t ms) { delay = ms; }
    void setFont(const SharedPointer<CFontDesc>& textFont) { font = textFont; }
    const SharedPointer<CFontDesc>& getFont() const { return font; }

    // The pointer at where (frame coordinates, before the zoom) over view, or over
    // nothing that has a tooltip.
    void pointerMoved(CView* view, const CPoint& where);
    // Hides the tooltip and forgets the view: the pointer left, the frame closes.
    void reset();
    // A click hides the tooltip; it comes back only after the pointer rests again.
    void clicked();
    void tooltipChanged(CView* view);
    void viewRemoved(CView* view);

    bool isShown() const { return !shownText.empty(); }
    const std::string& getShownText() const { return shownText; }
    // Where it is drawn, in frame coordinates before the zoom; empty while hidden.
    const CRect& getShownRect() const { return shownRect; }

    // In frame coordinates before the zoom.
    void draw(CDrawContext& context) const;

    static constexpr CColor kBackColor{24, 27, 30, 255};
    static constexpr CColor kFrameColor{150, 160, 160, 255};
    static constexpr CColor kTextColor{255, 255, 255, 255};

private:
    void show();
    void hide();
    void restartDelay();
    void stopDelay();
    CRect placeBox(CCoord textWidth, CCoord textHeight) const;

    CFrame& frame;
    CView* view{nullptr};
    CPoint pointer;
    std::string shownText;
    CRect shownRect;
    SharedPointer<CVSTGUITimer> timer;
    SharedPointer<CFontDesc> font;
    uint32_t delay{1000};
};

} // namespace VSTGUI
