// The editor window's views in place, what the host's parameter finder sees under the
// pointer, and the refresh from the controller: an editor of an in-process controller,
// embedded in the test host's window on a private X display.

#include "plugin/editor/editor.h"

#include "engine/chord_shapes.h"
#include "plugin/controller.h"
#include "plugin/editor/artwork.h"
#include "plugin/editor/background_scanlines.h"
#include "plugin/editor/dragger.h"
#include "plugin/editor/edge_knob.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/light_button.h"
#include "plugin/editor/note_segment.h"
#include "plugin/editor/pitch_display.h"
#include "plugin/editor/scale_button.h"
#include "plugin/editor/scale_table.h"
#include "plugin/editor/shaped_controls.h"
#include "plugin/editor/wheel_geometry.h"
#include "plugin/editor/wheel_surface.h"
#include "plugin/param_ids.h"
#include "tests/plugin/editor/editor_test_access.h"

#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/cvstguitimer.h"
#include "tests/host/editor_host.h"
#include "tests/host/private_display.h"
#include "tests/host/recording_peer.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace qvl::plugin;
using namespace qvl::test_host;
using namespace Steinberg;
using namespace std::chrono_literals;
using qvl::kChordShapes;
using VSTGUI::CControl;
using VSTGUI::CPoint;
using VSTGUI::CRect;
using VSTGUI::CView;
using VSTGUI::CViewContainer;

// Controls bound to a parameter carry that parameter's ID as their tag, so the expected tags below
// can be written from a ParamId.
constexpr int32 tagOf(ParamId id) { return static_cast<int32>(toParamID(id)); }

// Builds a controller wired to a recording peer and component handler, opens its editor view and
// embeds it in an EditorHost window on the private X display, so every test starts from a painted,
// default-state editor.
class EditorLayout : public ::testing::Test {
protected:
    // Initialize, connect and the handler all come before createView, and the frame is read only
    // after attach, when the host has opened the view.
    void SetUp() override {
        // GTEST_SKIP here skips the test body but TearDown still runs, which is why TearDown
        // checks editorHost before detaching.
        if (qvl::test::privateDisplay().empty()) {
            GTEST_SKIP() << "no X server (Xvfb) could be started";
        }
        ASSERT_EQ(controller->initialize(hostContext.get()), kResultOk);
        ASSERT_EQ(controller->connect(peer.get()), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(handler.get()), kResultOk);
        view = Ref<IPlugView>::adopt(controller->createView(Vst::ViewType::kEditor));
        editor = dynamic_cast<Editor*>(view.get());
        ASSERT_NE(editor, nullptr);
        editorHost = std::make_unique<EditorHost>(qvl::test::privateDisplay());
        ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
        frame = editor->getFrame();
        ASSERT_NE(frame, nullptr);
    }
    // Undoes SetUp in reverse: the window lets go of the view before the view reference and the
    // host are dropped, and the controller is disconnected and terminated last.
    void TearDown() override {
        if (editorHost) {
            editorHost->detach();
        }
        // Drops the test's reference to the view; the controller lives on through owner until the
        // fixture itself is destroyed.
        view = Ref<IPlugView>();
        editorHost.reset();
        controller->disconnect(peer.get());
        controller->terminate();
    }

    // Panels are found by their index among the frame's children, the drawing order that
    // FrameHoldsBackdropPanelsSelectorsAndWordmarkInDrawingOrder pins down.
    CViewContainer* panel(uint32 index) const { return frame->getView(index)->asViewContainer(); }
    CViewContainer* wheelPanel() const { return panel(1); }
    CViewContainer* controlPanel() const { return panel(2); }
    // The wheel panel's first two children are the ring surface and the pitch display, so segment
    // i is child 2 + i; a view of another type there gives null.
    NoteSegment* segment(int i) const { return dynamic_cast<NoteSegment*>(wheelPanel()->getView(2 + i)); }
    // The control with the tag anywhere in the window.
    CControl* control(int32 tag) const {
        CControl* found = nullptr;
        forEachView(frame, [&](CView* v) {
            auto* c = dynamic_cast<CControl*>(v);
            if (c != nullptr && c->getTag() == tag && found == nullptr) {
                found = c;
            }
        });
        return found;
    }
    template <class View>
    View* controlAs(int32 tag) const {
        return dynamic_cast<View*>(control(tag));
    }

