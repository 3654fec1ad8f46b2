#pragma once

// A menu of entries that pops up over the frame, with a check mark on the current
// entry; the choice (or -1 when dismissed) is reported to a callback.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/ccontrol.h"
#include "sdk/vstgui/cfont.h"

namespace VSTGUI {

class CBitmap;
class CFrame;

class CMenuItem {
public:
    explicit CMenuItem(const char* itemTitle) : title(itemTitle ? itemTitle : "") {}
    const std::string& getTitle() const { return title; }

private:
    std::string title;
};

class COptionMenu : public CControl {
public:
    enum Style : int32_t { kPopupStyle = 1 << 0, kCheckStyle = 1 << 1 };
    using Callback = std::function<void(COptionMenu*)>;

    COptionMenu(const CRect& size, IControlListener* listener = nullptr, int32_t tag = -1,
                CBitmap* background = nullptr, CBitmap* backgroundWhenClicked = nullptr, int32_t style = 0);
    ~COptionMenu() override;

    CMenuItem* addEntry(const char* title);
    int32_t getNbEntries() const { return static_cast<int32_t>(entries.size()); }
    CMenuItem* getEntry(int32_t index) const;
    // False for an index outside the entries.
    bool setCurrent(int32_t index);
    int32_t getCurrentIndex() const { return current; }
    // The entry chosen in the last popup, or -1.
    int32_t getLastResult() const { return lastResult; }
    int32_t getStyle() const { return style; }
    void setFont(CFontDesc* newFont);
    CFontDesc* getFont() const { return font.get(); }
    void setFontColor(const CColor& color) { fontColor = color; }
    void setBackColor(const CColor& color) { backColor = color; }

    // Shows the entries with their top-left corner at where (device coordinates of
    // the frame), moved inside the frame when needed. The callback runs once, after
    // the choice or the dismissal. False when the frame cannot show it.
    bool popup(CFrame* frame, const CPoint& where, Callback&& callback);

    void draw(CDrawContext* context) override;

private:
    class PopupView;
    void finish(int32_t result);

    std::vector<CMenuItem> entries;
    SharedPointer<CFontDesc> font;
    CColor fontColor{kWhiteCColor};
    CColor backColor{48, 52, 56, 255};
    int32_t style;
    int32_t current{-1};
    int32_t lastResult{-1};
};

} // namespace VSTGUI
