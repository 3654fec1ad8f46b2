// The editor in the test host on a private X display, as a Linux DAW shows it: the
// bundle loaded with dlopen, the view embedded in a top-level window with the host's
// run loop, screenshots compared with the offscreen picture.

#include "plugin/editor/editor_snapshot.h"

#include "tests/plugin/editor/bundle_editor_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace std::chrono_literals;

class EditorWindow : public BundleEditorTest {
protected:
    // The window's picture against the view's own offscreen one, pixel for pixel.
    // The window paints on the host's loop, which on a loaded machine may take a while: the
    // picture is awaited for up to three seconds.
    void expectScreenMatchesSnapshot(int32 width, int32 height) {
        qvl::plugin::IEditorSnapshot* snapshot = nullptr;
        ASSERT_EQ(view->queryInterface(qvl::plugin::IEditorSnapshot::iid, reinterpret_cast<void**>(&snapshot)),
                  kResultOk);
        std::vector<std::uint32_t> expected(static_cast<size_t>(width) * height);
        EXPECT_EQ(snapshot->renderSnapshot(expected.data(), width, height, width * 4), kResultOk);
        snapshot->release();
        int different = -1;
        for (int attempt = 0; attempt < 15 && different != 0; ++attempt) {
            editorHost->run(200ms);
            const qvl::platform::Screenshot shot = editorHost->window().screenshot();
            ASSERT_EQ(shot.width, width);
            ASSERT_EQ(shot.height, height);
            different = 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                different += shot.pixels[i] != expected[i] ? 1 : 0;
            }
        }
        EXPECT_EQ(different, 0);
    }

    // Real pointer input at window coordinates, each step followed by the host's loop.
    void click(int x, int y, int button = 1) {
        editorHost->window().click(x, y, button);
        editorHost->run(80ms);
    }
    void drag(int x, int y, int toX, int toY) {
        qvl::platform::X11HostWindow& window = editorHost->window();
        window.movePointer(x, y);
        window.pressButton(1, true);
        editorHost->run(40ms);
        for (int step = 1; step <= 5; ++step) {
            window.movePointer(x + (toX - x) * step / 5, y + (toY - y) * step / 5);
            editorHost->run(20ms);
        }
        window.pressButton(1, false);
        editorHost->run(80ms);
    }
    // The value of the host's last performEdit of id.
    std::optional<double> lastPerformed(Vst::ParamID id) {
        std::optional<double> value;
        for (const ComponentHandler::Call& call : plugin->handler().callsOf(ComponentHandler::Kind::performEdit)) {
            if (call.id == id) {
                value = call.value;
            }
        }
        return value;
    }
    int performCount(Vst::ParamID id) {
        int n = 0;
        for (const ComponentHandler::Call& call : plugin->handler().callsOf(ComponentHandler::Kind::performEdit)) {
            n += call.id == id ? 1 : 0;
        }
        return n;
    }
    // Long enough for the X server's auto-repeat (after 660 ms, 25 a second).
    void holdKey(std::uint32_t keysym) {
        editorHost->window().key(keysym, true);
        editorHost->run(1500ms);
        editorHost->window().key(keysym, false);
        editorHost->run(80ms);
    }
    bool sawGesture(Vst::ParamID id) {
        bool begun = false;
        for (const ComponentHandler::Call& call : plugin->handler().calls()) {
            if (call.id == id && call.kind == ComponentHandler::Kind::beginEdit) {
                begun = true;
            } else if (call.id == id && call.kind == ComponentHandler::Kind::endEdit && begun) {
                return true;
            }
        }
        return false;
    }
    std::optional<Vst::ParamID> parameterAt(Vst::IParameterFinder& finder, int32 x, int32 y) {
        Vst::ParamID id = 0;
        return finder.findParameter(x, y, id) == kResultOk ? std::optional(id) : std::nullopt;
    }
    int deliveriesToProcessor(const std::string& messageId) {
        int n = 0;
        for (const ConnectionProxy::Delivery& d : plugin->controllerProxy().deliveries()) {
            n += d.messageId == messageId ? 1 : 0;
        }
        return n;
    }
};

TEST_F(EditorWindow, OpensEmbeddedAtItsSizeAndShowsTheOffscreenPicture) {
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    EXPECT_EQ(editorHost->window().children().size(), 1u);
    EXPECT_EQ(editorHost->window().size(), std::make_pair(540, 328));
    expectScreenMatchesSnapshot(540, 328);
}