    // Pre-order walk: each container is visited itself and then its children, at every depth.
    static void forEachView(CViewContainer* container, const std::function<void(CView*)>& visit) {
        for (CView* child : container->getChildren()) {
            visit(child);
            if (CViewContainer* inner = child->asViewContainer()) {
                forEachView(inner, visit);
            }
        }
    }
    // A tick lets the window paint what was invalidated, and drawing a view clears its
    // dirty flag. So with every view marked dirty beforehand (which invalidates nothing),
    // the views that come out clean are those the tick redrew.
    void markEveryViewDirty() const {
        forEachView(frame, [](CView* v) { v->setDirty(true); });
    }
    // Only leaf views are reported, so a container that is drawn along with its children never
    // appears in the list.
    std::vector<CView*> redrawnViews() const {
        std::vector<CView*> redrawn;
        forEachView(frame, [&](CView* v) {
            if (v->asViewContainer() == nullptr && !v->isDirty()) {
                redrawn.push_back(v);
            }
        });
        return redrawn;
    }
    // Drives the editor's refresh by sending the timer message straight to notify, so each test
    // decides exactly when a refresh happens.
    void tick() const { editor->notify(nullptr, VSTGUI::CVSTGUITimer::kMsgTimer); }

    // offset picks the n-th parameter of a run, such as the twelfth pitch-class enable with
    // enablePitchClassFirst and 11.
    void set(ParamId id, double value, int offset = 0) { controller->setParamNormalized(toParamID(id, offset), value); }
    // Sends the controller the device-status message with the status as an int64 attribute, and
    // asserts it was accepted.
    void setDeviceStatus(qvl::midi::MidiDeviceStatus status) {
        Ref<HostMessage> message = HostMessage::create("qvl.midi.status");
        message->attributes().setInt("status", static_cast<int64>(status));
        ASSERT_EQ(controller->notify(message.get()), kResultOk);
    }
    // The coordinates are truncated to whole pixels; any result other than kResultOk is reported
    // as no parameter.
    std::optional<Vst::ParamID> parameterAt(double x, double y) {
        Vst::ParamID id = 9999;
        if (editor->findParameter(static_cast<int32>(x), static_cast<int32>(y), id) != kResultOk) {
            return std::nullopt;
        }
        return id;
    }

    // controller stays a raw pointer for calls while owner adopts its single reference, so the
    // controller is released with the fixture.
    Controller* controller = new Controller();
    Ref<Vst::IEditController> owner = Ref<Vst::IEditController>::adopt(controller);
    Ref<HostApplication> hostContext = HostApplication::create();
    Ref<RecordingPeer> peer = RecordingPeer::create();
    Ref<ComponentHandler> handler = ComponentHandler::create();
    std::unique_ptr<EditorHost> editorHost;
    Ref<IPlugView> view;
    Editor* editor = nullptr;
    VSTGUI::CFrame* frame = nullptr;
};

// All four edges must be equal exactly.
bool sameRect(const CRect& a, const CRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Expected drawing order: backdrop, wheel panel, control panel, the six selector buttons at 3 to
// 8, then the wordmark at 9.
TEST_F(EditorLayout, FrameHoldsBackdropPanelsSelectorsAndWordmarkInDrawingOrder) {
    ASSERT_EQ(frame->getNbViews(), 10u);
    EXPECT_NE(dynamic_cast<BackgroundScanlines*>(frame->getView(0)), nullptr);
    EXPECT_NE(dynamic_cast<ShapedControls*>(frame->getView(1)), nullptr);
    EXPECT_NE(dynamic_cast<ShapedControls*>(frame->getView(2)), nullptr);
    EXPECT_NE(dynamic_cast<AppWordmark*>(frame->getView(9)), nullptr);
    EXPECT_TRUE(sameRect(controlPanel()->getMouseableArea(), CRect(260, 0, 540, 304)));

    struct Selector {
        int32 tag;
        std::string title;
        CRect rect;
        std::string tooltip;
        VSTGUI::CTextButton::Style style;
    };
    // The arrows and the scale name are kick buttons that spring back; the chord name alone is an
    // on/off button.
    const auto kick = VSTGUI::CTextButton::kKickStyle;
    const Selector selectors[] = {
        {ControlTag::scalePrevious, "\u3008", {20, 20, 38, 32}, "", kick},
        {ControlTag::scaleName, "MAJOR", {38, 20, 226, 32}, "MAJOR", kick},
        {ControlTag::scaleNext, "\u3009", {226, 20, 244, 32}, "", kick},
        {ControlTag::chordPrevious, "\u3008", {20, 296, 38, 308}, "Previous chord (monophonic only)", kick},
        {tagOf(ParamId::chordEnabled), "Major", {38, 296, 226, 308}, "Major", VSTGUI::CTextButton::kOnOffStyle},
        {ControlTag::chordNext, "\u3009", {226, 296, 244, 308}, "Next chord (monophonic only)", kick},
    };
    // The selectors are the frame's children 3 to 8, in the table's order.
    for (uint32 i = 0; i < std::size(selectors); ++i) {
        const Selector& s = selectors[i];
        auto* button = dynamic_cast<ScaleButton*>(frame->getView(3 + i));
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->getTag(), s.tag) << i;
        EXPECT_EQ(button->getTitle(), s.title) << i;
        EXPECT_EQ(button->getTooltipText(), s.tooltip) << i;
        EXPECT_EQ(button->getStyle(), s.style) << i;
        // The view reaches 6 above and below the rectangle it was given.
        EXPECT_TRUE(sameRect(button->getViewSize(), CRect(s.rect).extend(0, 6))) << i;
    }
}

