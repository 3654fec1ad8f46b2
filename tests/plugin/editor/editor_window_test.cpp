// The editor in the test host on a private X display, as a Linux DAW shows it: the
// bundle loaded with dlopen, the view embedded in a top-level window with the host's
// run loop, screenshots compared with the offscreen picture.

#include "plugin/editor/editor_snapshot.h"

#include "tests/host/editor_host.h"
#include "tests/host/private_display.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace std::chrono_literals;

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (qvl::test::privateDisplay().empty()) {
            GTEST_SKIP() << "no X server (Xvfb) could be started";
        }
        plugin = std::make_unique<PluginHost>(QVL_BUNDLE_PATH);
        editorHost = std::make_unique<EditorHost>(qvl::test::privateDisplay());
        view = createView();
    }
    void TearDown() override {
        if (!plugin) {
            return;
        }
        editorHost->detach();
        view = Ref<IPlugView>();
        editorHost.reset();
        EXPECT_TRUE(plugin->shutDown().empty());
    }

    Ref<IPlugView> createView() { return Ref<IPlugView>::adopt(plugin->controller().createView("editor")); }

    // The window's picture against the view's own offscreen one, pixel for pixel.
    void expectScreenMatchesSnapshot(int32 width, int32 height) {
        editorHost->run(200ms);
        const qvl::platform::Screenshot shot = editorHost->window().screenshot();
        ASSERT_EQ(shot.width, width);
        ASSERT_EQ(shot.height, height);
        qvl::plugin::IEditorSnapshot* snapshot = nullptr;
        ASSERT_EQ(view->queryInterface(qvl::plugin::IEditorSnapshot::iid, reinterpret_cast<void**>(&snapshot)),
                  kResultOk);
        std::vector<std::uint32_t> expected(static_cast<size_t>(width) * height);
        EXPECT_EQ(snapshot->renderSnapshot(expected.data(), width, height, width * 4), kResultOk);
        snapshot->release();
        int different = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            different += shot.pixels[i] != expected[i] ? 1 : 0;
        }
        EXPECT_EQ(different, 0);
    }

    std::unique_ptr<PluginHost> plugin;
    std::unique_ptr<EditorHost> editorHost;
    Ref<IPlugView> view;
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

} // namespace
