/*
 * A stepped horizontal slider with a left label, a track with an accent fill and a round knob.
 * trackRect places the track after the measured label. setStepFromPosition maps a pointer x onto
 * the track, setSteppedValue rounds it to one of steps() + 1 positions, and
 * setValueNormalizedIfChanged reports only real changes. A left press begins an edit, and release
 * or cancel ends it through finishDrag; cancel first restores the value from the start of the
 * drag. Backspace and a middle click both run the secondary action.
 */
#include "plugin/editor/dragger.h"

#include "plugin/editor/editor_style.h"
#include "plugin/editor/pointer_drag.h"
#include "plugin/editor/text_helpers.h"
#include "plugin/param_ids.h"

#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/cframe.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

constexpr CCoord kTrackMargin = 6;
constexpr CCoord kLabelGap = 2;
// The label never takes the last 15 units, so the track keeps its ends.
constexpr CCoord kTrackReserve = 15;
constexpr CCoord kLabelBoxGap = 8;
constexpr CCoord kLineWidth = 3;
constexpr CCoord kKnobDiameter = 12;
constexpr double kUnchanged = 1e-7;

} // namespace

void setValueNormalizedIfChanged(CControl& control, double value) {
    // The control stores its value as a float, so an exact comparison with the double would report
    // rounding noise as a change.
    if (std::abs(value - control.getValueNormalized()) < kUnchanged) {
        return;
    }
    control.setValueNormalized(static_cast<float>(value));
    control.valueChanged();
    control.invalid();
}

Dragger::Dragger(const CRect& rect, IControlListener* controlListener, int32_t controlTag, const char* labelText,
                 std::function<void()> middleClick)
    : CControl(rect, controlListener, controlTag),
      label(labelText ? labelText : ""),
      labelWidth(measureTextWidth(label)),
      onMiddleClick(std::move(middleClick)) {
    setWantsFocus(true);
}

CControl* Dragger::newCopy() const {
    // The copy shares the label pointer and the middle-click action.
    auto* copy = new Dragger(size, listener, tag, label, onMiddleClick);
    copy->setValue(value);
    return copy;
}

int Dragger::steps() const {
    // Example: the default of 3 gives four positions, 0, 1/3, 2/3 and 1; maximum polyphony has 12
    // positions and the octave shift has 5.
    switch (static_cast<ParamId>(tag)) {
        case ParamId::maximumPolyphony: return 11;
        case ParamId::shiftOctave: return 4;
        default: return 3;
    }
}

CRect Dragger::trackRect() const {
    CCoord x0 = size.left + kTrackMargin;
    if (*label != '\0') {
        // The label's share is capped at the view width minus 15 and never goes below 0. Example:
        // a 120-wide view with a 40-wide label starts the track 48 units from its left edge.
        x0 += std::min(std::max(size.getWidth() - kTrackReserve, 0.0), labelWidth) + kLabelGap;
    }
    // The track is at least 1 unit wide, so setStepFromPosition never divides by zero.
    const CCoord x1 = std::max(size.right - kTrackMargin, x0 + 1);
    const CCoord cy = (size.top + size.bottom) / 2;
    return CRect(x0, cy, x1, cy);
}

void Dragger::setSteppedValue(double fraction) {
    const double n = steps();
    // Example: with 3 steps, a fraction of 0.6 gives 1.8, which rounds to 2, so the value is 2/3.
    setValueNormalizedIfChanged(*this, std::round(std::clamp(fraction, 0.0, 1.0) * n) / n);
}

void Dragger::setStepFromPosition(CCoord x) {
    const CRect track = trackRect();
    // Positions left or right of the track give fractions outside 0..1, which setSteppedValue
    // clamps.
    setSteppedValue((x - track.left) / (track.right - track.left));
}