TEST_F(EditorWindow, OpensAtTheContentScaleAndFollowsAScaleChange) {
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    expectScreenMatchesSnapshot(810, 492);

    // A refused resize leaves the window, the frame and the size as they were.
    editorHost->refuseResize(true);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultFalse);
    ViewRect r;
    view->getSize(&r);
    EXPECT_EQ(r.getWidth(), 810);
    expectScreenMatchesSnapshot(810, 492);

    editorHost->refuseResize(false);
    EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
    expectScreenMatchesSnapshot(540, 328);
    scale->release();
}

TEST_F(EditorWindow, RunsItsTimerAndWindowOnTheHostsLoopAndLeavesNothingBehind) {
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    EXPECT_EQ(editorHost->registeredTimers(), 1u);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 1u);
    editorHost->run(340ms);
    EXPECT_GE(editorHost->timerCallbacks(), 5u); // every 33 ms
    // A second attach while open is refused.
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(editorHost->window().windowId()));
    EXPECT_NE(view->attached(parent, kPlatformTypeX11EmbedWindowID), kResultOk);
    editorHost->window().click(100, 100);
    editorHost->run(50ms);
    EXPECT_EQ(editorHost->detach(), kResultOk);
    EXPECT_EQ(editorHost->registeredTimers(), 0u);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 0u);
    editorHost->window().sync();
    EXPECT_TRUE(editorHost->window().children().empty());
    const auto ticks = editorHost->timerCallbacks();
    editorHost->run(100ms);
    EXPECT_EQ(editorHost->timerCallbacks(), ticks);
}

// The host embeds with XEmbed (attach fails without _XEMBED_INFO): a click asks it for
// the keyboard, and the keys it hands on reach the control clicked.
TEST_F(EditorWindow, TakesClicksAndKeysFromAnXEmbedHost) {
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    const std::vector<std::uint32_t> windows = editorHost->window().children();
    ASSERT_EQ(windows.size(), 1u);
    const std::optional<qvl::platform::XEmbedInfo> info = editorHost->window().xembedInfo(windows[0]);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, 0u);
    EXPECT_EQ(info->flags, 1u);
    editorHost->run(150ms);
    plugin->handler().clear();

    click(360, 56); // the label of the "MAX" dragger: focus, no change
    editorHost->run(3s, [&] { return editorHost->window().clientFocused(); });
    EXPECT_EQ(editorHost->window().focusRequests(), 1);
    EXPECT_TRUE(editorHost->window().clientFocused());
    EXPECT_NE(editorHost->window().inputFocus(), windows[0]);
    tap(0xff50); // Home
    editorHost->run(3s, [&] { return lastPerformed(6).has_value(); });
    EXPECT_EQ(lastPerformed(6), 0.0);
    tap(0xff53); // Right
    editorHost->run(3s, [&] { return lastPerformed(6) != 0.0; });
    EXPECT_NEAR(lastPerformed(6).value_or(-1), 1 / 11.0, 1e-9);
    EXPECT_NEAR(plugin->normalized(6), 1 / 11.0, 1e-9);
}

TEST_F(EditorWindow, AHeldKeyTogglesOnceAndStepsADraggerAgainAndAgain) {
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    editorHost->run(150ms);
    click(451, 124); // the label of the "STAB" dragger
    editorHost->run(3s, [&] { return editorHost->window().clientFocused(); });
    tap(0xff09); // Tab: the "VELOCITY" toggle
    plugin->handler().clear();
    const double before = plugin->normalized(10);
    holdKey(' ');
    editorHost->run(3s, [&] { return performCount(10) > 0; });
    EXPECT_EQ(performCount(10), 1);
    EXPECT_EQ(plugin->normalized(10), 1.0 - before);
    holdKey(0xff0d); // Return
    editorHost->run(3s, [&] { return performCount(10) > 1; });
    EXPECT_EQ(performCount(10), 2);
    EXPECT_EQ(plugin->normalized(10), before);

    click(360, 56); // "MAX"
    tap(0xff50);    // Home
    plugin->handler().clear();
    holdKey(0xff53); // Right, repeated
    editorHost->run(3s, [&] { return performCount(6) >= 5; });
    EXPECT_GE(performCount(6), 5);
}

