#pragma once

// The text buttons of the scale and chord selectors: the arrows "〈" and "〉", drawn as
// glyph outlines, and the two name buttons, whose titles are shortened with "…" to fit.
// They press in the kick style unless the editor switches one to on/off; a middle click
// and, on the name buttons, a right click call their actions instead.

#include <functional>
#include <string>

#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/ctextbutton.h"

namespace qvl::plugin {

class ScaleButton : public VSTGUI::CTextButton {
public:
    ScaleButton(const VSTGUI::CRect& rect, VSTGUI::IControlListener* buttonListener, int32_t buttonTag,
                const char* buttonTitle, std::function<void()> middleClick, std::function<void()> rightClick);

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // Space presses the button as Return does.
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;

private:
    std::function<void()> onMiddleClick;
    std::function<void()> onRightClick;
};

// text in the context's font, shortened from its end to fit avail with a trailing "…";
// text itself when it fits. Never cuts a character's UTF-8 sequence.
std::string shortenToFit(VSTGUI::CDrawContext& context, const std::string& text, VSTGUI::CCoord avail);

} // namespace qvl::plugin
