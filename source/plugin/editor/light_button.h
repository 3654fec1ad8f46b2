#pragma once

// Round buttons drawn as a raised disc with a title, and their LED-and-label kin. A click
// toggles the value (on/off style) unless the editor switches a button to the kick style;
// a middle click calls the secondary action instead.

#include <functional>
#include <string>

#include "plugin/editor/glow_cache.h"

#include "sdk/vstgui/ctextbutton.h"
#include "sdk/vstgui/cview.h"

namespace qvl::plugin {

class LightButton : public VSTGUI::CTextButton, public VSTGUI::IFocusDrawing {
public:
    LightButton(const VSTGUI::CRect& rect, VSTGUI::IControlListener* buttonListener, int32_t buttonTag,
                const char* buttonTitle, std::function<void()> middleClick);

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    // Inside the disc's circle, its edge included.
    bool hitTest(const VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons = -1) override;
    // Space and Return press the button.
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;
    void looseFocus() override;

    bool drawFocusOnTop() override { return true; }
    bool getFocusPath(VSTGUI::CGraphicsPath& outPath) override;

    const VSTGUI::CRect& getBaseRect() const { return baseRect; }
    // Held down inside the shape by the pointer, or by Space or Return.
    bool isPressed() const { return pressed; }
    bool isKeyPressed() const { return keyPressed; }

protected:
    // For subclasses without the disc: view rectangle and mouseable area both rect.
    void useWholeRect(const VSTGUI::CRect& rect);
    // The LED accent of the subclasses.
    bool showsAccent() const { return pressed || keyPressed; }

private:
    GlowCache glow;
    VSTGUI::CRect baseRect;
    bool pressed{false};
    bool keyPressed{false};
    std::function<void()> onMiddleClick;
};

// An input-profile selector: an LED and its label, the LEDs of all selectors lined up.
class ProfileLabel : public LightButton {
public:
    ProfileLabel(const VSTGUI::CRect& rect, VSTGUI::IControlListener* buttonListener, int32_t buttonTag,
                 const char* buttonTitle, std::function<void()> middleClick);

    void draw(VSTGUI::CDrawContext* context) override;
    bool hitTest(const VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons = -1) override;
};

// An on/off toggle: an LED at the left and a label that shrinks to fit.
class StackToggle : public LightButton {
public:
    StackToggle(const VSTGUI::CRect& rect, VSTGUI::IControlListener* buttonListener, int32_t buttonTag,
                const char* buttonTitle, std::function<void()> middleClick);

    void draw(VSTGUI::CDrawContext* context) override;
    bool hitTest(const VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons = -1) override;
    void takeFocus() override;
};

} // namespace qvl::plugin
