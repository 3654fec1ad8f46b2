/*
 * Turns pointer drags, wheel turns and arrow keys into changes of the normalized value, each one
 * bracketed by beginEdit and endEdit. A drag opens its edit on mouse down, converts vertical
 * travel into value deltas on each move, and closes on mouse up; a cancel restores the value it
 * began with. Consecutive wheel ticks share one edit, which a timer closes once the wheel rests; a
 * press or a key closes such an edit first, so edits never overlap. CKnob draws the corona arc and
 * the handle line from the same start angle, range and value.
 */
#include "sdk/vstgui/cknob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/cframe.h"

namespace VSTGUI {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kWheelEditRestMs = 500;

} // namespace

CKnobBase::CKnobBase(const CRect& rect, IControlListener* owner, int32_t controlTag, CBitmap*)
    : CControl(rect, owner, controlTag), startAngle(3 * kPi / 4), rangeAngle(3 * kPi / 2) {
    setWantsFocus(true);
    wheelInc = 0.1f;
}

CKnobBase::~CKnobBase() = default;

void CKnobBase::endWheelEdit() {
    // Only a wheel edit that is still open has a timer, so endEdit runs once to match the
    // beginEdit in onWheel.
    if (!wheelEditTimer)
        return;
    wheelEditTimer->stop();
    wheelEditTimer.reset();
    endEdit();
}

void CKnobBase::changeValueBy(float delta) {
    setValueNormalized(getValueNormalized() + delta);
    valueChanged();
    invalid();
}

CMouseEventResult CKnobBase::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // A pending wheel edit is closed even when the press is then ignored.
    endWheelEdit();
    if (buttons.getButtonState() != kLButton)
        return kMouseEventNotHandled;
    beginEdit();
    entryValue = getValueNormalized();
    lastY = where.y;
    dragging = true;
    return kMouseEventHandled;
}

CMouseEventResult CKnobBase::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!dragging || !buttons.isLeftButton())
        return kMouseEventNotHandled;
    // With knobRange 200, moving up by 20 units gives a delta of 0.1; with Shift the range is 300,
    // so the same move gives about 0.067.
    CCoord range = knobRange;
    if (buttons() & kShift)
        range *= zoomFactor;
    const float delta = static_cast<float>((lastY - where.y) / range);
    // Deltas are taken from the previous move, not from the press, so they add up over the drag.
    lastY = where.y;
    if (delta != 0)
        changeValueBy(delta);
    return kMouseEventHandled;
}

CMouseEventResult CKnobBase::onMouseUp(CPoint&, const CButtonState&) {
    if (!dragging)
        return kMouseEventNotHandled;
    dragging = false;
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CKnobBase::onMouseCancel() {
    if (!dragging)
        return kMouseEventNotHandled;
    dragging = false;
    // The restored value is still reported and the edit closed, so the listener ends up at the
    // starting value with no edit left open.
    setValueNormalized(entryValue);
    valueChanged();
    invalid();
    endEdit();
    return kMouseEventHandled;
}

bool CKnobBase::onWheel(const CPoint&, const CMouseWheelAxis& axis, const float& distance,
                        const CButtonState& buttons) {
    // Ignored during a drag, so the wheel cannot open a second edit inside the drag's edit.
    if (axis != kMouseWheelAxisY || dragging)
        return false;
    if (!wheelEditTimer) {
        beginEdit();
        wheelEditTimer = makeOwned<CVSTGUITimer>(
            getFrame() ? getFrame()->getRunLoop() : nullptr,
            [this](CVSTGUITimer*) {
                // The scope holds the knob and its frame, because endEdit can lead the host to
                // close the window and release both while the callback runs.
                const ViewCallScope call(this);
                endWheelEdit();
            },
            kWheelEditRestMs, true);
    } else {
        // Each further tick pushes the end back, so a continuous scroll becomes a single edit.
        wheelEditTimer->setFireTime(kWheelEditRestMs); // restarts the rest period
    }
    // With wheelInc 0.1, a distance of 2 adds 0.2; with Shift it adds 0.02.
    const float step = (buttons() & kShift) ? wheelInc * 0.1f : wheelInc;
    changeValueBy(distance * step);
    if (!wheelEditTimer->isRunning())
        endWheelEdit(); // no run loop to end it later
    return true;
}

void CKnobBase::onKeyboardEvent(KeyboardEvent& event) {
    if (event.type != EventType::KeyDown)
        return;
    const bool shift = event.modifiers.is(ModifierKey::Shift);
    // The key is ignored when modifiers are set and Shift is not among them.
    if (!event.modifiers.empty() && !shift)
        return;
    const float step = shift ? wheelInc * 0.1f : wheelInc;
    float target;
    switch (event.virt) {
        case VirtualKey::Up:
        case VirtualKey::Right: target = getValueNormalized() + step; break;
        case VirtualKey::Down:
        case VirtualKey::Left: target = getValueNormalized() - step; break;
        case VirtualKey::Home: target = 0; break;
        case VirtualKey::End: target = 1; break;
        // Escape acts only during a drag; the drag itself still ends with the mouse up.
        case VirtualKey::Escape:
            if (!dragging)
                return;
            target = entryValue;
            break;
        default: return;
    }
    // Only the keys handled above are marked consumed; all others pass on unconsumed.
    event.consumed = true;
    endWheelEdit();
    // Each key makes a complete edit of its own, after any open wheel edit has been closed.
    beginEdit();
    setValueNormalized(target);
    valueChanged();
    invalid();
    endEdit();
}

CKnob::CKnob(const CRect& rect, IControlListener* owner, int32_t controlTag, CBitmap* background, CBitmap*,
             const CPoint&, int32_t style)
    : CKnobBase(rect, owner, controlTag, background), drawStyle(style) {}

CKnob::~CKnob() = default;

void CKnob::draw(CDrawContext* context) {
    // The corona is drawn first, so the handle lies on top of it.
    if (drawStyle & kCoronaDrawing)
        drawCorona(context);
    if (!(drawStyle & kSkipHandleDrawing))
        drawHandle(context);
    setDirty(false);
}

void CKnob::drawCorona(CDrawContext* context) const {
    CRect r = getViewSize();
    r.inset(coronaInset, coronaInset);
    // Radians become degrees for drawArc. With the default angles and a value of 0.5, start is 135
    // and the sweep is 135, so the arc ends at 270, which is 12 o'clock.
    const float start = startAngle * 180 / kPi;
    const float sweep = getValueNormalized() * rangeAngle * 180 / kPi;
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setLineWidth(handleLineWidth);
    context->setLineStyle(
        CLineStyle((drawStyle & kCoronaLineCapButt) ? CLineStyle::kLineCapButt : CLineStyle::kLineCapRound));
    context->setFrameColor(coronaColor);
    context->drawArc(r, start, start + sweep, kDrawStroked);
}

void CKnob::drawHandle(CDrawContext* context) const {
    const CRect r = getViewSize();
    const CPoint c = r.getCenter();
    const double angle = startAngle + getValueNormalized() * rangeAngle;
    // Half the shorter side minus insetValue: a 40x30 view with insetValue 3 gives a radius of 12.
    const double radius = std::min(r.getWidth(), r.getHeight()) / 2 - insetValue;
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setLineWidth(handleLineWidth);
    context->setFrameColor(colorHandle);
    // With y growing downward, cos and sin turn the angle clockwise, and the handle points where
    // the corona ends.
    context->drawLine(c, CPoint(c.x + radius * std::cos(angle), c.y + radius * std::sin(angle)));
}

} // namespace VSTGUI
