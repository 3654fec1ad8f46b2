// The chord and scale picker menus of the editor in a host window on a private X display:
// opening at the current entry, a choice applied, Escape and a click outside, a choice
// that arrives after the editor closed, and a host that closes it from the choice's edits.

#include "engine/chord_shapes.h"
#include "plugin/controller.h"
#include "plugin/editor/editor.h"
#include "plugin/param_ids.h"

#include "editor_test_access.h"
#include "offscreen_drawing.h"

#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/ctextbutton.h"
#include "tests/host/editor_host.h"
#include "tests/host/private_display.h"
#include "tests/host/recording_peer.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace {

using namespace VSTGUI;
using qvl::plugin::Controller;
using qvl::plugin::Editor;
using qvl::plugin::EditorTestAccess;
using qvl::plugin::ParamId;
using qvl::plugin::toParamID;
using qvl::plugin::testing::Drawing;
using qvl::test_host::ComponentHandler;
using qvl::test_host::EditorHost;
using qvl::test_host::HostApplication;
using qvl::test_host::RecordingPeer;
using qvl::test_host::Ref;
using Steinberg::kResultOk;

// The exact colour of the menu's highlighted row.
bool isHighlight(const CColor& c) { return c.red == 90 && c.green == 110 && c.blue == 120 && c.alpha == 255; }
// Any pixel with all three channels above 200, as a check mark is drawn.
bool isBright(const CColor& c) { return c.red > 200 && c.green > 200 && c.blue > 200; }

// Builds the Editor directly on an initialized controller, opens it in a host window, and clears
// the handler's record so each test sees only the edits it causes.
class PickerMenu : public ::testing::Test {
protected:
    void SetUp() override {
        if (qvl::test::privateDisplay().empty()) {
            GTEST_SKIP() << "no X server (Xvfb) could be started";
        }
        ASSERT_EQ(controller->initialize(host.get()), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(handler.get()), kResultOk);
        ASSERT_EQ(controller->connect(peer.get()), kResultOk);
        editorHost = std::make_unique<EditorHost>(qvl::test::privateDisplay());
        ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
        ASSERT_TRUE(frame()->isOpen());
        handler->clear();
    }
    // Skipped tests leave editorHost null, and then nothing is torn down.
    void TearDown() override {
        if (!editorHost) {
            return;
        }
        editorHost->detach();
        editorHost.reset();
        view = Ref<Steinberg::IPlugView>();
        controller->disconnect(peer.get());
        controller->terminate();
    }

    CFrame* frame() const { return editor->getFrame(); }
    // The open picker menu is the frame's modal view; null once it has closed.
    CView* menu() const { return frame()->getModalView(); }
    // A key-down sent through the frame's platform entry point, as a real key would arrive;
    // returns whether the frame handled it.
    bool press(VirtualKey virt) {
        KeyboardEvent event;
        event.type = EventType::KeyDown;
        event.virt = virt;
        return frame()->platformOnKeyboardEvent(event);
    }
    void pressDown(int times) {
        for (int i = 0; i < times; ++i) {
            press(VirtualKey::Down);
        }
    }
    void clickAt(CCoord x, CCoord y) {
        CPoint where(x, y);
        frame()->platformOnMouseDown(where, kLButton);
    }
    double value(ParamId id) const { return controller->getParamNormalized(toParamID(id)); }
    void set(ParamId id, double v) { controller->setParamNormalized(toParamID(id), v); }
    std::size_t hostCalls() const { return handler->calls().size(); }

    // The menu's highlighted row as drawn: it starts at the current entry.
    struct Row {
        int left, top, right, bottom;
    };
    // Scans the whole 540 x 328 drawing and grows one box around every highlight-coloured pixel;
    // nullopt when none is drawn.
    std::optional<Row> highlightedRow(const Drawing& drawing) const {
        std::optional<Row> row;
        for (int y = 0; y < 328; ++y) {
            for (int x = 0; x < 540; ++x) {
                if (isHighlight(drawing.at(x, y))) {
                    row = row ? Row{std::min(row->left, x), std::min(row->top, y), std::max(row->right, x + 1),
                                    std::max(row->bottom, y + 1)}
                              : Row{x, y, x + 1, y + 1};
                }
            }
        }
        return row;
    }
    // Whether a check mark is drawn in the check column left of a row's text.
    static bool checked(const Drawing& drawing, int left, int top) {
        for (int y = top; y < top + 18; ++y) {
            for (int x = left; x < left + 16; ++x) {
                if (isBright(drawing.at(x, y))) {
                    return true;
                }
            }
        }
        return false;
    }

