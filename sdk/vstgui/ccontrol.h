#pragma once

// A view with a value, a tag and a listener that hears every change the user makes.
// Edits are bracketed by beginEdit and endEdit, which also reach the frame's editor.

#include "sdk/vstgui/cview.h"

namespace VSTGUI {

class CControl;

class IControlListener {
public:
    virtual ~IControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual void controlBeginEdit(CControl* control) { (void)control; }
    virtual void controlEndEdit(CControl* control) { (void)control; }
};

class CControl : public CView {
public:
    CControl(const CRect& size, IControlListener* listener = nullptr, int32_t tag = 0);
    ~CControl() override;

    // A new control of the same class with the same settings, or null.
    virtual CControl* newCopy() const { return nullptr; }

    virtual void setValue(float value);
    float getValue() const { return value; }
    virtual void setValueNormalized(float normalized);
    float getValueNormalized() const;
    virtual void setMin(float newMin) { vmin = newMin; }
    float getMin() const { return vmin; }
    virtual void setMax(float newMax) { vmax = newMax; }
    float getMax() const { return vmax; }
    float getRange() const { return vmax - vmin; }
    void setDefaultValue(float newDefault) { defaultValue = newDefault; }
    float getDefaultValue() const { return defaultValue; }
    void setWheelInc(float increment) { wheelInc = increment; }
    float getWheelInc() const { return wheelInc; }
    // Keeps the value within min and max.
    void bounceValue();

    virtual void setTag(int32_t newTag) { tag = newTag; }
    int32_t getTag() const { return tag; }
    void setListener(IControlListener* newListener) { listener = newListener; }
    IControlListener* getListener() const { return listener; }

    // Tells the listener about the current value.
    virtual void valueChanged();
    virtual void beginEdit();
    virtual void endEdit();
    bool isEditing() const { return editing > 0; }

    bool removed(CView* parent) override;

protected:
    IControlListener* listener;
    int32_t tag;
    float value{0};
    float vmin{0};
    float vmax{1};
    float defaultValue{0.5f};
    float wheelInc{0.1f};

private:
    int32_t editing{0};
};

} // namespace VSTGUI
