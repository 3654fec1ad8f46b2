#pragma once

// The plug-in's editor window: one frame of 540 x 328 design units zoomed by the
// host's content scale, refreshed from the controller on an idle timer. It reads and
// writes parameters only through the controller. [host UI thread]

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "plugin/editor/editor_snapshot.h"
#include "plugin/editor/knob_grid_layout.h"
#include "plugin/param_ids.h"
#include "sdk/vst3/view.h"
#include "sdk/vstgui/ccontrol.h"
#include "sdk/vstgui/coptionmenu.h"
#include "sdk/vstgui/ctextbutton.h"
#include "sdk/vstgui/cviewcontainer.h"
#include "sdk/vstgui/vstgui_editor.h"

namespace qvl::plugin {

class Controller;
class EdgeKnob;
class LightButton;
class NoteSegment;
class PitchDisplay;
class ProfileLabel;
class StackToggle;

inline constexpr int kIdleRateMs = 33;
inline constexpr int kMidiQueryTicks = 10;
// The content scales screens have: a 135 x 82 to a 4320 x 2624 window (45 MB of back buffer).
inline constexpr double kSmallestContentScale = 0.25;
inline constexpr double kLargestContentScale = 8.0;
// The display values the pitch display draws from: ten single ones and three runs of voices.
inline constexpr int kPitchDisplayInputCount = 10 + 3 * kVoiceCount;

class Editor : public Steinberg::Vst::VSTGUIEditor,
               public VSTGUI::IControlListener,
               public Steinberg::IPlugViewContentScaleSupport,
               public Steinberg::Vst::IParameterFinder,
               public IEditorSnapshot {
public:
    // Opens a link given as UTF-8 text; true when it was opened.
    using LinkOpener = bool (*)(const char*);

    // Without a link opener, links go to openLink.
    Editor(Controller* controller, LinkOpener linkOpener);
    ~Editor() override;

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override;
    Steinberg::uint32 release() override;

    // False when a frame already exists or the window cannot be made.
    bool open(void* parent, const VSTGUI::PlatformType& type, VSTGUI::IPlatformFrameConfig* config) override;
    void close() override;

    // Only the size of the current content scale is accepted; the rectangle's corners may lie
    // anywhere in the 32-bit range.
    Steinberg::tresult onSize(Steinberg::ViewRect* newSize) override;
    // Every tenth timer tick asks the processor for the MIDI device status.
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    void valueChanged(VSTGUI::CControl* control) override;
    // kInvalidArgument outside kSmallestContentScale to kLargestContentScale.
    Steinberg::tresult setContentScaleFactor(ScaleFactor factor) override;
    Steinberg::tresult findParameter(Steinberg::int32 x, Steinberg::int32 y,
                                     Steinberg::Vst::ParamID& resultTag) override;

    // With no window open, a frame is built for the picture and closed again.
    Steinberg::tresult renderSnapshot(void* pixels, Steinberg::int32 width, Steinberg::int32 height,
                                      Steinberg::int32 stride) override;

    void forget() override { release(); }
    void remember() override { addRef(); }

    double getContentScaleFactor() const { return contentScaleFactor; }
    VSTGUI::CFrame* getFrame() const override { return frame; }

private:
    // Creates the frame and its views, shows the current parameters and applies the
    // content scale.
    void buildFrame();
    // The wheel and its segments; the profile labels, the grid and "MORE"; the scale and
    // chord selectors.
    VSTGUI::CViewContainer* buildWheelPanel();
    VSTGUI::CViewContainer* buildControlPanel();
    VSTGUI::CControl* makeGridControl(int row);
    void addSelectors();
    // Zooms the frame to the content scale and sizes the view to it.
    bool applyContentScale();
    // Every view in line with the controller's values, the device status and the preview.
    void refreshFromController();
    // Its steps: the wheel's segments (answers the mask of the enabled pitch classes), the
    // labels and the grid, the chord name, the threshold knob, the pitch display.
    std::uint16_t refreshSegments(bool percussionOn, long learnedMask, std::int32_t recordedExamples);
    void refreshControlPanel(bool percussionOn);
    void refreshChordButton(std::uint16_t enabledMask);
    void refreshThresholdKnob(bool waitingForQuiet);
    void refreshPitchDisplay();
    // Nulls the pointers to the views the frame owned.
    void forgetViews();

    // The state a segment was last given, and its LED and accent when last refreshed.
    struct SegmentState {
        bool percussionMode;
        bool learned;
        bool learnedDisabled;
        std::int32_t recordedExamples;
        bool previewActive;
        bool blinkPhase;
        bool operator==(const SegmentState&) const = default;
    };
    struct SegmentLook {
        bool lit;
        bool accent;
        bool operator==(const SegmentLook&) const = default;
    };
    // What the refresh showed last, where the views cannot tell it themselves.
    struct ShownState {
        std::array<SegmentState, kPitchClassCount> segmentStates{};
        std::array<SegmentLook, kPitchClassCount> segmentLooks{};
        std::array<double, kPitchDisplayInputCount> pitchDisplayInputs{};
        // False until the first refresh of a new frame, which sets every view.
        bool valid = false;
    };

    double contentScaleFactor = 1.0;
    // The views the refresh keeps up to date; owned by the frame.
    LightButton* moreButton = nullptr;
    StackToggle* midiToggle = nullptr;
    int idleTickCount = 0;
    Controller* controller;
    LinkOpener linkOpener;
    PitchDisplay* pitchDisplay = nullptr;
    std::array<NoteSegment*, kPitchClassCount> segments{};
    bool previewPlaying = false;
    std::array<ProfileLabel*, 3> profileLabels{};
    EdgeKnob* thresholdKnob = nullptr;
    // Indexed by the row of kKnobGridLayout; row 12 is also midiToggle.
    std::array<VSTGUI::CControl*, kGridRowCount> gridControls{};
    ShownState shown;
    bool closed = false;
    std::shared_ptr<std::uint8_t> aliveToken;

    //--- Control handling (editor_controls.cpp, editor_picker_menu.cpp) ---
public:
    // The host's begin and end of a gesture on the control's parameter, if it has one.
    void beginEdit(Steinberg::int32 tag) override;
    void endEdit(Steinberg::int32 tag) override;

    // Secondary actions the views run on a middle click, a right click or Backspace.
    // A segment's: resets the pitch classes, or in percussion mode cancels the recording
    // or forgets the pad.
    void segmentSecondaryAction(int segment);
    // A profile label's (0 "GENERAL", 1 "PLUCKED", 2 "PERC"): resets its parameter.
    void profileSecondaryAction(int label);
    // A grid control's: resets its parameter; the MIDI toggle asks for the device again.
    void gridSecondaryAction(Steinberg::int32 tag);
    void thresholdSecondaryAction();
    // Back to the first scale, nothing applied.
    void scaleSecondaryAction();
    void scaleMenuAction();
    // Chord and Chord enabled back to their defaults.
    void chordSecondaryAction();
    void chordMenuAction();

private:
    // Every control's reaction to a change the user made, by tag.
    void togglePreview(VSTGUI::CControl* control);
    void clickPad(VSTGUI::CControl* control);
    void toggleMidiDevice();
    // False when the click only puts the label's look back.
    bool selectProfile(VSTGUI::CControl* control);
    // Writes the control's value to its parameter and tells the host, with what the
    // controller's interlocks moved.
    void writeParameter(VSTGUI::CControl* control);

    // One gesture towards the host: begin, the controller's interlocked store, perform, end.
    void editParameter(Steinberg::Vst::ParamID id, double value);
    // Tells the host the value the controller holds.
    void announce(Steinberg::Vst::ParamID id);
    double parameter(Steinberg::Vst::ParamID id) const;
    int chordRow() const;
    // Bit n set: percussion pad n is learned.
    long learnedPads() const;

    // Moves the chord by delta rows (wrapping), as one edit.
    void stepChord(int delta);
    // Moves the shown scale by delta rows (wrapping); changes no parameter.
    void stepScale(int delta);
    // Switches the pitch classes to the shown scale.
    void applyScaleMask();
    // Sets count parameters from first on to their defaults, each as one edit.
    void resetParameters(Steinberg::Vst::ParamID first, int count);

    // The chord or scale list below its name button; the choice is applied when it comes.
    void showPickerMenu(bool chords);
    void applyPickerChoice(VSTGUI::COptionMenu* menu, bool chords);

    // Editor-only: the row of the scale table the scale selector shows.
    Steinberg::int32 scaleIndex = 0;
    // Steady-clock nanoseconds of the last preview toggle.
    Steinberg::int64 previewToggleTime = 0;
    VSTGUI::CTextButton* scaleNameButton = nullptr;
    VSTGUI::CTextButton* chordButton = nullptr;

    // The About page, laid over the window as the frame's modal view.
    friend class EditorTestAccess;
    // Opens the page unless it is open already or there is no frame.
    void showAbout();
    // Closes the page after the event being processed, or at once outside events.
    void dismissAbout();
    // The page's Escape action.
    std::function<void()> aboutCloseAction();
    // The teardown that dismissAbout defers; it does nothing once the editor has closed,
    // even when a later frame shows the page again.
    std::function<void()> aboutTeardown();
    void finishDismissAbout();

    VSTGUI::ModalViewSessionID aboutSessionId = 0;
    bool aboutOpen = false;
};

} // namespace qvl::plugin