void Dragger::draw(CDrawContext* context) {
    const CRect track = trackRect();
    const CCoord x0 = track.left;
    const CCoord x1 = track.right;
    const CCoord cy = track.top;
    const CCoord knob = getValueNormalized() * (x1 - x0) + x0;
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);

    const auto font = makeEditorFont(kButtonFontSize);
    // The label box ends 8 units before the track starts.
    const CCoord xl = x0 - kLabelBoxGap;
    const CCoord room = std::max(xl - size.left, 0.0);
    // A label too wide for its box is drawn smaller; one without any room not at all.
    if (*label != '\0' && room > 0) {
        // A size of 0 keeps the font's own size. A label 40 wide with 30 units of room is drawn at
        // three quarters of the button font size.
        context->setFont(font.get(), labelWidth > room ? room * kButtonFontSize / labelWidth : 0);
        context->setFontColor(kTextColour);
        context->drawString(label, CRect(size.left, size.top, xl, size.bottom), kLeftText, true);
    }

    context->setLineStyle(CLineStyle(CLineStyle::kLineCapRound));
    context->setLineWidth(kLineWidth);
    context->setFrameColor(kBackgroundColour);
    // A line in the background colour marks the empty track under the fill.
    context->drawLine(CPoint(x0, cy), CPoint(x1, cy));

    // "LOW", and "SHFT" below its centre, fill towards the right end.
    const float v = getValueNormalized();
    const ParamId id = static_cast<ParamId>(tag);
    // fromRight makes the fill run from the knob to the right end instead of from the left end to
    // the knob.
    const bool fromRight = id == ParamId::inputMinimum || (id == ParamId::shiftOctave && v < 0.5f);
    const CCoord from = fromRight ? knob : x0;
    const CCoord to = fromRight ? x1 : knob;
    // The octave shift at its centre (no shift) has no fill, and an empty span is skipped.
    if (!(id == ParamId::shiftOctave && v == 0.5f) && to > from) {
        context->setFrameColor(kAccentColour);
        context->drawLine(CPoint(from, cy), CPoint(to, cy));
    }

    context->setFillColor(kMarkerColour);
    const CCoord r = kKnobDiameter / 2;
    context->drawEllipse(CRect(knob - r, cy - r, knob + r, cy + r), kDrawFilled);
    setDirty(false);
}

CMouseEventResult Dragger::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // A middle click runs the action and asks for no move or up events.
    if (isExactly(buttons, kMButton)) {
        if (onMiddleClick) {
            onMiddleClick();
        }
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (!isExactly(buttons, kLButton)) {
        return kMouseEventNotHandled;
    }
    if (CFrame* frame = getFrame()) {
        // Taking focus lets the arrow and Home/End keys reach this control after a click.
        frame->setFocusView(this);
    }
    dragging = true;
    // The starting value is kept so that a cancel can restore it.
    dragStartValue = getValueNormalized();
    beginEdit();
    // A press on the label only begins the drag.
    if (where.x >= trackRect().left - kTrackMargin) {
        setStepFromPosition(where.x);
    }
    return kMouseEventHandled;
}

CMouseEventResult Dragger::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    // Moves count only during a drag that this control began, and only while the left button alone
    // is held.
    if (!dragging || !isExactly(buttons, kLButton)) {
        return kMouseEventNotHandled;
    }
    setStepFromPosition(where.x);
    return kMouseEventHandled;
}

CMouseEventResult Dragger::onMouseUp(CPoint&, const CButtonState&) { return finishDrag(*this, dragging); }

CMouseEventResult Dragger::onMouseCancel() {
    if (dragging) {
        // A cancelled drag restores the starting value before the edit is closed.
        setValueNormalizedIfChanged(*this, dragStartValue);
    }
    return finishDrag(*this, dragging);
}

void Dragger::onKeyboardEvent(KeyboardEvent& event) {
    // Any modifier, or a key-up, leaves the event unconsumed for other handlers.
    if (event.type != EventType::KeyDown || !event.modifiers.empty()) {
        return;
    }
    // At the top position Right asks for more than 1, and setSteppedValue clamps it back. At the
    // bottom Left does the same towards 0.
    const double step = 1.0 / steps();
    const double v = getValueNormalized();
    double target = 0;
    switch (event.virt) {
        case VirtualKey::Back:
            event.consumed = true;
            if (onMiddleClick) {
                onMiddleClick();
            }
            return;
        case VirtualKey::Left: target = v - step; break;
        case VirtualKey::Right: target = v + step; break;
        case VirtualKey::Home: target = 0; break;
        case VirtualKey::End: target = 1; break;
        default: return;
    }
    event.consumed = true;
    // Each key press is its own begin/end edit pair.
    beginEdit();
    setSteppedValue(target);
    endEdit();
}

void Dragger::looseFocus() {
    CControl::looseFocus();
    // The control is redrawn whenever it gains or loses focus.
    invalid();
}

void Dragger::takeFocus() {
    CControl::takeFocus();
    invalid();
}

} // namespace qvl::plugin
