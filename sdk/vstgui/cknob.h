#pragma once

// A rotary knob: vertical dragging, the mouse wheel and the arrow keys change its
// value; it draws an arc (the corona) and a handle line between its start and end angles.

#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/ccontrol.h"
#include "sdk/vstgui/cvstguitimer.h"

namespace VSTGUI {

class CBitmap;

class CKnobBase : public CControl {
public:
    CKnobBase(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* background = nullptr);
    ~CKnobBase() override;

    // Radians, clockwise on screen from 3 o'clock.
    void setStartAngle(float angle) { startAngle = angle; }
    float getStartAngle() const { return startAngle; }
    void setRangeAngle(float angle) { rangeAngle = angle; }
    float getRangeAngle() const { return rangeAngle; }
    // Shift divides the drag speed by this.
    void setZoomFactor(float factor) { zoomFactor = factor; }
    float getZoomFactor() const { return zoomFactor; }
    // Vertical pointer travel for the whole range, in units.
    void setKnobRange(CCoord range) { knobRange = range; }
    CCoord getKnobRange() const { return knobRange; }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    // Up and Right step up by the wheel increment, Down and Left down (a tenth of it
    // with Shift); Home and End go to the ends; Escape restores the value a drag began with.
    void onKeyboardEvent(KeyboardEvent& event) override;

protected:
    // A wheel edit stays open until the wheel rests for half a second.
    void endWheelEdit();
    void changeValueBy(float delta);

    float startAngle;
    float rangeAngle;
    float zoomFactor{1.5f};
    CCoord knobRange{200};

private:
    SharedPointer<CVSTGUITimer> wheelEditTimer;
    float entryValue{0};
    CCoord lastY{0};
    bool dragging{false};
};

class CKnob : public CKnobBase {
public:
    enum DrawStyle : int32_t {
        kLegacyHandleLineDrawing = 0,
        kHandleCircleDrawing = 1 << 0,
        kCoronaDrawing = 1 << 1,
        kCoronaFromCenter = 1 << 2,
        kCoronaInverted = 1 << 3,
        kCoronaLineDashDot = 1 << 4,
        kCoronaOutline = 1 << 5,
        kCoronaLineCapButt = 1 << 6,
        kSkipHandleDrawing = 1 << 7,
    };

    CKnob(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* background, CBitmap* handle,
          const CPoint& offset = {}, int32_t drawStyle = kLegacyHandleLineDrawing);
    ~CKnob() override;

    void setDrawStyle(int32_t style) { drawStyle = style; }
    int32_t getDrawStyle() const { return drawStyle; }
    void setCoronaColor(const CColor& color) { coronaColor = color; }
    const CColor& getCoronaColor() const { return coronaColor; }
    void setColorHandle(const CColor& color) { colorHandle = color; }
    const CColor& getColorHandle() const { return colorHandle; }
    void setCoronaInset(CCoord inset) { coronaInset = inset; }
    CCoord getCoronaInset() const { return coronaInset; }
    void setHandleLineWidth(CCoord width) { handleLineWidth = width; }
    CCoord getHandleLineWidth() const { return handleLineWidth; }
    void setInsetValue(CCoord inset) { insetValue = inset; }
    CCoord getInsetValue() const { return insetValue; }

    void draw(CDrawContext* context) override;
    virtual void drawCorona(CDrawContext* context) const;
    virtual void drawHandle(CDrawContext* context) const;

private:
    int32_t drawStyle;
    CColor coronaColor{kWhiteCColor};
    CColor colorHandle{kWhiteCColor};
    CCoord coronaInset{0};
    CCoord handleLineWidth{1};
    CCoord insetValue{3};
};

} // namespace VSTGUI
