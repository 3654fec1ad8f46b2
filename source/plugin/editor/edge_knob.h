#pragma once

// A round knob drawn as a raised disc with an arc along its edge. "MIN" and "HOLD" show their
// value's arc; the input threshold knob shows the input level under the threshold's arc, which
// blinks while a percussion recording waits for quiet. Vertical drags, the wheel and keys edit
// it inside begin/end edit pairs; a middle click calls the secondary action.

#include <cstdint>
#include <functional>
#include <string>

#include "plugin/editor/glow_cache.h"

#include "sdk/vstgui/cknob.h"
#include "sdk/vstgui/cview.h"

namespace qvl::plugin {

class EdgeKnob : public VSTGUI::CKnob, public VSTGUI::IFocusDrawing {
public:
    EdgeKnob(const VSTGUI::CRect& rect, VSTGUI::IControlListener* knobListener, int32_t knobTag,
             std::function<void()> middleClick);

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;
    void drawCorona(VSTGUI::CDrawContext* context) const override;

    bool drawFocusOnTop() override { return true; }
    bool getFocusPath(VSTGUI::CGraphicsPath& outPath) override;

    // The input envelope as a linear level; redraws every time.
    void setInputEnvelope(double level);
    // The threshold arc blinks while on, hidden for the first half-second; redraws every time.
    void setWaitingForQuiet(bool on);
    double getInputEnvelope() const { return inputEnvelope; }
    bool isWaitingForQuiet() const { return waitingForQuiet; }
    bool isDragging() const { return dragging; }

    // The arc from the start angle over fraction of the range; a dot at the start when
    // fraction is 0 or less and force is set, else nothing then.
    void drawArc(VSTGUI::CDrawContext* context, double fraction, const VSTGUI::CColor& colour, bool force) const;

protected:
    // Steady-clock milliseconds; the blink's clock.
    virtual int64_t nowMilliseconds() const;

private:
    bool dragging{false};
    double inputEnvelope{0};
    bool waitingForQuiet{false};
    int64_t waitStart{0};
    std::function<void()> onMiddleClick;
    double lastY{0};
    double dragStartValue{0};
    double dragValue{0};
    GlowCache glow;
};

// Sets the normalized value; reports and redraws when the stored value changed.
void setValueNormalizedAndRedraw(VSTGUI::CControl& control, double value);

// The threshold knob's number: its normalized value (clamped) in whole decibels, "-52" to "-12".
std::string thresholdDecibelsText(double normalized);

// A linear level on the knob's arc: -60 dB and below at 0, 0 dB and above at 1.
double envelopeFraction(double level);
// Decibels on the knob's arc: -60 dB at 0, 0 dB at 1, clamped.
double decibelFraction(double decibels);

} // namespace qvl::plugin
