#pragma once

// A line of text that opens a link: a kick-style button that draws only its title. Space
// presses it like Return.

#include "sdk/vstgui/ctextbutton.h"

namespace qvl::plugin {

class TextLink : public VSTGUI::CTextButton {
public:
    TextLink(const VSTGUI::CRect& rect, VSTGUI::IControlListener* linkListener, int32_t linkTag, const char* linkTitle,
             VSTGUI::CHoriTxtAlign alignment);
    ~TextLink() override;

    // The maker's line in the text colour, any other link in the accent colour.
    void draw(VSTGUI::CDrawContext* context) override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;

private:
    VSTGUI::CHoriTxtAlign alignment;
};

} // namespace qvl::plugin
