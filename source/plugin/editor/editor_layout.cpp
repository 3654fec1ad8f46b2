// The editor window's views: the wheel on the left, the profile labels and the grid of
// controls on the right, the selectors above and below the wheel, the wordmark.

#include "plugin/editor/editor.h"

#include "engine/chord_shapes.h"
#include "plugin/controller.h"
#include "plugin/editor/artwork.h"
#include "plugin/editor/background_scanlines.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/dragger.h"
#include "plugin/editor/edge_knob.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/light_button.h"
#include "plugin/editor/note_segment.h"
#include "plugin/editor/pitch_display.h"
#include "plugin/editor/scale_button.h"
#include "plugin/editor/scale_table.h"
#include "plugin/editor/shaped_controls.h"
#include "plugin/editor/wheel_surface.h"

#include "sdk/vstgui/cframe.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// The frame covers the whole editor at its base size; the panels below are placed inside it.
constexpr CRect kFrameRect(0, 0, kEditorWidth, kEditorHeight);
constexpr CRect kLeftPanelRect(0, 0, 256, 328);
// The right panel starts at x = 0, as the left one does, so the two rectangles overlap over x 0 to
// 256.
constexpr CRect kRightPanelRect(0, 0, 540, 304);
// The right panel overlaps the wheel's rectangle; it takes clicks only right of it.
constexpr CRect kRightPanelMouseArea(260, 0, 540, 304);
// Tooltips appear after one second of hovering.
constexpr std::uint32_t kTooltipDelayMs = 1000;

// The arrows of the selectors, as UTF-8.
constexpr const char* kPreviousArrow = "\u3008";
constexpr const char* kNextArrow = "\u3009";

// Rows of the scale selector above the wheel and the chord selector below it.
constexpr CCoord kScaleRowTop = 20;
// The scale row spans y 20 to 32 and the chord row y 296 to 308, both kSelectorRowHeight tall.
constexpr CCoord kChordRowTop = 296;
constexpr CCoord kSelectorRowHeight = 12;
// Horizontally each row is split into the previous arrow (x 20 to 38), the name (38 to 226) and
// the next arrow (226 to 244).
constexpr CCoord kArrowLeft = 20;
constexpr CCoord kNameLeft = 38;
constexpr CCoord kNameRight = 226;
constexpr CCoord kArrowRight = 244;

// A null tooltip means the label gets no text of its own, as for the first two entries.
struct ProfileLabelEntry {
    std::int32_t tag;
    const char* title;
    const char* tooltip;
};
// Index j here is also the index into profileLabels. refreshControlPanel lights entry 2 from
// Percussion and entries 0 and 1 when inputProfile rounds to their index, so the order matters.
// The array needs at least profileLabels.size() entries.
constexpr ProfileLabelEntry kProfileLabels[] = {
    {ControlTag::profileGeneral, "GENERAL", nullptr},
    {ControlTag::profilePlucked, "PLUCKED", nullptr},
    {static_cast<std::int32_t>(toParamID(ParamId::percussion)), "PERC", "Percussion"},
};

// The three buttons of one selector row.
CRect previousArrowRect(CCoord top) { return {kArrowLeft, top, kNameLeft, top + kSelectorRowHeight}; }
// For example, nameRect(kScaleRowTop) is {38, 20, 226, 32}.
CRect nameRect(CCoord top) { return {kNameLeft, top, kNameRight, top + kSelectorRowHeight}; }
CRect nextArrowRect(CCoord top) { return {kNameRight, top, kArrowRight, top + kSelectorRowHeight}; }

} // namespace

// Views are added back to front: the scanlines first, the wordmark last and on top. Replacing
// aliveToken releases the previous token, so a picker callback still pending from an earlier frame
// finds its weak pointer expired. Clearing shown sets shown.valid to false, so the first refresh
// gives every segment its state.
void Editor::buildFrame() {
    closed = false;
    aliveToken = std::make_shared<std::uint8_t>(0);
    shown = {};
    frame = new CFrame(kFrameRect, this);
    frame->setBackgroundColor(kBackgroundColour);
    frame->setFocusDrawingEnabled(false);
    frame->enableTooltips(true, kTooltipDelayMs);
    frame->setTooltipFont(makeEditorFont(kButtonFontSize));
    frame->addView(new BackgroundScanlines());
    frame->addView(buildWheelPanel());
    frame->addView(buildControlPanel());
    addSelectors();
    frame->addView(new AppWordmark());
    // refreshFromController dereferences midiToggle, the segments, both name buttons, the
    // threshold knob and the pitch display, so it runs only after every builder has filled them
    // in.
    refreshFromController();
    applyContentScale();
}

// Only the editor's own pointers are cleared; nothing is deleted here.
void Editor::forgetViews() {
    scaleNameButton = nullptr;
    chordButton = nullptr;
    moreButton = nullptr;
    midiToggle = nullptr;
    pitchDisplay = nullptr;
    segments = {};
    profileLabels = {};
    thresholdKnob = nullptr;
    gridControls = {};
}