// Fourteen children: the ring surface, the pitch display and the twelve note segments.
TEST_F(EditorLayout, WheelPanelStacksTheRingTheDisplayAndTwelveSegments) {
    CViewContainer* wheel = wheelPanel();
    ASSERT_EQ(wheel->getNbViews(), 14u);
    EXPECT_NE(dynamic_cast<WheelSurface*>(wheel->getView(0)), nullptr);
    // Neither the ring nor the display takes clicks, so points over them can reach the segments.
    EXPECT_FALSE(wheel->getView(0)->getMouseEnabled());
    EXPECT_NE(dynamic_cast<PitchDisplay*>(wheel->getView(1)), nullptr);
    EXPECT_FALSE(wheel->getView(1)->getMouseEnabled());
    for (int i = 0; i < kPitchClassCount; ++i) {
        NoteSegment* s = segment(i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->getIndex(), i);
        EXPECT_EQ(s->getTag(), ControlTag::pitchClassBase + i);
        EXPECT_EQ(s->getTitle(), kPitchClassNames[i]);
        EXPECT_EQ(s->getTooltipText(), kPitchClassNames[i]);
        // Every segment has the same base rectangle, the square of the whole wheel.
        EXPECT_TRUE(sameRect(s->getBaseRect(), CRect(16, 48, 248, 280)));
    }
}

// Each control-panel child is checked against the table at its own index, so the table order is
// also the order the children are kept in, which the name calls focus order.
TEST_F(EditorLayout, ControlPanelHoldsLabelsGridThresholdKnobAndMoreInFocusOrder) {
    enum Kind { profile, toggle, dragger, knob, round };
    struct Expected {
        int32 tag;
        Kind kind;
        const char* title; // of the buttons
        CRect rect;        // the rectangle given to the view; toggles: centre x and height only
        const char* tooltip;
    };
    const Expected expected[] = {
        {ControlTag::profileGeneral, profile, "GENERAL", {264, 20, 336, 44}, ""},
        {ControlTag::profilePlucked, profile, "PLUCKED", {264, 44, 336, 68}, ""},
        {tagOf(ParamId::percussion), profile, "PERC", {264, 68, 336, 92}, "Percussion"},
        {tagOf(ParamId::polyphony), toggle, "POLY", {392, 20, 392, 44}, "Polyphony"},
        {tagOf(ParamId::maximumPolyphony), dragger, nullptr, {356, 44, 428, 68}, "Maximum polyphony"},
        {tagOf(ParamId::highQualityPolyphony), toggle, "HQ POLY", {392, 68, 392, 92}, "High quality polyphony"},
        {ControlTag::midiDeviceOut, toggle, "MIDI", {484, 20, 484, 44}, "MIDI device out"},
        {tagOf(ParamId::percussionSingleChannel), toggle, "SNGL", {484, 44, 484, 68}, "Percussion single channel"},
        {tagOf(ParamId::inputThreshold), knob, nullptr, {260, 108, 340, 188}, ""},
        {tagOf(ParamId::inputMinimum), dragger, nullptr, {356, 112, 428, 136}, "Input minimum"},
        {tagOf(ParamId::inputMaximum), dragger, nullptr, {356, 136, 428, 160}, "Input maximum"},
        {tagOf(ParamId::shiftOctave), dragger, nullptr, {356, 160, 428, 184}, "Shift octave"},
        {tagOf(ParamId::stability), dragger, nullptr, {448, 112, 520, 136}, "Stability"},
        {tagOf(ParamId::velocity), toggle, "VELOCITY", {484, 136, 484, 160}, ""},
        {tagOf(ParamId::retrigger), toggle, "RETRIGGER", {484, 160, 484, 184}, ""},
        {tagOf(ParamId::minimumDuration), knob, nullptr, {260, 200, 340, 280}, "Minimum duration"},
        {tagOf(ParamId::hold), knob, nullptr, {352, 200, 432, 280}, ""},
        {ControlTag::more, round, "MORE", {444, 200, 524, 280}, ""},
    };
    CViewContainer* right = controlPanel();
    // Any extra or missing child in the control panel fails here before the per-view checks.
    ASSERT_EQ(right->getNbViews(), std::size(expected));
    std::vector<CView*> focusOrder;
    for (uint32 i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        CView* v = right->getView(i);
        auto* c = dynamic_cast<CControl*>(v);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->getTag(), e.tag) << i;
        // Every control reports its changes to the editor.
        EXPECT_EQ(c->getListener(), editor) << i;
        EXPECT_EQ(v->getTooltipText(), e.tooltip) << i;
        EXPECT_TRUE(v->wantsFocus()) << i;
        switch (e.kind) {
            case profile: EXPECT_NE(dynamic_cast<ProfileLabel*>(v), nullptr) << i; break;
            case toggle: EXPECT_NE(dynamic_cast<StackToggle*>(v), nullptr) << i; break;
            case dragger: EXPECT_NE(dynamic_cast<Dragger*>(v), nullptr) << i; break;
            case knob: EXPECT_NE(dynamic_cast<EdgeKnob*>(v), nullptr) << i; break;
            case round:
                // typeid demands exactly LightButton, so a subclass in its place would fail.
                EXPECT_EQ(typeid(*v), typeid(LightButton)) << i;
                EXPECT_EQ(dynamic_cast<LightButton*>(v)->getStyle(), VSTGUI::CTextButton::kKickStyle);
                break;
        }
        // Titles are only compared for text buttons that have one in the table.
        if (auto* button = dynamic_cast<VSTGUI::CTextButton*>(v); button != nullptr && e.title != nullptr) {
            EXPECT_EQ(button->getTitle(), e.title) << i;
        }
        const CRect area = v->getMouseableArea();
        if (e.kind == toggle) {
            // Toggles size themselves to their title, so only the centre and the vertical span are
            // fixed; POLY, for one, centres on x = 392 between y = 20 and 44.
            EXPECT_DOUBLE_EQ((area.left + area.right) / 2, e.rect.left) << i;
            EXPECT_EQ(area.top, e.rect.top) << i;
            EXPECT_EQ(area.bottom, e.rect.bottom) << i;
            // The width must lie in the range above 12 and up to 72.
            EXPECT_GT(area.getWidth(), 12) << i;
            EXPECT_LE(area.getWidth(), 72) << i;
        } else {
            EXPECT_TRUE(sameRect(area, e.rect)) << i << ": " << area.left << ", " << area.top;
        }
    }
    // The toggles stacked in one cell share one width.
    const auto width = [&](int32 tag) { return control(tag)->getMouseableArea().getWidth(); };
    EXPECT_EQ(width(tagOf(ParamId::polyphony)), width(tagOf(ParamId::highQualityPolyphony)));
    EXPECT_EQ(width(ControlTag::midiDeviceOut), width(tagOf(ParamId::percussionSingleChannel)));
    EXPECT_EQ(width(tagOf(ParamId::velocity)), width(tagOf(ParamId::retrigger)));
    // The VELOCITY/RETRIGGER cell comes out wider than the MIDI/SNGL cell.
    EXPECT_GT(width(tagOf(ParamId::retrigger)), width(ControlTag::midiDeviceOut));
}

