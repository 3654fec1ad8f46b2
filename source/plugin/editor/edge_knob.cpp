/*
 * A round knob for the threshold and the two time settings, drawn as arcs around a disc. EdgeKnob
 * uses CKnob's corona drawing with the handle skipped, and drawCorona decides what to draw from
 * the tag. The time knobs show their value; the threshold knob shows the live input level and the
 * threshold on a shared 60 dB scale, with the threshold blinking while a recording waits for
 * quiet. setInputEnvelope and setWaitingForQuiet store display state and redraw. Vertical drags,
 * the wheel and keys edit the value, time knobs snap to their steps, and a cancelled drag restores
 * the starting value.
 */
#include "plugin/editor/edge_knob.h"

#include "plugin/editor/editor_style.h"
#include "plugin/editor/pointer_drag.h"
#include "plugin/editor/text_helpers.h"
#include "plugin/param_ids.h"
#include "plugin/threshold.h"

#include "sdk/vstgui/cdrawcontext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// The view is grown by this margin on each side to leave room for the glow, while the mouse area
// stays the original rectangle.
constexpr CCoord kGlowMargin = 5;
// From the view's edge: the disc's rectangle and the arc's ellipse.
constexpr CCoord kDiscInset = 9;
constexpr CCoord kCoronaInset = 10.5;
constexpr CCoord kArcWidth = 3;
constexpr CCoord kDragTravel = 100;
constexpr int64_t kBlinkHalfPeriodMs = 500;
// The arcs span -60 dB to 0 dB.
constexpr double kDecibelsShown = 60;
constexpr double kPi = std::numbers::pi;

bool isTimeKnob(int32_t tag) {
    return tag == static_cast<int32_t>(ParamId::minimumDuration) || tag == static_cast<int32_t>(ParamId::hold);
}

// Positions of "MIN" and "HOLD" on their parameters' steps; 0 for the unstepped threshold.
double stepsOf(int32_t tag) {
    switch (static_cast<ParamId>(tag)) {
        case ParamId::minimumDuration: return 150;
        case ParamId::hold: return 250;
        default: return 0;
    }
}

float wheelIncrementOf(int32_t tag) {
    switch (static_cast<ParamId>(tag)) {
        case ParamId::minimumDuration: return 1.0f / 150;
        case ParamId::hold: return 1.0f / 250;
        default: return static_cast<float>(1 / 40.04119982655925); // one decibel of the threshold
    }
}

} // namespace

std::string thresholdDecibelsText(double normalized) {
    char number[24];
    // The value is rounded to whole decibels and keeps its minus sign.
    std::snprintf(number, sizeof number, "%.0f", thresholdToDecibels(normalized));
    return number;
}

void setValueNormalizedAndRedraw(CControl& control, double value) {
    const float before = control.getValue();
    control.setValueNormalized(static_cast<float>(value));
    const float after = control.getValue();
    // A set that leaves the value unchanged, including one clamped to where it already was, is
    // neither reported nor redrawn.
    if (before != after || std::isnan(before) || std::isnan(after)) {
        control.valueChanged();
        control.invalid();
    }
}

double envelopeFraction(double level) {
    // Example: a level of 0.01 is -40 dB, so (-40 + 60) / 60 = 0.333. A level of 0 or less, or
    // NaN, gives 0.
    return level > 0 ? std::clamp((20 * std::log10(level) + kDecibelsShown) / kDecibelsShown, 0.0, 1.0) : 0;
}

// Example: -60 dB gives 0, -30 dB gives 0.5, and 0 dB or above gives 1.
double decibelFraction(double decibels) { return std::clamp((decibels + kDecibelsShown) / kDecibelsShown, 0.0, 1.0); }

