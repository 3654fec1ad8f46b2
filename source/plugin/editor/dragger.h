#pragma once

// A stepped horizontal slider with its label on the left, for the parameters with a few
// discrete positions. Pointer drags, Left/Right/Home/End and Backspace (the secondary
// action, also on a middle click) change it inside begin/end edit pairs.

#include <functional>

#include "sdk/vstgui/ccontrol.h"

namespace qvl::plugin {

class Dragger : public VSTGUI::CControl {
public:
    Dragger(const VSTGUI::CRect& rect, VSTGUI::IControlListener* controlListener, int32_t controlTag,
            const char* labelText, std::function<void()> middleClick);

    VSTGUI::CControl* newCopy() const override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;
    void looseFocus() override;
    void takeFocus() override;

    // Intervals between the first and the last position.
    int steps() const;
    // The track along the view's vertical centre: left = x0, right = x1, top = bottom = cy.
    VSTGUI::CRect trackRect() const;
    // Clamped to 0..1, rounded to the nearest position; reported only when it changed.
    void setSteppedValue(double fraction);
    void setStepFromPosition(VSTGUI::CCoord x);

    const char* getLabel() const { return label; }
    bool isDragging() const { return dragging; }

private:
    const char* label;
    double labelWidth;
    std::function<void()> onMiddleClick;
    bool dragging{false};
    float dragStartValue{0};
};

// Sets, reports and redraws when value differs from the control's normalized value by 1e-7 or more.
void setValueNormalizedIfChanged(VSTGUI::CControl& control, double value);

} // namespace qvl::plugin
