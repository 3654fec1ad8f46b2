#pragma once

// One of the twelve clickable sectors of the tuner wheel, with an LED and a label. In
// pitch mode it switches its pitch class on or off; in percussion mode segment 0 is the
// preview switch "PLAY" and segments 1 to 11 are the percussion pads.

#include <chrono>
#include <cstdint>
#include <functional>

#include "plugin/editor/light_button.h"
#include "plugin/editor/wheel_geometry.h"

namespace qvl::plugin {

// All twelve share the wheel face's rectangle; only their hit tests separate them.
class NoteSegment : public LightButton {
public:
    using Clock = std::chrono::steady_clock;

    // LED and accent as drawn.
    struct Look {
        bool lit;
        bool accent;
    };

    // Segment index (0..11) in pitch mode; action is the middle-click and, on a pad, the
    // Backspace action.
    NoteSegment(VSTGUI::IControlListener* segmentListener, int32_t segmentIndex, std::function<void()> action);
    ~NoteSegment() override;

    // What the editor's refresh shows: the mode, the pad's learned state, the number of
    // examples recorded so far (-1 when no recording runs), the preview and its blink.
    // Sets the title, tag and tooltip for the mode; a press in progress is cancelled when
    // the tag changes.
    void setState(bool percussionMode, bool learned, bool learnedDisabled, int32_t recordedExamples, bool previewActive,
                  bool blinkPhase);

    void draw(VSTGUI::CDrawContext* context) override;
    // Within the segment's sector of the ring.
    bool hitTest(const VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons = -1) override;
    // Backspace on a pad runs the secondary action; other keys as on any LightButton.
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;

    // A 2-unit band around the sector.
    bool getFocusPath(VSTGUI::CGraphicsPath& outPath) override;

    // The LED and accent at the time now (the next example to record blinks).
    Look look(Clock::time_point now) const;

    int32_t getIndex() const { return index; }
    bool isPlaySegment() const { return playSegment; }

private:
    int32_t index;
    int32_t recordedExamples{-1};
    std::function<void()> segmentAction;
    bool percussionMode{false};
    bool learned{false};
    bool learnedDisabled{false};
    bool isNextExample{false};
    bool previewActive{false};
    bool blinkPhase{false};
    bool playSegment{false};
    Clock::time_point nextExampleStart{};
};

} // namespace qvl::plugin