// The window object outlives the dispatch in which the host closes the view; the address
// sanitizer watches for any use after it is freed.
TEST_F(EditorWindow, AHostThatRemovesTheViewFromPerformEditLeavesNothingBehind) {
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    editorHost->run(150ms);
    int removals = 0;
    plugin->handler().onEdit([&](const ComponentHandler::Call& call) {
        if (call.kind == ComponentHandler::Kind::performEdit && removals++ == 0) {
            EXPECT_EQ(editorHost->detach(), kResultOk);
        }
    });
    click(300, 80); // "PERC"
    editorHost->run(3s, [&] { return removals > 0; });
    editorHost->run(100ms);
    plugin->handler().onEdit({});
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(plugin->normalized(21), 1.0);
    EXPECT_EQ(editorHost->registeredTimers(), 0u);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 0u);
    editorHost->window().sync();
    EXPECT_TRUE(editorHost->window().children().empty());
    // The view opens again as if nothing happened.
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    expectScreenMatchesSnapshot(540, 328);
}

TEST_F(EditorWindow, RefusesWindowTypesOtherThanX11) {
    int parent = 0;
    EXPECT_NE(view->attached(&parent, kPlatformTypeHWND), kResultOk);
    EXPECT_EQ(editorHost->registeredTimers(), 0u);
}

// Under the address sanitizer the program's exit checks that the cycles leaked nothing.
TEST_F(EditorWindow, OpensAndClosesTenTimes) {
    for (int cycle = 0; cycle < 10; ++cycle) {
        ASSERT_EQ(editorHost->attach(view.get()), kResultOk) << cycle;
        editorHost->run(40ms);
        ASSERT_EQ(editorHost->detach(), kResultOk);
        if (cycle % 2 == 1) {
            view = createView(); // a new view now and then, as hosts do
        }
    }
    EXPECT_EQ(editorHost->registeredTimers(), 0u);
}

// What a user does in the window reaches the host as the parameter values it reads and
// the edits it records.
TEST_F(EditorWindow, AUsersSessionEditsTheParametersTheHostSees) {
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    editorHost->run(150ms);
    Vst::IParameterFinder* finder = nullptr;
    ASSERT_EQ(view->queryInterface(Vst::IParameterFinder::iid, reinterpret_cast<void**>(&finder)), kResultOk);
    plugin->handler().clear();

    click(300, 80); // "PERC"
    EXPECT_EQ(plugin->normalized(21), 1.0);
    EXPECT_EQ(lastPerformed(21), 1.0);
    EXPECT_TRUE(sawGesture(21));

    drag(300, 148, 300, 98); // the threshold knob up by half its travel
    EXPECT_NEAR(plugin->normalized(3), 0.5, 1e-6);
    EXPECT_NEAR(lastPerformed(3).value_or(-1), 0.5, 1e-6);
    EXPECT_TRUE(sawGesture(3));

    // The chord list opens below the chord name, in four columns of 18 rows over the
    // window's height; the fourth row of the first column is chord 3.
    click(132, 302, 3);
    saveScreenshot("editor-chord-menu.png");
    click(45, 4 + 3 * 18 + 9);
    EXPECT_NEAR(plugin->normalized(19), 3 / 65.0, 1e-9);
    EXPECT_EQ(plugin->normalized(20), 1.0); // a chosen chord is switched on
    EXPECT_TRUE(sawGesture(19));

    // About: the page covers the window until BACK closes it.
    EXPECT_EQ(parameterAt(*finder, 300, 32), 1u);
    click(484, 240); // "MORE"
    EXPECT_EQ(parameterAt(*finder, 300, 32), std::nullopt);
    plugin->handler().clear();
    click(300, 32); // where "GENERAL" is under the page
    EXPECT_TRUE(plugin->handler().calls().empty());
    EXPECT_EQ(plugin->normalized(21), 1.0);
    click(484, 56); // "BACK"
    EXPECT_EQ(parameterAt(*finder, 300, 32), 1u);

    // The MIDI toggle asks the processor for the device; the host hears the answer.
    const int requests = deliveriesToProcessor("qvl.midi.set");
    click(484, 32);
    EXPECT_EQ(deliveriesToProcessor("qvl.midi.set"), requests + 1);
    EXPECT_EQ(lastPerformed(24), plugin->normalized(24));
    finder->release();

    saveScreenshot("editor-session-scale-1.png");
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    scale->release();
    editorHost->run(200ms);
    EXPECT_EQ(editorHost->window().size(), std::make_pair(810, 492));
    saveScreenshot("editor-session-scale-1.5.png");
}

} // namespace