    // owner adopts the controller and view adopts the editor, so both are released with the
    // fixture, or earlier when view is reset.
    Controller* controller = new Controller();
    Ref<Steinberg::Vst::IEditController> owner = Ref<Steinberg::Vst::IEditController>::adopt(controller);
    Ref<HostApplication> host = HostApplication::create();
    Ref<ComponentHandler> handler = ComponentHandler::create();
    Ref<RecordingPeer> peer = RecordingPeer::create();
    Editor* editor = new Editor(controller, nullptr);
    Ref<Steinberg::IPlugView> view = Ref<Steinberg::IPlugView>::adopt(editor);
    std::unique_ptr<EditorHost> editorHost;
};

// Chord 10 of the 65-step range is current and Polyphony is on, so the chosen chord must also turn
// Polyphony off.
TEST_F(PickerMenu, OpensWithTheCurrentChordCheckedAndAChoiceSetsAndSwitchesItOn) {
    set(ParamId::chord, 10.0 / 65);
    set(ParamId::polyphony, 1.0);
    editor->chordMenuAction();
    ASSERT_NE(menu(), nullptr);

    const Drawing drawing{frame()->renderOffscreen(), 1.0};
    const std::optional<Row> current = highlightedRow(drawing);
    ASSERT_TRUE(current.has_value());
    // Rows are 18 pixels high, so the next row starts 18 below the current one.
    EXPECT_EQ(current->bottom - current->top, 18);
    EXPECT_TRUE(checked(drawing, current->left, current->top));
    EXPECT_FALSE(checked(drawing, current->left, current->top + 18)); // the next row, "row 11"

    // Three rows down from chord 10 is chord 13, which Return applies as 13 / 65.
    pressDown(3);
    press(VirtualKey::Return);
    EXPECT_EQ(menu(), nullptr);
    EXPECT_DOUBLE_EQ(value(ParamId::chord), 13.0 / 65);
    EXPECT_EQ(value(ParamId::chordEnabled), 1.0);
    EXPECT_EQ(value(ParamId::polyphony), 0.0);
    // The chord as one edit, then Polyphony off inside the gesture on the chord button.
    using Kind = ComponentHandler::Kind;
    // Only the begin, perform and end edits are kept, in the order the host received them.
    std::vector<std::pair<Kind, Steinberg::Vst::ParamID>> seen;
    for (const ComponentHandler::Call& call : handler->calls()) {
        if (call.kind == Kind::beginEdit || call.kind == Kind::performEdit || call.kind == Kind::endEdit) {
            seen.emplace_back(call.kind, call.id);
        }
    }
    // 19 is the chord, edited on its own; 20 is the chord button, whose gesture holds the
    // Polyphony edit on 23 before its own perform and end.
    const std::vector<std::pair<Kind, Steinberg::Vst::ParamID>> expected = {
        {Kind::beginEdit, 19}, {Kind::performEdit, 19}, {Kind::endEdit, 19},
        {Kind::beginEdit, 20}, {Kind::beginEdit, 23},   {Kind::performEdit, 23},
        {Kind::endEdit, 23},   {Kind::performEdit, 20}, {Kind::endEdit, 20},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(EditorTestAccess::chordButton(*editor)->getTitle(), qvl::kChordShapes[13].name);
}

// The scale menu applies a scale at once, without a confirming step.
TEST_F(PickerMenu, AChosenScaleIsShownAndAppliedAtOnce) {
    editor->scaleMenuAction();
    ASSERT_NE(menu(), nullptr);
    pressDown(13); // from "MAJOR" to "BLUES"
    press(VirtualKey::Return);
    EXPECT_EQ(menu(), nullptr);
    const CTextButton* name = EditorTestAccess::scaleNameButton(*editor);
    EXPECT_EQ(name->getTitle(), "BLUES");
    // Bit i of the mask is pitch class i's enable, whose parameter ID is 100 + i.
    const unsigned blues = 0x4E9; // 0, 3, 5, 6, 7 and 10
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(value(static_cast<ParamId>(100 + i)), ((blues >> i) & 1U) ? 1.0 : 0.0) << i;
    }
    // One performed edit per pitch class, twelve in all.
    EXPECT_EQ(handler->callsOf(ComponentHandler::Kind::performEdit).size(), 12u);

    // The next menu opens at the chosen scale.
    editor->scaleMenuAction();
    press(VirtualKey::Return);
    EXPECT_EQ(name->getTitle(), "BLUES");
}

