/*
 * Clamps every value into the span between min and max, whichever bound is larger, ignores NaN,
 * and counts nested edit gestures so the listener and editor hear only the outermost begin and
 * end.
 */
#include "sdk/vstgui/ccontrol.h"

#include <algorithm>
#include <cmath>

#include "sdk/vstgui/vstguieditorinterface.h"

namespace VSTGUI {

CControl::CControl(const CRect& rect, IControlListener* owner, int32_t controlTag)
    : CView(rect), listener(owner), tag(controlTag) {}

CControl::~CControl() = default;

void CControl::setValue(float newValue) {
    if (std::isnan(newValue))
        return;
    newValue = std::clamp(newValue, std::min(vmin, vmax), std::max(vmin, vmax));
    if (newValue != value) {
        value = newValue;
        setDirty(true);
    }
}

void CControl::setValueNormalized(float normalized) {
    if (std::isnan(normalized))
        return;
    // With vmin 0 and vmax 10, 0.3 gives 3.
    setValue(vmin + std::clamp(normalized, 0.f, 1.f) * getRange());
}

float CControl::getValueNormalized() const {
    const float range = getRange();
    // A zero range returns 0 instead of dividing by zero.
    return range == 0 ? 0.f : (value - vmin) / range;
}

void CControl::bounceValue() { value = std::clamp(value, std::min(vmin, vmax), std::max(vmin, vmax)); }

void CControl::valueChanged() {
    if (listener)
        listener->valueChanged(this);
}

void CControl::beginEdit() {
    // Only the outermost call notifies.
    if (editing++ > 0)
        return;
    if (listener)
        listener->controlBeginEdit(this);
    if (VSTGUIEditorInterface* editor = getEditor())
        editor->beginEdit(tag);
}

void CControl::endEdit() {
    // Unmatched calls are ignored; the editor hears the end before the listener, the reverse of
    // beginEdit.
    if (editing == 0 || --editing > 0)
        return;
    if (VSTGUIEditorInterface* editor = getEditor())
        editor->endEdit(tag);
    if (listener)
        listener->controlEndEdit(this);
}

bool CControl::removed(CView* parent) {
    // A gesture cut short by the view leaving its frame still ends for the host.
    while (editing > 0)
        endEdit();
    return CView::removed(parent);
}

} // namespace VSTGUI
