#pragma once

// What a control tells its listener and the frame's editor while the user operates it, and a
// frame with that editor around the control under test.

#include "plugin/param_ids.h"

#include "sdk/vstgui/ccontrol.h"
#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/vstguieditorinterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::plugin::testing {

// The host's side ("begin 8", "end 8") and the listener's ("change"), in order, and every
// value reported.
struct ControlEvents : VSTGUI::IControlListener, VSTGUI::VSTGUIEditorInterface {
    std::vector<std::string> sequence;
    std::vector<float> values;

    void valueChanged(VSTGUI::CControl* control) override {
        sequence.push_back("change");
        values.push_back(control->getValueNormalized());
    }
    void beginEdit(int32_t index) override { sequence.push_back("begin " + std::to_string(index)); }
    void endEdit(int32_t index) override { sequence.push_back("end " + std::to_string(index)); }
    void clear() {
        sequence.clear();
        values.clear();
    }
};

// A frame whose editor is events, holding view (the frame takes it); closed at the end.
class FramedControl {
public:
    FramedControl(ControlEvents& events, VSTGUI::CView* view, const VSTGUI::CRect& frameSize = {0, 0, 200, 100})
        : frame(new VSTGUI::CFrame(frameSize, &events)) {
        frame->addView(view);
    }
    ~FramedControl() { frame->close(); }
    FramedControl(const FramedControl&) = delete;
    FramedControl& operator=(const FramedControl&) = delete;

    VSTGUI::CFrame* frame;
};

inline VSTGUI::KeyboardEvent keyDown(VSTGUI::VirtualKey virt, bool shift = false) {
    VSTGUI::KeyboardEvent event;
    event.virt = virt;
    if (shift)
        event.modifiers.add(VSTGUI::ModifierKey::Shift);
    return event;
}

inline VSTGUI::KeyboardEvent keyUp(VSTGUI::VirtualKey virt) {
    VSTGUI::KeyboardEvent event = keyDown(virt);
    event.type = VSTGUI::EventType::KeyUp;
    return event;
}

// A key pressed on a control that has the focus, and what must follow.
struct KeyCase {
    const char* name;
    ParamId id;
    float start;
    VSTGUI::KeyboardEvent event;
    bool consumed;
    float value;
    std::vector<std::string> sequence;
    int secondary; // calls of the secondary action
};

// Focuses control in its frame, presses the case's key through the frame and checks what the
// frame, the control and events saw.
inline void expectKeyOutcome(FramedControl& framed, VSTGUI::CControl& control, const ControlEvents& events,
                             const KeyCase& c) {
    framed.frame->setFocusView(&control);
    VSTGUI::KeyboardEvent event = c.event;
    EXPECT_EQ(framed.frame->platformOnKeyboardEvent(event), c.consumed);
    EXPECT_NEAR(control.getValueNormalized(), c.value, 1e-6);
    EXPECT_EQ(events.sequence, c.sequence);
}

} // namespace qvl::plugin::testing
