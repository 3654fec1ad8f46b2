#pragma once

// The About page: a full-window view over its own scanline backdrop, closed by Escape.

#include <functional>

#include "sdk/vstgui/cfont.h"
#include "sdk/vstgui/ctextlabel.h"
#include "sdk/vstgui/cviewcontainer.h"

namespace qvl::plugin {

class AboutPage : public VSTGUI::CViewContainer {
public:
    explicit AboutPage(std::function<void()> closeAction);
    ~AboutPage() override;

    // A key-down of Escape runs the close action.
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;

private:
    std::function<void()> onClose;
};

// A text in the page's font and colour that takes no clicks, added to container.
VSTGUI::CTextLabel* makeLabel(VSTGUI::CViewContainer& container, const VSTGUI::CRect& rect, const char* text,
                              VSTGUI::CHoriTxtAlign alignment);

} // namespace qvl::plugin