EdgeKnob::EdgeKnob(const CRect& rect, IControlListener* knobListener, int32_t knobTag,
                   std::function<void()> middleClick)
    : CKnob(CRect(rect).extend(kGlowMargin, kGlowMargin), knobListener, knobTag, nullptr, nullptr, CPoint(),
            kCoronaDrawing | kSkipHandleDrawing),
      onMiddleClick(std::move(middleClick)) {
    setMouseableArea(rect);
    setCoronaColor(kAccentColour);
    setCoronaInset(kCoronaInset);
    setHandleLineWidth(kArcWidth);
    // The arc starts at 135 degrees and sweeps 270 degrees, leaving a gap at the bottom.
    setStartAngle(static_cast<float>(3 * kPi / 4));
    setRangeAngle(static_cast<float>(3 * kPi / 2));
    // A vertical drag of 100 units covers the whole range.
    setKnobRange(kDragTravel);
    setWantsFocus(true);
    // For the time knobs one wheel notch moves one step.
    setWheelInc(wheelIncrementOf(knobTag));
}

int64_t EdgeKnob::nowMilliseconds() const {
    // The steady clock is used so that wall-clock changes cannot disturb the blink timing.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void EdgeKnob::setInputEnvelope(double level) {
    inputEnvelope = level;
    invalid();
}

void EdgeKnob::setWaitingForQuiet(bool on) {
    // The blink phase restarts only when waiting turns on; repeated calls with true keep the
    // current phase.
    if (on && !waitingForQuiet) {
        waitStart = nowMilliseconds();
    }
    waitingForQuiet = on;
    invalid();
}

void EdgeKnob::draw(CDrawContext* context) {
    context->setDrawMode(kAntiAliasing);
    const CRect inner = CRect(size).inset(kDiscInset, kDiscInset);
    glow.draw(*context, inner, 0);
    // The base draw is set to draw only the corona, so the arcs come from drawCorona.
    CKnob::draw(context);

    const CPoint c = inner.getCenter();
    if (isTimeKnob(tag)) {
        const char* name = tag == static_cast<int32_t>(ParamId::hold) ? "HOLD" : "MIN";
        drawLabelText(*context, name, CRect(c.x - 34, c.y - 10, c.x + 34, c.y + 10), kTextColour, kButtonFontSize);
    } else if (tag == static_cast<int32_t>(ParamId::inputThreshold)) {
        drawTextPair(*context, thresholdDecibelsText(getValueNormalized()), "dB",
                     CRect(c.x - 32, c.y - 10, c.x + 32, c.y + 10), kTextColour, kButtonFontSize);
    }
    setDirty(false);
}

void EdgeKnob::drawCorona(CDrawContext* context) const {
    if (isTimeKnob(tag)) {
        drawArc(context, getValueNormalized(), kAccentColour, true);
        return;
    }
    if (tag != static_cast<int32_t>(ParamId::inputThreshold)) {
        return;
    }
    // The envelope arc is not forced, so silent input draws nothing.
    drawArc(context, envelopeFraction(inputEnvelope), kTextColour, false);
    // While a recording waits for quiet the threshold arc is hidden and shown by turns,
    // hidden first.
    if (waitingForQuiet && ((nowMilliseconds() - waitStart) / kBlinkHalfPeriodMs) % 2 == 0) {
        return;
    }
    drawArc(context, decibelFraction(thresholdToDecibels(getValueNormalized())), kAccentColour, false);
}

void EdgeKnob::drawArc(CDrawContext* context, double fraction, const CColor& colour, bool force) const {
    // A fraction of 0 or NaN draws nothing unless forced. Forced arcs, as the time knobs use, draw
    // a dot at the start angle instead.
    if (!(fraction > 0) && !force) {
        return;
    }
    const CRect r = CRect(size).inset(getCoronaInset(), getCoronaInset());
    // The graphics state is saved and restored, so this line style, width and colour do not carry
    // into later drawing.
    context->saveGlobalState();
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    const double start = startAngle;
    if (!(fraction > 0)) {
        const CPoint c = r.getCenter();
        const CPoint dot(c.x + r.getWidth() / 2 * std::cos(start), c.y + r.getHeight() / 2 * std::sin(start));
        const CCoord radius = getHandleLineWidth() / 2;
        context->setFillColor(colour);
        context->drawEllipse(CRect(dot.x - radius, dot.y - radius, dot.x + radius, dot.y + radius), kDrawFilled);
    } else {
        const double startDegrees = start * 180 / kPi;
        // Example: a fraction of 0.5 sweeps 135 degrees, from 135 to 270. Fractions above 1 are
        // capped at the full range.
        const double sweepDegrees = std::min(fraction, 1.0) * rangeAngle * 180 / kPi;
        context->setLineStyle(CLineStyle(CLineStyle::kLineCapRound));
        context->setLineWidth(getHandleLineWidth());
        context->setFrameColor(colour);
        context->drawArc(r, static_cast<float>(startDegrees), static_cast<float>(startDegrees + sweepDegrees),
                         kDrawStroked);
    }
    context->restoreGlobalState();
}

