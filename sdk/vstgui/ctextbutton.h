#pragma once

// A button with a title. In the kick style it reports a press (max) and a release
// (min); in the on/off style a completed click toggles the value and reports it.

#include <string>

#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/ccontrol.h"
#include "sdk/vstgui/cfont.h"

namespace VSTGUI {

class CTextButton : public CControl {
public:
    enum Style { kKickStyle = 0, kOnOffStyle };

    CTextButton(const CRect& size, IControlListener* listener = nullptr, int32_t tag = -1, const char* title = nullptr,
                Style style = kKickStyle);
    ~CTextButton() override;

    void setTitle(const char* newTitle);
    const std::string& getTitle() const { return title; }
    void setStyle(Style newStyle) { style = newStyle; }
    Style getStyle() const { return style; }
    void setFont(CFontDesc* newFont);
    CFontDesc* getFont() const { return font.get(); }
    void setTextColor(const CColor& color);
    const CColor& getTextColor() const { return textColor; }
    void setTextColorHighlighted(const CColor& color);
    const CColor& getTextColorHighlighted() const { return textColorHighlighted; }
    void setTextAlignment(CHoriTxtAlign align) { textAlignment = align; }
    CHoriTxtAlign getTextAlignment() const { return textAlignment; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    // Return toggles (on/off) or presses and releases (kick); its auto-repeat does nothing.
    void onKeyboardEvent(KeyboardEvent& event) override;

private:
    // The value while the pointer is held at a point inside (or outside) the button.
    float pressedValue() const;
    void trackPointer(bool inside);

    std::string title;
    Style style;
    SharedPointer<CFontDesc> font;
    CColor textColor{kBlackCColor};
    CColor textColorHighlighted{kWhiteCColor};
    CHoriTxtAlign textAlignment{kCenterText};
    float entryState{0};
    bool tracking{false};
};

} // namespace VSTGUI
