/*
 * Declares CTextLabel: a control holding its text, a font, three colours, an alignment and a set
 * of style bits from CParamDisplayStyle. It also holds the optional background bitmap through a
 * SharedPointer.
 */
#pragma once

// A line of text on an optional background and frame.

#include <string>

#include "sdk/vstgui/cbitmap.h"
#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/ccontrol.h"
#include "sdk/vstgui/cfont.h"

namespace VSTGUI {

// Bit flags that are combined into a label's style and tested with & in draw.
enum CParamDisplayStyle : int32_t {
    kNoTextStyle = 1 << 1,
    // Drops only the frame outline; the fill is still drawn.
    kNoFrame = 1 << 3,
    kNoDrawStyle = 1 << 6,
};

class CTextLabel : public CControl {
public:
    CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr, int32_t style = 0);
    ~CTextLabel() override;

    void setText(const char* newText);
    const std::string& getText() const { return text; }
    void setFont(CFontDesc* newFont);
    CFontDesc* getFont() const { return font.get(); }
    void setFontColor(const CColor& color);
    const CColor& getFontColor() const { return fontColor; }
    void setBackColor(const CColor& color);
    const CColor& getBackColor() const { return backColor; }
    void setFrameColor(const CColor& color);
    const CColor& getFrameColor() const { return frameColor; }
    void setHoriAlign(CHoriTxtAlign align);
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    void setStyle(int32_t newStyle);
    int32_t getStyle() const { return style; }

    void draw(CDrawContext* context) override;

private:
    std::string text;
    // When set, it is drawn in place of the fill and the frame.
    SharedPointer<CBitmap> background;
    SharedPointer<CFontDesc> font;
    CColor fontColor{kWhiteCColor};
    CColor backColor{kBlackCColor};
    CColor frameColor{kBlackCColor};
    CHoriTxtAlign horiAlign{kCenterText};
    // A combination of CParamDisplayStyle bits; 0 draws fill, frame and text.
    int32_t style;
};

} // namespace VSTGUI
