// A host that closes the editor from inside one of its edit callbacks: every way the user
// reaches beginEdit, performEdit and endEdit (a click, a drag, the wheel, a key, and the
// wheel's rest timer that ends its gesture) lets the view go cleanly. The address sanitizer
// watches for any use of a view, the frame or the window after the host closed them.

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

constexpr Vst::ParamID kPercussion = 21;
constexpr Vst::ParamID kThreshold = 3;

enum class Input { click, drag, wheel, key, wheelRest };

struct ClosingCase {
    Kind closesOn;
    Input input;
};

std::ostream& operator<<(std::ostream& out, const ClosingCase& c) {
    constexpr const char* kinds[] = {"beginEdit", "performEdit", "endEdit"};
    constexpr const char* inputs[] = {"click", "drag", "wheel", "key", "wheel's rest timer"};
    return out << kinds[static_cast<int>(c.closesOn)] << " by " << inputs[static_cast<int>(c.input)];
}

// Whether the host, as it closes the window, also lets go of the view (its last reference).
class EditorClosedByHost : public BundleEditorTest,
                           public ::testing::WithParamInterface<std::tuple<ClosingCase, bool>> {
protected:
    // What the user does: a click on "PERC", the rest on the threshold knob.
    void act(Input input) {
        qvl::platform::X11HostWindow& window = editorHost->window();
        switch (input) {
            case Input::click: window.click(300, 80); break;
            case Input::drag:
                window.movePointer(300, 148);
                window.pressButton(1, true);
                editorHost->run(40ms);
                window.movePointer(300, 120);
                editorHost->run(40ms);
                window.pressButton(1, false);
                break;
            case Input::wheel:
            case Input::wheelRest: window.click(300, 148, 4); break; // wheel up
            case Input::key: tap(0xff52); break;                     // Up
        }
    }
};

TEST_P(EditorClosedByHost, TheViewGoesCleanlyAndOpensAgain) {
    const auto [c, releases] = GetParam();
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    editorHost->run(150ms);
    if (c.input == Input::key) {
        focusThresholdKnob();
    }
    plugin->handler().clear();
    const Vst::ParamID closingId = c.input == Input::click ? kPercussion : kThreshold;
    int removals = 0;
    plugin->handler().onEdit([&](const ComponentHandler::Call& call) {
        if (call.kind == c.closesOn && call.id == closingId && removals++ == 0) {
            EXPECT_EQ(editorHost->detach(), kResultOk);
            if (releases) {
                view = Ref<IPlugView>();
            }
        }
    });
    act(c.input);
    // The wheel's gesture ends half a second after the last turn.
    editorHost->run(3s, [&] { return removals > 0; });
    editorHost->run(100ms);
    plugin->handler().onEdit({});

    EXPECT_EQ(removals, 1);
    // Each gesture the host heard begin also ended, the one cut short by the close too.
    EXPECT_EQ(callsOf(Kind::beginEdit, closingId), 1);
    EXPECT_EQ(callsOf(Kind::endEdit, closingId), 1);
    expectGoneAndOpensAgain();
}

INSTANTIATE_TEST_SUITE_P(
    EveryEditByEveryInput, EditorClosedByHost,
    ::testing::Combine(
        ::testing::Values(ClosingCase{Kind::beginEdit, Input::click}, ClosingCase{Kind::performEdit, Input::click},
                          ClosingCase{Kind::endEdit, Input::click}, ClosingCase{Kind::beginEdit, Input::drag},
                          ClosingCase{Kind::performEdit, Input::drag}, ClosingCase{Kind::endEdit, Input::drag},
                          ClosingCase{Kind::beginEdit, Input::wheel}, ClosingCase{Kind::performEdit, Input::wheel},
                          ClosingCase{Kind::endEdit, Input::wheelRest}, ClosingCase{Kind::beginEdit, Input::key},
                          ClosingCase{Kind::performEdit, Input::key}, ClosingCase{Kind::endEdit, Input::key}),
        ::testing::Bool()));

// Closing ends the gesture it cut short with an endEdit, from which a host that closes on
// every edit closes once more, while the first close is still under way.
using EditorClosedByHostTwice = BundleEditorTest;

TEST_F(EditorClosedByHostTwice, AHostThatClosesOnEveryEditClosesAgainInsideItsOwnClose) {
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    editorHost->run(150ms);
    plugin->handler().clear();
    int removals = 0;
    plugin->handler().onEdit([&](const ComponentHandler::Call& call) {
        if (call.id == kPercussion) {
            ++removals;
            EXPECT_EQ(view->removed(), kResultOk);
        }
    });
    editorHost->window().click(300, 80); // "PERC"
    editorHost->run(3s, [&] { return removals > 0; });
    editorHost->run(100ms);
    plugin->handler().onEdit({});

    EXPECT_EQ(removals, 2); // its beginEdit, and the endEdit of the first close
    EXPECT_EQ(editorHost->registeredTimers(), 0u);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 0u);
    editorHost->window().sync();
    EXPECT_TRUE(editorHost->window().children().empty());
    EXPECT_EQ(editorHost->detach(), kResultOk);
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    editorHost->run(100ms);
}

} // namespace