// Exactly one qvl.midi.query message reached the peer, and with no timer callback run yet it must
// have been sent while the editor was built.
TEST_F(EditorLayout, BuildingAsksForTheDeviceStatusOnceBeforeTheFirstTick) {
    int queries = 0;
    for (const auto& m : peer->messages) {
        queries += m.id == "qvl.midi.query" ? 1 : 0;
    }
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(editorHost->timerCallbacks(), 0u);
}

// Each of the 13 steps is a full kick press: value 1 then 0, each passed to valueChanged.
TEST_F(EditorLayout, AReopenedWindowShowsTheScaleChosenBefore) {
    for (int step = 0; step < 13; ++step) { // "MAJOR" to "BLUES"
        CControl* next = control(ControlTag::scaleNext);
        next->setValue(1);
        editor->valueChanged(next);
        next->setValue(0);
        editor->valueChanged(next);
    }
    ASSERT_EQ(controlAs<ScaleButton>(ControlTag::scaleName)->getTitle(), "BLUES");
    // Detaching and reattaching rebuilds the frame, so the frame pointer is read again before the
    // scale title is checked.
    ASSERT_EQ(editorHost->detach(), kResultOk);
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    frame = editor->getFrame();
    EXPECT_EQ(controlAs<ScaleButton>(ControlTag::scaleName)->getTitle(), "BLUES");
    EXPECT_EQ(controlAs<ScaleButton>(tagOf(ParamId::chordEnabled))->getTitle(), "Major");
}

