#pragma once

// Pieces of the left-button drags of the slider and the knob: each runs inside one edit.

#include "sdk/vstgui/ccontrol.h"

namespace qvl::plugin {

// The mouse buttons, modifiers aside, are exactly button.
inline bool isExactly(const VSTGUI::CButtonState& buttons, VSTGUI::CButton button) {
    return buttons.getButtonState() == button;
}

// Ends a running drag and its edit; not handled when no drag runs.
inline VSTGUI::CMouseEventResult finishDrag(VSTGUI::CControl& control, bool& dragging) {
    if (!dragging) {
        return VSTGUI::kMouseEventNotHandled;
    }
    dragging = false;
    control.endEdit();
    return VSTGUI::kMouseEventHandled;
}

} // namespace qvl::plugin
