/*
 * Implements a titled button whose value moves between its min and max. Both pointer tracking and
 * the Return key move the value: kick style reports every press and release, and on/off style
 * reports once when a click or key toggles it. onMouseDown saves the value in entryState and opens
 * an edit. onMouseMoved and onMouseUp go through trackPointer to show either the pressed value or
 * the saved one. onMouseUp or onMouseCancel closes the edit.
 */
#include "sdk/vstgui/ctextbutton.h"

#include "sdk/vstgui/cdrawcontext.h"

namespace VSTGUI {

CTextButton::CTextButton(const CRect& rect, IControlListener* owner, int32_t controlTag, const char* buttonTitle,
                         Style buttonStyle)
    : CControl(rect, owner, controlTag),
      title(buttonTitle ? buttonTitle : ""),
      style(buttonStyle),
      font(makeOwned<CFontDesc>("sans-serif", 12, kBoldFace)) {
    setWantsFocus(true);
}

CTextButton::~CTextButton() = default;

void CTextButton::setTitle(const char* newTitle) {
    title = newTitle ? newTitle : "";
    invalid();
}

void CTextButton::setFont(CFontDesc* newFont) {
    if (newFont) {
        font = newFont;
        invalid();
    }
}

void CTextButton::setTextColor(const CColor& color) {
    textColor = color;
    invalid();
}

void CTextButton::setTextColorHighlighted(const CColor& color) {
    textColorHighlighted = color;
    invalid();
}

void CTextButton::draw(CDrawContext* context) {
    // The button is drawn highlighted only while the value equals max, both for a held kick button
    // and for an on/off button that is on.
    const bool highlighted = value == getMax();
    context->setDrawMode(kAntiAliasing);
    context->setFrameColor(highlighted ? textColorHighlighted : textColor);
    context->setLineWidth(1);
    CRect frame = getViewSize();
    // Insetting by half the line width keeps the 1-unit stroke inside the view.
    frame.inset(0.5, 0.5);
    context->drawRect(frame, kDrawStroked);
    context->setFont(font.get());
    context->setFontColor(highlighted ? textColorHighlighted : textColor);
    context->drawString(title, getViewSize(), textAlignment);
    setDirty(false);
}

float CTextButton::pressedValue() const {
    if (style == kKickStyle)
        return getMax();
    // On/off shows the opposite of the value saved at the press: a saved max gives min, and
    // anything else gives max.
    return entryState == getMax() ? getMin() : getMax();
}

void CTextButton::trackPointer(bool inside) {
    const float shown = inside ? pressedValue() : entryState;
    if (shown == value)
        return;
    value = shown;
    // Kick style reports each change while the pointer is dragged in and out. On/off reports only
    // at release, in onMouseUp.
    if (style == kKickStyle)
        valueChanged();
    invalid();
}

CMouseEventResult CTextButton::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // Tracking starts only when the button state equals kLButton.
    if (buttons.getButtonState() != kLButton)
        return kMouseEventNotHandled;
    (void)where;
    entryState = value;
    tracking = true;
    beginEdit();
    trackPointer(true);
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!tracking)
        return kMouseEventNotHandled;
    // Dragging out of the button, or letting go of the left button, shows the saved value again.
    trackPointer(buttons.isLeftButton() && hitTest(where, buttons));
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (!tracking)
        return kMouseEventNotHandled;
    trackPointer(hitTest(where, buttons));
    tracking = false;
    if (style == kKickStyle) {
        // Returns to the saved value, which for kick style reports the release.
        trackPointer(false); // the release
    } else if (value != entryState) {
        valueChanged();
    }
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseCancel() {
    if (!tracking)
        return kMouseEventNotHandled;
    trackPointer(false);
    tracking = false;
    endEdit();
    return kMouseEventHandled;
}

void CTextButton::onKeyboardEvent(KeyboardEvent& event) {
    // Return with modifiers, or Return during pointer tracking, is left unconsumed.
    if (event.virt != VirtualKey::Return || !event.modifiers.empty() || tracking)
        return;
    event.consumed = true;
    if (style == kOnOffStyle) {
        // A held key toggles once, not at the repeat rate.
        if (event.type != EventType::KeyDown || event.isRepeat)
            return;
        beginEdit();
        value = value == getMax() ? getMin() : getMax();
        valueChanged();
        endEdit();
        invalid();
        return;
    }
    if (event.type == EventType::KeyDown && event.isRepeat)
        return;
    const float target = event.type == EventType::KeyDown ? getMax() : getMin();
    // A key up when the value is already min, or a key down when it is already max, does nothing.
    if (target == value)
        return;
    // The edit opens on key down and closes on key up, so one press and release of the key form a
    // single edit.
    if (event.type == EventType::KeyDown)
        beginEdit();
    value = target;
    valueChanged();
    if (event.type == EventType::KeyUp)
        endEdit();
    invalid();
}

} // namespace VSTGUI