// The wheel surface takes no mouse input, so it never answers clicks in its area. Each segment's
// secondary action keeps its own index i by value.
CViewContainer* Editor::buildWheelPanel() {
    auto* panel = new ShapedControls(kLeftPanelRect);
    auto* surface = new WheelSurface(kWheelSurfaceRect);
    surface->setMouseEnabled(false);
    panel->addView(surface);
    pitchDisplay = new PitchDisplay(controller);
    panel->addView(pitchDisplay);
    for (int i = 0; i < kPitchClassCount; ++i) {
        segments[i] = new NoteSegment(this, i, [this, i] { segmentSecondaryAction(i); });
        panel->addView(segments[i]);
    }
    return panel;
}

// Grid controls are created in kKnobGridLayout.creationOrder but stored at their row index, so
// gridControls is always indexed by row. The threshold knob is added right after the first
// kGridRowsBeforeThreshold controls, which fixes its place in the panel's view order.
CViewContainer* Editor::buildControlPanel() {
    auto* panel = new ShapedControls(kRightPanelRect);
    panel->setMouseableArea(kRightPanelMouseArea);
    for (int j = 0; j < static_cast<int>(profileLabels.size()); ++j) {
        const ProfileLabelEntry& entry = kProfileLabels[j];
        profileLabels[j] = new ProfileLabel(gridSlotRect(kProfileCell, j), this, entry.tag, entry.title,
                                            [this, j] { profileSecondaryAction(j); });
        profileLabels[j]->setTooltipText(entry.tooltip);
        panel->addView(profileLabels[j]);
    }
    for (int n = 0; n < kGridRowCount; ++n) {
        const int row = kKnobGridLayout.creationOrder[n];
        gridControls[row] = makeGridControl(row);
        gridControls[row]->setTooltipText(kKnobGridLayout.tooltip[row]);
        panel->addView(gridControls[row]);
        if (n + 1 == kGridRowsBeforeThreshold) {
            // The device status arrives before the first tick lights the MIDI toggle.
            controller->queryMidiStatus();
            thresholdKnob = new EdgeKnob(knobCellRect(kThresholdCell), this,
                                         static_cast<std::int32_t>(toParamID(ParamId::inputThreshold)),
                                         [this] { thresholdSecondaryAction(); });
            panel->addView(thresholdKnob);
        }
    }
    // The static_cast does not check the type: the layout must give kMidiGridRow the stackToggle
    // kind.
    midiToggle = static_cast<StackToggle*>(gridControls[kMidiGridRow]);
    moreButton = new LightButton(knobCellRect(kMoreCell), this, ControlTag::more, "MORE", nullptr);
    // A kick-style button returns to 0 after each click instead of staying on.
    moreButton->setStyle(CTextButton::kKickStyle);
    panel->addView(moreButton);
    return panel;
}

// The reset action captures the tag by value. The edgeKnob case breaks out to the final return,
// which also serves any kind not listed, so a control is always returned. Only the EdgeKnob
// constructor takes no label.
CControl* Editor::makeGridControl(int row) {
    const CRect place = gridControlRect(row);
    const std::int32_t tag = kKnobGridLayout.tag[row];
    const char* label = kKnobGridLayout.label[row];
    auto reset = [this, tag] { gridSecondaryAction(tag); };
    switch (kKnobGridLayout.kind[row]) {
        case GridControlKind::dragger: return new Dragger(place, this, tag, label, reset);
        case GridControlKind::stackToggle: return new StackToggle(place, this, tag, label, reset);
        case GridControlKind::edgeKnob: break;
    }
    return new EdgeKnob(place, this, tag, reset);
}

// The selectors go straight into the frame, after both panels, so they draw above them. Both
// arrows of a row share the row's reset action, and only the name buttons open a menu. The chord
// name starts as shape 0; refreshChordButton then shows the current chord.
void Editor::addSelectors() {
    auto scaleReset = [this] { scaleSecondaryAction(); };
    auto chordReset = [this] { chordSecondaryAction(); };
    frame->addView(new ScaleButton(previousArrowRect(kScaleRowTop), this, ControlTag::scalePrevious, kPreviousArrow,
                                   scaleReset, nullptr));
    scaleNameButton = new ScaleButton(nameRect(kScaleRowTop), this, ControlTag::scaleName, kScaleTable[scaleIndex].name,
                                      scaleReset, [this] { scaleMenuAction(); });
    frame->addView(scaleNameButton);
    frame->addView(
        new ScaleButton(nextArrowRect(kScaleRowTop), this, ControlTag::scaleNext, kNextArrow, scaleReset, nullptr));

    auto* previousChord = new ScaleButton(previousArrowRect(kChordRowTop), this, ControlTag::chordPrevious,
                                          kPreviousArrow, chordReset, nullptr);
    previousChord->setTooltipText("Previous chord (monophonic only)");
    frame->addView(previousChord);
    chordButton =
        new ScaleButton(nameRect(kChordRowTop), this, static_cast<std::int32_t>(toParamID(ParamId::chordEnabled)),
                        kChordShapes[0].name, chordReset, [this] { chordMenuAction(); });
    // Tagged with the chordEnabled parameter and styled on/off, the chord name button switches the
    // chord on or off with each click.
    chordButton->setStyle(CTextButton::kOnOffStyle);
    frame->addView(chordButton);
    auto* nextChord =
        new ScaleButton(nextArrowRect(kChordRowTop), this, ControlTag::chordNext, kNextArrow, chordReset, nullptr);
    nextChord->setTooltipText("Next chord (monophonic only)");
    frame->addView(nextChord);
}

} // namespace qvl::plugin