// Only deep, mouse-enabled views count as hits, the same search a click would use.
TEST_F(EditorLayout, PointsLeftOfTheControlPanelGoToTheWheel) {
    const VSTGUI::GetViewOptions options = VSTGUI::GetViewOptions().deep().mouseEnabled();
    // Segment 3 (E, at 3 o'clock) reaches x = 244; the panel would take it from x = 0.
    CView* hit = frame->getViewAt(CPoint(240, 164), options);
    EXPECT_EQ(hit, segment(3));
    // These points lie between the segment's reach at 244 and the panel's edge at 260; whatever is
    // hit there must not belong to the control panel.
    for (const CPoint where : {CPoint(250, 30), CPoint(259, 100), CPoint(259.9, 290)}) {
        hit = frame->getViewAt(where, options);
        EXPECT_TRUE(hit == nullptr || !controlPanel()->isChild(hit, true)) << where.x << ", " << where.y;
    }
    // Inside the panel the same search finds the threshold knob, whose area runs from x = 260 to
    // 340 and y = 108 to 188.
    EXPECT_EQ(frame->getViewAt(CPoint(300, 148), options), control(tagOf(ParamId::inputThreshold)));
}

// Controls backed by a parameter report its ID; buttons that only act in the editor, the wheel's
// middle and the wordmark report none.
TEST_F(EditorLayout, FindParameterNamesTheParameterUnderThePointer) {
    struct Case {
        const char* where;
        CPoint point;
        std::optional<Vst::ParamID> id;
    };
    std::vector<Case> cases = {
        {"threshold knob", {300, 148}, 3},
        {"GENERAL", {300, 32}, 1},
        {"PLUCKED", {300, 56}, 1},
        {"PERC", {300, 80}, 21},
        {"MIDI toggle", {484, 32}, 24},
        {"chord name", {132, 302}, 20},
        {"HOLD knob", {392, 240}, 13},
        {"scale previous", {29, 26}, std::nullopt},
        {"scale name", {132, 26}, std::nullopt},
        {"scale next", {235, 26}, std::nullopt},
        {"chord previous", {29, 302}, std::nullopt},
        {"chord next", {235, 302}, std::nullopt},
        {"middle of the wheel", {132, 164}, std::nullopt},
        {"MORE", {484, 240}, std::nullopt},
        {"wordmark", {400, 302}, std::nullopt},
    };
    // A point at radius 86 on each sector's centre angle lies on segment i, which reports
    // parameter 100 + i.
    for (int i = 0; i < kPitchClassCount; ++i) {
        const CPoint p = wheelPoint(86, sectorCentreAngle(i));
        cases.push_back({"segment", p, 100 + i});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(parameterAt(c.point.x, c.point.y), c.id) << c.where;
    }

    // Over the About page nothing is found.
    EditorTestAccess::showAbout(*editor);
    ASSERT_TRUE(EditorTestAccess::aboutOpen(*editor));
    for (const Case& c : cases) {
        EXPECT_EQ(parameterAt(c.point.x, c.point.y), std::nullopt) << c.where;
    }
}

// One controller state as the refresh shows it: the controls by their tags (the segments
// change theirs in percussion mode), with value and title.
struct Shown {
    int32 tag;
    float value;
    const char* title = nullptr;
};
using ParameterValues = std::vector<std::tuple<ParamId, int, double>>; // id, offset, normalized value
struct ControllerState {
    const char* name;
    ParameterValues parameters;
    qvl::midi::MidiDeviceStatus status;
    std::vector<Shown> shown;
};

// The twelve disabling entries are appended after the given values, so set() applies them last.
ParameterValues withNoPitchClass(ParameterValues values) {
    for (int i = 0; i < kPitchClassCount; ++i) {
        values.emplace_back(ParamId::enablePitchClassFirst, i, 0);
    }
    return values;
}

// Runs the layout fixture once for each controller state below.
class EditorRefresh : public EditorLayout, public ::testing::WithParamInterface<ControllerState> {};

// Parameters are set in table order, then the device status arrives, and a single tick must bring
// every listed control up to date.
TEST_P(EditorRefresh, ViewsShowTheControllerState) {
    const ControllerState& state = GetParam();
    for (const auto& [id, offset, value] : state.parameters) {
        set(id, value, offset);
    }
    setDeviceStatus(state.status);
    tick();
    for (const Shown& s : state.shown) {
        CControl* c = control(s.tag);
        ASSERT_NE(c, nullptr) << s.tag;
        EXPECT_EQ(c->getValue(), s.value) << s.tag;
        if (s.title != nullptr) {
            EXPECT_EQ(dynamic_cast<VSTGUI::CTextButton&>(*c).getTitle(), s.title) << s.tag;
        }
    }
}

// Recording pad 3 is sent as 3 + 1 = 4 twelfths.
constexpr double kPad3Recording = 4.0 / 12; // recordingPercussionSound: pad + 1, twelfths
// A 12-bit mask normalized over 4095: bit 1 (2) and bit 3 (8) give 10 / 4095.
constexpr double kPads1And3Learned = (2 + 8) / 4095.0;
using qvl::midi::MidiDeviceStatus;