// Runs all four pairs of menu and way of closing; the highlight is moved first, so a change would
// show if closing applied it.
TEST_F(PickerMenu, EscapeAndAClickOutsideCloseItWithoutAChange) {
    set(ParamId::chord, 5.0 / 65);
    for (const bool chords : {true, false}) {
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(chords ? "chords" : "scales");
            SCOPED_TRACE(escape ? "Escape" : "click outside");
            chords ? editor->chordMenuAction() : editor->scaleMenuAction();
            ASSERT_NE(menu(), nullptr);
            pressDown(2);
            if (escape) {
                EXPECT_TRUE(press(VirtualKey::Escape));
            } else {
                clickAt(1, 1); // above the list, which leaves the frame's first rows free
            }
            EXPECT_EQ(menu(), nullptr);
            // The handler was cleared in SetUp, so any edit sent to the host would count here.
            EXPECT_EQ(hostCalls(), 0u);
        }
    }
    EXPECT_DOUBLE_EQ(value(ParamId::chord), 5.0 / 65);
    const CTextButton* name = EditorTestAccess::scaleNameButton(*editor);
    EXPECT_EQ(name->getTitle(), "MAJOR");
}

TEST_F(PickerMenu, AChoiceArrivingAfterTheEditorClosedChangesNothing) {
    editor->chordMenuAction();
    ASSERT_NE(menu(), nullptr);
    // The shared pointer keeps the menu alive after its editor and window are gone.
    const SharedPointer<CView> stillShown(menu()); // as if its event were still on its way
    editorHost->detach();
    view = Ref<Steinberg::IPlugView>(); // the editor itself is gone too
    KeyboardEvent choose;
    choose.type = EventType::KeyDown;
    choose.virt = VirtualKey::Return;
    // The stale Return is still consumed, yet it sends no edit and leaves Chord enabled off.
    stillShown->onKeyboardEvent(choose);
    EXPECT_TRUE(choose.consumed);
    EXPECT_EQ(hostCalls(), 0u);
    EXPECT_EQ(value(ParamId::chordEnabled), 0.0);
}

// A host that closes the view from any one of the edits a chord choice makes: the chord
// button, whose gesture the choice runs, outlives the close.
class PickerMenuClosedByHost : public PickerMenu,
                               public ::testing::WithParamInterface<std::pair<ComponentHandler::Kind, int>> {};

// The host detaches the view on the first call matching the parameter's kind and ID; removals
// makes sure it detaches only once.
TEST_P(PickerMenuClosedByHost, TheViewGoesCleanly) {
    const auto [kind, id] = GetParam();
    set(ParamId::polyphony, 1.0);
    editor->chordMenuAction();
    ASSERT_NE(menu(), nullptr);
    int removals = 0;
    handler->onEdit([&](const ComponentHandler::Call& call) {
        if (call.kind == kind && static_cast<int>(call.id) == id && removals++ == 0) {
            EXPECT_EQ(editorHost->detach(), kResultOk);
        }
    });
    pressDown(3);
    press(VirtualKey::Return);
    handler->onEdit({});
    EXPECT_EQ(removals, 1);
    // After the close the editor has no frame, and the host holds no timers or event handlers of
    // it.
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(editorHost->registeredTimers(), 0u);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 0u);
    // Every gesture the host heard begin also ended.
    for (const int edited : {19, 20, 23}) {
        // Counts +1 for each begin and -1 for each end on the parameter, so 0 means every gesture
        // was closed.
        int open = 0;
        for (const ComponentHandler::Call& call : handler->calls()) {
            open += call.id != static_cast<Steinberg::Vst::ParamID>(edited) ? 0
                    : call.kind == ComponentHandler::Kind::beginEdit        ? 1
                    : call.kind == ComponentHandler::Kind::endEdit          ? -1
                                                                            : 0;
        }
        EXPECT_EQ(open, 0) << edited;
    }
}

using Kind = ComponentHandler::Kind;
// Each instance closes the view at a different edit of the sequence a chord choice sends.
INSTANTIATE_TEST_SUITE_P(EveryEditOfAChordChoice, PickerMenuClosedByHost,
                         ::testing::Values(std::pair{Kind::beginEdit, 19}, std::pair{Kind::performEdit, 19},
                                           std::pair{Kind::endEdit, 19}, std::pair{Kind::beginEdit, 20},
                                           std::pair{Kind::beginEdit, 23}, std::pair{Kind::performEdit, 20},
                                           std::pair{Kind::endEdit, 20}));

} // namespace
