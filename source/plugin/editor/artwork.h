#pragma once

// The wordmark and the portrait: fixed outlines filled even-odd in one colour, no bitmaps.

#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/cgraphicspath.h"
#include "sdk/vstgui/ctextlabel.h"
#include "sdk/vstgui/cview.h"

namespace qvl::plugin {

inline constexpr VSTGUI::CColor kArtworkColour{20, 22, 26, 85};
inline constexpr VSTGUI::CCoord kWordmarkDesignWidth = 157.912;
inline constexpr VSTGUI::CCoord kWordmarkDesignHeight = 10.094;
inline constexpr VSTGUI::CCoord kPortraitDesignSize = 1254;

// Appends the wordmark, each design point (cx, cy) becoming (x0 + cx, y0 + cy).
void buildWordmarkPath(VSTGUI::CGraphicsPath& path, VSTGUI::CCoord x0, VSTGUI::CCoord y0);
// Appends the portrait, each design point (cx, cy) becoming (x0 + scale cx, y0 + scale cy).
void buildPortraitPath(VSTGUI::CGraphicsPath& path, VSTGUI::CCoord x0, VSTGUI::CCoord y0, double scale);

// "QUORVEL" at its design size, centred in its fixed rectangle; the label text is not drawn.
class AppWordmark : public VSTGUI::CTextLabel {
public:
    AppWordmark();
    void draw(VSTGUI::CDrawContext* context) override;
};

// The portrait, scaled to the view's smaller side and centred.
class PortraitView : public VSTGUI::CView {
public:
    PortraitView(const VSTGUI::CRect& rect, const VSTGUI::CColor& fillColour);
    void draw(VSTGUI::CDrawContext* context) override;

private:
    VSTGUI::CColor colour;
};

} // namespace qvl::plugin
