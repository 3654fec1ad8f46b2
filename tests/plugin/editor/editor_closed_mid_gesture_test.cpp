// A host that closes the editor from its own code (a close button, the track removed) while
// the user's gesture is still open: the close ends the gesture with an endEdit, and the host
// may let go of the view there or in a run-loop call of the same close. The address sanitizer
// watches for any use of the editor, a view or the frame after the host let go.

#include "tests/plugin/editor/bundle_editor_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <tuple>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace std::chrono_literals;

using Kind = ComponentHandler::Kind;
using LoopCall = EditorHost::LoopCall;

constexpr Vst::ParamID kPercussion = 21;
constexpr Vst::ParamID kThreshold = 3;
constexpr std::uint32_t kUp = 0xff52;

// What is still open when the host closes: the wheel's gesture lasts half a second after the
// last turn, a drag and a press until the button comes up, a key until it is released.
enum class Open { wheelTurn, knobDrag, buttonPress, heldKey };
// Where the host lets go of the view during its close, if at all.
enum class LetGo { never, inEndEdit, inUnregisterTimer };

std::ostream& operator<<(std::ostream& out, Open open) {
    constexpr const char* names[] = {"wheel turn", "knob drag", "button press", "held key"};
    return out << names[static_cast<int>(open)];
}

std::ostream& operator<<(std::ostream& out, LetGo letGo) {
    constexpr const char* names[] = {"never", "in endEdit", "in unregisterTimer"};
    return out << names[static_cast<int>(letGo)];
}

class EditorClosedMidGesture : public BundleEditorTest, public ::testing::WithParamInterface<std::tuple<Open, LetGo>> {
protected:
    // Starts the gesture and leaves it open; "PERC" for the press, the threshold knob otherwise.
    void begin(Open open) {
        qvl::platform::X11HostWindow& window = editorHost->window();
        switch (open) {
            case Open::wheelTurn: window.click(300, 148, 4); break; // wheel up
            case Open::knobDrag:
                window.movePointer(300, 148);
                window.pressButton(1, true);
                editorHost->run(40ms);
                window.movePointer(300, 120);
                break;
            case Open::buttonPress:
                window.movePointer(300, 80);
                window.pressButton(1, true);
                break;
            case Open::heldKey: window.key(kUp, true); break;
        }
        editorHost->run(100ms);
    }

    // What the user lets go of after the window went.
    void end(Open open) {
        qvl::platform::X11HostWindow& window = editorHost->window();
        switch (open) {
            case Open::wheelTurn: break;
            case Open::knobDrag:
            case Open::buttonPress: window.pressButton(1, false); break;
            case Open::heldKey: window.key(kUp, false); break;
        }
        editorHost->run(100ms);
    }

    void letGoOfTheView() {
        editorHost->letGo();
        view = Ref<IPlugView>();
    }
};

TEST_P(EditorClosedMidGesture, TheViewGoesCleanlyAndOpensAgain) {
    const auto [open, letGo] = GetParam();
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    editorHost->run(150ms);
    if (open == Open::heldKey) {
        focusThresholdKnob();
    }
    const Vst::ParamID id = open == Open::buttonPress ? kPercussion : kThreshold;
    plugin->handler().clear();
    begin(open);
    // A key's gestures each end with their press; the others are still open.
    const int openGestures = callsOf(Kind::beginEdit, id) - callsOf(Kind::endEdit, id);
    EXPECT_EQ(openGestures, open == Open::heldKey ? 0 : 1);

    int endsDuringClose = 0;
    plugin->handler().onEdit([&](const ComponentHandler::Call& call) {
        if (call.kind == Kind::endEdit && call.id == id && endsDuringClose++ == 0 && letGo == LetGo::inEndEdit) {
            letGoOfTheView();
        }
    });
    editorHost->onLoopCall([&](LoopCall call) {
        if (call == LoopCall::unregisterTimer && letGo == LetGo::inUnregisterTimer && view) {
            letGoOfTheView();
        }
    });
    EXPECT_EQ(editorHost->detach(), kResultOk);
    editorHost->onLoopCall({});
    plugin->handler().onEdit({});
    end(open);

    EXPECT_EQ(endsDuringClose, openGestures);
    EXPECT_EQ(callsOf(Kind::beginEdit, id), callsOf(Kind::endEdit, id));
    expectGoneAndOpensAgain();
}

INSTANTIATE_TEST_SUITE_P(
    EveryOpenGestureAndLetGo, EditorClosedMidGesture,
    ::testing::Combine(::testing::Values(Open::wheelTurn, Open::knobDrag, Open::buttonPress, Open::heldKey),
                       ::testing::Values(LetGo::never, LetGo::inEndEdit, LetGo::inUnregisterTimer)));

} // namespace
