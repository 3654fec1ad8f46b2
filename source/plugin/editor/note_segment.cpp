/*
 * Drives one wheel sector from the editor's refresh: setState stores the mode, learned, recording
 * and preview flags and switches title, tag and tooltip; look turns those flags and the clock into
 * the LED and accent that draw paints at the sector's label point. Hit testing and the focus
 * outline follow the sector shape, not the shared face rectangle.
 */
#include "plugin/editor/note_segment.h"

#include <cmath>
#include <string>
#include <utility>

#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/text_helpers.h"
#include "plugin/editor/wheel_geometry.h"
#include "plugin/param_ids.h"

#include "sdk/vstgui/cdrawcontext.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

constexpr auto kBlinkPeriod = std::chrono::milliseconds(500);
constexpr CCoord kLedTextOffset = 6;
constexpr double kFocusBand = 2;

// Pitch mode maps index i to pitchClassBase + i; percussion maps 0 to the preview tag and i from 1
// on to percussionPadBase + i.
int32_t tagFor(bool percussionMode, int32_t index) {
    if (!percussionMode) {
        return ControlTag::pitchClassBase + index;
    }
    return index == 0 ? ControlTag::percussionPreview : ControlTag::percussionPadBase + index;
}

} // namespace

// The action serves as the middle-click action and is kept again for Backspace on a pad.
NoteSegment::NoteSegment(IControlListener* segmentListener, int32_t segmentIndex, std::function<void()> action)
    : LightButton(kWheelFaceRect, segmentListener, ControlTag::pitchClassBase + segmentIndex,
                  kPitchClassNames[segmentIndex], action),
      index(segmentIndex),
      segmentAction(std::move(action)) {}

NoteSegment::~NoteSegment() = default;

void NoteSegment::setState(bool percussion, bool isLearned, bool isLearnedDisabled, int32_t examples, bool preview,
                           bool blink) {
    percussionMode = percussion;
    learned = isLearned;
    const bool next = examples >= 0 && examples == index;
    // The blink clock restarts only when this segment becomes the next example, so its blink
    // begins in the off phase.
    if (next && !isNextExample) {
        nextExampleStart = Clock::now();
    }
    isNextExample = next;
    recordedExamples = examples;

    const int32_t newTag = tagFor(percussion, index);
    // A press would otherwise end on the other mode's parameter.
    if (newTag != getTag() && isEditing()) {
        onMouseCancel();
    }

    learnedDisabled = isLearnedDisabled;
    previewActive = preview;
    blinkPhase = blink;
    // Segment 0 is the PLAY switch only outside recording; while recording it counts as an example
    // like the others.
    playSegment = percussion && index == 0 && examples < 0;

    if (!percussion) {
        setTitle(kPitchClassNames[index]);
    } else if (playSegment) {
        setTitle("PLAY");
    } else {
        setTitle(std::to_string(index + 1).c_str());
    }
    setTag(newTag);
    setTooltipText(percussion ? nullptr : kPitchClassNames[index]);
}

NoteSegment::Look NoteSegment::look(Clock::time_point now) const {
    const bool recording = recordedExamples >= 0;
    bool lit = false;
    if (playSegment) {
        lit = previewActive;
    } else if (recording) {
        // With 3 examples recorded, segments 0 to 2 are lit.
        lit = index < recordedExamples;
    } else if (!percussionMode || learned) {
        // In preview the LED follows the blink phase or a press instead of the value; an unlearned
        // pad stays dark.
        lit = previewActive ? blinkPhase || showsAccent() : getValue() > 0.5f;
    }

    bool accent = false;
    if (recording) {
        // The next example blinks in 500 ms halves, off first: 750 ms after it started gives phase
        // 1, accent on. Segments past it are accented steadily.
        accent = isNextExample ? ((now - nextExampleStart) / kBlinkPeriod) % 2 != 0 : index > recordedExamples;
    } else {
        accent = !previewActive && (learnedDisabled || showsAccent());
    }
    return {lit, accent};
}

void NoteSegment::draw(CDrawContext* context) {
    const Look shown = look(Clock::now());
    context->setDrawMode(kAntiAliasing);
    context->setFont(getFont(), kButtonFontSize);
    const std::string& caption = getTitle();
    const CCoord width = context->getStringWidth(caption);
    // The LED, the gap and the title centred together on the label's point.
    const CPoint label = wheelPoint(kWheelLabelRadius, sectorCentreAngle(index));
    const CPoint led(label.x - (width + 12) / 2 + 3, label.y);
    drawLedLabel(*context, caption, led, shown.lit, shown.accent, kTextColour, kLedTextOffset);
    setDirty(false);
}

bool NoteSegment::hitTest(const CPoint& where, const CButtonState&) { return isInPitchSector(index, where.x, where.y); }

void NoteSegment::onKeyboardEvent(KeyboardEvent& event) {
    // Backspace on a pad is consumed on both key down and key up but runs the action only on key
    // down, so the base never sees it.
    if (getTag() >= ControlTag::percussionPadBase && event.virt == VirtualKey::Back && event.modifiers.empty()) {
        event.consumed = true;
        if (event.type == EventType::KeyDown && segmentAction) {
            segmentAction();
        }
        return;
    }
    LightButton::onKeyboardEvent(event);
}

bool NoteSegment::getFocusPath(CGraphicsPath& outPath) {
    buildSectorPath(outPath, index, kFocusBand);
    buildSectorPath(outPath, index, 0);
    return true;
}

} // namespace qvl::plugin