// In percussion mode the segments carry new tags and numeric titles, and segment 0 becomes the
// preview button titled PLAY, or the recording's number while a recording runs.
INSTANTIATE_TEST_SUITE_P(
    States, EditorRefresh,
    ::testing::Values(
        ControllerState{"defaults",
                        {},
                        MidiDeviceStatus::off,
                        {{ControlTag::profileGeneral, 1, "GENERAL"},
                         {ControlTag::profilePlucked, 0, "PLUCKED"},
                         {tagOf(ParamId::percussion), 0, "PERC"},
                         {ControlTag::midiDeviceOut, 0},
                         {tagOf(ParamId::chordEnabled), 0, "Major"},
                         {100, 1, "C"},
                         {111, 1, "B"}}},
        ControllerState{"plucked, two pitch classes off",
                        {{ParamId::inputProfile, 0, 1},
                         {ParamId::enablePitchClassFirst, 1, 0},
                         {ParamId::enablePitchClassFirst, 3, 0}},
                        MidiDeviceStatus::running,
                        {{ControlTag::profileGeneral, 0},
                         {ControlTag::profilePlucked, 1},
                         {ControlTag::midiDeviceOut, 1},
                         {101, 0, "C#"},
                         {102, 1},
                         {103, 0}}},
        ControllerState{"a chord",
                        {{ParamId::chord, 0, 5 / 65.0}, {ParamId::chordEnabled, 0, 1}},
                        MidiDeviceStatus::inUse,
                        {{tagOf(ParamId::chordEnabled), 1, kChordShapes[5].name}, {ControlTag::midiDeviceOut, 0}}},
        ControllerState{"a chord over no pitch class",
                        withNoPitchClass({{ParamId::chord, 0, 1}, {ParamId::chordEnabled, 0, 1}}),
                        MidiDeviceStatus::unsupported,
                        {{tagOf(ParamId::chordEnabled), 0, kChordShapes[65].name}}},
        ControllerState{"percussion with pads 1 and 3 learned",
                        {{ParamId::percussion, 0, 1},
                         {ParamId::learnedPercussionSounds, 0, kPads1And3Learned},
                         {ParamId::percussionEnabledFirst, 0, 1}},
                        MidiDeviceStatus::failed,
                        {{ControlTag::profileGeneral, 0},
                         {ControlTag::profilePlucked, 0},
                         {tagOf(ParamId::percussion), 1},
                         {ControlTag::percussionPreview, 0, "PLAY"},
                         {121, 1, "2"},
                         {122, 0, "3"},
                         {123, 0, "4"},
                         {131, 0, "12"}}},
        ControllerState{"percussion recording pad 3 after 5 examples, waiting for quiet",
                        {{ParamId::percussion, 0, 1},
                         {ParamId::learnedPercussionSounds, 0, kPads1And3Learned},
                         {ParamId::recordingPercussionSound, 0, kPad3Recording},
                         {ParamId::recordedPercussionExamples, 0, 5 / 12.0},
                         {ParamId::percussionWaitingForQuiet, 0, 1}},
                        MidiDeviceStatus::running,
                        {{ControlTag::percussionPreview, 0, "1"}, {123, 0, "4"}, {ControlTag::midiDeviceOut, 1}}}),
    [](const ::testing::TestParamInfo<ControllerState>& state) {
        // Test names may only hold letters, digits and underscores, so every other character
        // becomes '_': "plucked, two pitch classes off" gives plucked__two_pitch_classes_off.
        std::string name;
        for (const char* c = state.param.name; *c != 0; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// A recording of pad 3 with 5 examples so far, waiting for quiet, as the refresh passes it to the
// segments and the threshold knob.
TEST_F(EditorLayout, ARecordingPassesItsExamplesToEverySegmentAndTheKnobWaits) {
    set(ParamId::percussion, 1);
    set(ParamId::learnedPercussionSounds, kPads1And3Learned);
    set(ParamId::recordingPercussionSound, kPad3Recording);
    set(ParamId::recordedPercussionExamples, 5 / 12.0);
    set(ParamId::percussionWaitingForQuiet, 1);
    tick();
    const auto now = NoteSegment::Clock::now();
    for (int i = 0; i < kPitchClassCount; ++i) {
        const NoteSegment::Look look = segment(i)->look(now);
        // With 5 examples recorded, segments 0 to 4 are lit and the rest are not.
        EXPECT_EQ(look.lit, i < 5) << i;
        if (i != 5) { // the next example blinks
            EXPECT_EQ(look.accent, i > 5) << i;
        }
    }
    // Waiting for quiet is shown on the threshold knob.
    auto* knob = controlAs<EdgeKnob>(tagOf(ParamId::inputThreshold));
    EXPECT_TRUE(knob->isWaitingForQuiet());

    // With percussion off the same values mean no recording.
    set(ParamId::percussion, 0);
    tick();
    EXPECT_FALSE(knob->isWaitingForQuiet());
    // Segment 0 goes back to being pitch class C, with its pitch-class tag.
    EXPECT_EQ(segment(0)->getTitle(), "C");
    EXPECT_EQ(segment(0)->getTag(), ControlTag::pitchClassBase);
}

TEST_F(EditorLayout, ADetectedNoteRedrawsThePitchDisplayWithItsNameAndCents) {
    // The first tick settles the default state, so the dirty marks show only what the second tick
    // draws.
    tick();
    markEveryViewDirty();
    set(ParamId::detectedPitch, 69.3 / 127);
    set(ParamId::outputNote, 69 / 127.0);
    set(ParamId::detectionConfidence, 0.9);
    set(ParamId::detectedNoteCount, 1 / 12.0);
    tick();
    EXPECT_FALSE(wheelPanel()->getView(1)->isDirty()); // drawn by the tick
    // The text is read from the controller's state, as the display would draw it.
    const PitchDisplayContent content = readPitchDisplay(*controller);
    EXPECT_EQ(content.noteName, "A4");
    EXPECT_EQ(content.cents, "+30");
}

// Shape 12 is chosen by normalizing over 65 steps, 12 / 65.
TEST_F(EditorLayout, ChordButtonLightsOnlyForAChordThatCanSound) {
    auto* chord = controlAs<ScaleButton>(tagOf(ParamId::chordEnabled));
    set(ParamId::chord, 12 / 65.0);
    set(ParamId::chordEnabled, 1);
    // An enabled chord that can sound shows its name in the accent colour with the button on.
    tick();
    EXPECT_EQ(chord->getTitle(), kChordShapes[12].name);
    EXPECT_EQ(chord->getTooltipText(), kChordShapes[12].name);
    EXPECT_EQ(chord->getTextColor(), kAccentColour);
    EXPECT_EQ(chord->getValue(), 1);

    set(ParamId::polyphony, 1); // the controller switches Chord enabled off with it
    tick();
    EXPECT_EQ(chord->getTextColor(), kTextColour);
    EXPECT_EQ(chord->getValue(), 0);
}

// The scale name turns accent only while the twelve pitch-class enables equal a scale's mask.
TEST_F(EditorLayout, ScaleNameLightsWhileThePitchClassesAreTheShownScale) {
    auto* name = controlAs<ScaleButton>(ControlTag::scaleName);
    tick();
    EXPECT_EQ(name->getTextColor(), kTextColour); // all twelve on is no scale
    for (int i = 0; i < kPitchClassCount; ++i) {
        set(ParamId::enablePitchClassFirst, (kScaleTable[0].pitchClassMask >> i & 1) != 0 ? 1 : 0, i);
    }
    tick();
    EXPECT_EQ(name->getTextColor(), kAccentColour);
    set(ParamId::enablePitchClassFirst, 1, 1);
    tick();
    EXPECT_EQ(name->getTextColor(), kTextColour);
}

// Focus is given to Polyphony first, so the test can see percussion mode take it away.
TEST_F(EditorLayout, PolyphonyTakesNeitherClicksNorFocusInPercussionMode) {
    CControl* polyphony = control(tagOf(ParamId::polyphony));
    frame->setFocusView(polyphony);
    set(ParamId::percussion, 1);
    tick();
    // In percussion mode the refresh takes focus away from Polyphony as well as clicks.
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_FALSE(polyphony->getMouseEnabled());
    EXPECT_FALSE(polyphony->wantsFocus());
    // No other mouse-enabled view lies under the POLY toggle, so the hit search finds nothing
    // there.
    EXPECT_EQ(frame->getViewAt(CPoint(392, 32), VSTGUI::GetViewOptions().deep().mouseEnabled()), nullptr);

    set(ParamId::percussion, 0);
    tick();
    EXPECT_TRUE(polyphony->getMouseEnabled());
    EXPECT_TRUE(polyphony->wantsFocus());
}

// While a gesture is open the refresh must not overwrite the knob's value, but it still passes on
// the input level.
TEST_F(EditorLayout, RefreshLeavesAControlAloneDuringAGesture) {
    auto* knob = controlAs<EdgeKnob>(tagOf(ParamId::inputThreshold));
    const float before = knob->getValue();
    knob->beginEdit();
    set(ParamId::inputThreshold, 0.9);
    set(ParamId::inputEnvelope, 0.5);
    tick();
    EXPECT_EQ(knob->getValue(), before);
    EXPECT_EQ(knob->getInputEnvelope(), 0.5); // the level keeps moving
    knob->endEdit();
    // Once the gesture ends, the next tick catches the knob up to the controller's 0.9.
    tick();
    EXPECT_FLOAT_EQ(knob->getValueNormalized(), 0.9f);
}

// The first tick settles the state; the second, after every view is marked dirty, must draw
// nothing when nothing changed.
TEST_F(EditorLayout, ATickRedrawsOnlyTheViewsWhoseValuesChanged) {
    tick();
    markEveryViewDirty();
    tick();
    EXPECT_TRUE(redrawnViews().empty());
    // Nor later, when the preview's blink (which is not playing) has changed its phase.
    std::this_thread::sleep_for(520ms);
    tick();
    EXPECT_TRUE(redrawnViews().empty());

    struct Change {
        const char* what;
        std::function<void()> apply;
        std::function<CView*()> redrawn;
    };
    const Change changes[] = {
        {"threshold", [&] { set(ParamId::inputThreshold, 0.9); },
         [&] { return control(tagOf(ParamId::inputThreshold)); }},
        {"input level", [&] { set(ParamId::inputEnvelope, 0.1); },
         [&] { return control(tagOf(ParamId::inputThreshold)); }},
        {"detected pitch", [&] { set(ParamId::detectedPitch, 69.3 / 127); }, [&] { return wheelPanel()->getView(1); }},
        {"a voice's confidence", [&] { set(ParamId::confidenceFirst, 0.7, 4); },
         [&] { return wheelPanel()->getView(1); }},
        {"a pitch class", [&] { set(ParamId::enablePitchClassFirst, 0, 1); }, [&] { return segment(1); }},
        {"hold", [&] { set(ParamId::hold, 0.5); }, [&] { return control(tagOf(ParamId::hold)); }},
        {"stability", [&] { set(ParamId::stability, 1); }, [&] { return control(tagOf(ParamId::stability)); }},
        {"the chord", [&] { set(ParamId::chord, 3 / 65.0); }, [&] { return control(tagOf(ParamId::chordEnabled)); }},
        {"the device status", [&] { setDeviceStatus(MidiDeviceStatus::running); },
         [&] { return control(ControlTag::midiDeviceOut); }},
    };
    // Each change is applied alone and one tick follows; the expected view must be among those
    // drawn, every drawn view must overlap it, and a further tick must draw nothing.
    for (const Change& change : changes) {
        change.apply();
        markEveryViewDirty();
        tick();
        // The changed view, and whatever shares its part of the window, and nothing else.
        const CView* expected = change.redrawn();
        const std::vector<CView*> redrawn = redrawnViews();
        EXPECT_NE(std::find(redrawn.begin(), redrawn.end(), expected), redrawn.end()) << change.what;
        for (const CView* v : redrawn) {
            EXPECT_TRUE(v->getViewSize().rectOverlap(expected->getViewSize()))
                << change.what << ": a view at " << v->getViewSize().left << ", " << v->getViewSize().top;
        }
        markEveryViewDirty();
        tick();
        EXPECT_TRUE(redrawnViews().empty()) << change.what;
    }
}

// Counts qvl.percussion.play messages whose slot is -1, the ones sent when the preview stops.
TEST_F(EditorLayout, ThePreviewPlaysUntilPercussionRecordingOrTheLastPadEndsIt) {
    const auto previewLeaves = [&] {
        int leaves = 0;
        for (const auto& m : peer->messages) {
            leaves += m.id == "qvl.percussion.play" && m.ints.at("slot") == -1 ? 1 : 0;
        }
        return leaves;
    };
    struct Stop {
        const char* what;
        std::function<void()> apply;
        // After percussion off, segment 0 is C again and shows C's enable, which is on by default;
        // the other stops leave it the preview button, off.
        float segmentValue; // in pitch mode, C's enable
    };
    const Stop stops[] = {
        {"percussion off", [&] { set(ParamId::percussion, 0); }, 1},
        {"a recording starts", [&] { set(ParamId::recordingPercussionSound, kPad3Recording); }, 0},
        {"only pad 0 left", [&] { set(ParamId::learnedPercussionSounds, 1 / 4095.0); }, 0},
    };
    // Each stop starts from the same state: percussion on, no recording, pads 1 and 3 learned.
    for (const Stop& stop : stops) {
        set(ParamId::percussion, 1);
        set(ParamId::recordingPercussionSound, 0);
        set(ParamId::learnedPercussionSounds, kPads1And3Learned);
        tick();
        NoteSegment* play = segment(0);
        // With percussion on, segment 0 is the preview button.
        ASSERT_EQ(play->getTag(), ControlTag::percussionPreview) << stop.what;
        // Pressing the preview starts it; after a tick it stays on, titled PLAY.
        play->setValue(1);
        editor->valueChanged(play);
        tick();
        EXPECT_EQ(play->getValue(), 1) << stop.what;
        EXPECT_EQ(play->getTitle(), "PLAY") << stop.what;
        const int before = previewLeaves();

        // After the stop and two ticks, exactly one stop message must have been sent.
        stop.apply();
        tick();
        tick();
        EXPECT_EQ(previewLeaves(), before + 1) << stop.what;
        EXPECT_EQ(play->getValue(), stop.segmentValue) << stop.what;
    }
}

} // namespace