CMouseEventResult EdgeKnob::onMouseDown(CPoint& where, const CButtonState& buttons) {
    endWheelEdit();
    if (isExactly(buttons, kMButton)) {
        if (onMiddleClick) {
            onMiddleClick();
        }
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (!isExactly(buttons, kLButton)) {
        return kMouseEventNotHandled;
    }
    // dragValue tracks the unsnapped position separately from the stored value, so small moves on
    // a stepped knob add up instead of being rounded away.
    dragStartValue = dragValue = getValueNormalized();
    lastY = where.y;
    dragging = true;
    beginEdit();
    return kMouseEventHandled;
}

CMouseEventResult EdgeKnob::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!dragging || !isExactly(buttons, kLButton)) {
        return kMouseEventNotHandled;
    }
    double divisor = kDragTravel;
    // Shift divides the movement by the zoom factor for fine control. With a zoom factor of 10,
    // the full range takes 1000 units.
    if (buttons.getModifierState() & kShift) {
        divisor *= getZoomFactor();
    }
    // Moving up raises the value: 50 units up adds 0.5 before clamping.
    dragValue = std::clamp((lastY - where.y) / divisor + dragValue, 0.0, 1.0);
    lastY = where.y;
    const double steps = stepsOf(tag);
    // Example: for hold, a dragValue of 0.4017 gives round(100.4) = 100, so 0.4. The threshold
    // knob is not snapped.
    setValueNormalizedAndRedraw(*this, steps > 0 ? std::round(dragValue * steps) / steps : dragValue);
    return kMouseEventHandled;
}

CMouseEventResult EdgeKnob::onMouseUp(CPoint&, const CButtonState&) { return finishDrag(*this, dragging); }

CMouseEventResult EdgeKnob::onMouseCancel() {
    if (dragging) {
        setValueNormalizedAndRedraw(*this, dragStartValue);
    }
    return finishDrag(*this, dragging);
}

void EdgeKnob::onKeyboardEvent(KeyboardEvent& event) {
    // The threshold knob, key-ups and any key with modifiers are handled by CKnob.
    if (!isTimeKnob(tag) || event.type != EventType::KeyDown || !event.modifiers.empty()) {
        CKnob::onKeyboardEvent(event);
        return;
    }
    switch (event.virt) {
        case VirtualKey::Back:
            event.consumed = true;
            endWheelEdit();
            if (onMiddleClick) {
                onMiddleClick();
            }
            return;
        case VirtualKey::Home:
        case VirtualKey::End:
            event.consumed = true;
            beginEdit();
            // End sets 1 and Home sets 0, each in its own edit pair.
            setValueNormalizedAndRedraw(*this, event.virt == VirtualKey::End ? 1.0 : 0.0);
            endEdit();
            return;
        default: CKnob::onKeyboardEvent(event);
    }
}

bool EdgeKnob::getFocusPath(CGraphicsPath& outPath) {
    // Two nested rectangles 2 units apart, inset 6 and 8 units, form the focus ring.
    outPath.addRect(CRect(size).inset(6, 6));
    outPath.addRect(CRect(size).inset(8, 8));
    return true;
}

} // namespace qvl::plugin
