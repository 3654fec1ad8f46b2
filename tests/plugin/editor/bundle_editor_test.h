// The bundle loaded in the test host, as a Linux DAW loads it, with its editor view and a host
// window on a private X display: the fixture every editor window test builds on.

#pragma once

#include "tests/host/editor_host.h"
#include "tests/host/host_object.h"
#include "tests/host/private_display.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qvl::test_host {

class BundleEditorTest : public ::testing::Test {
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
        view = Ref<Steinberg::IPlugView>();
        editorHost.reset();
        EXPECT_TRUE(plugin->shutDown().empty());
    }

    Ref<Steinberg::IPlugView> createView() {
        return Ref<Steinberg::IPlugView>::adopt(plugin->controller().createView("editor"));
    }

    // A key pressed and released, and the time the editor needs to take it.
    void tap(std::uint32_t keysym) {
        editorHost->window().key(keysym, true);
        editorHost->window().key(keysym, false);
        editorHost->run(std::chrono::milliseconds(80));
    }

    // "MAX" takes the focus on a click; the threshold knob is the fourth focusable view after it.
    void focusThresholdKnob() {
        editorHost->window().click(360, 56);
        editorHost->run(std::chrono::seconds(3), [&] { return editorHost->window().clientFocused(); });
        for (int i = 0; i < 4; ++i) {
            tap(0xff09); // Tab
        }
    }

    // How many of the host's edit calls of this kind were for parameter id.
    int callsOf(ComponentHandler::Kind kind, Steinberg::Vst::ParamID id) {
        int n = 0;
        for (const ComponentHandler::Call& call : plugin->handler().callsOf(kind)) {
            n += call.id == id ? 1 : 0;
        }
        return n;
    }

    // Nothing of the removed view is left with the host (no timer, no watch, no window), and it
    // opens again: a new one when the host let go of the old.
    void expectGoneAndOpensAgain() {
        EXPECT_EQ(editorHost->registeredTimers(), 0u);
        EXPECT_EQ(editorHost->registeredEventHandlers(), 0u);
        editorHost->window().sync();
        EXPECT_TRUE(editorHost->window().children().empty());
        if (!view) {
            view = createView();
        }
        ASSERT_EQ(editorHost->attach(view.get()), Steinberg::kResultOk);
        EXPECT_EQ(editorHost->registeredTimers(), 1u);
        EXPECT_EQ(editorHost->registeredEventHandlers(), 1u);
        editorHost->run(std::chrono::milliseconds(100));
    }

    // The window as the user sees it, kept with the build for a look.
    void saveScreenshot(const std::string& name) {
        std::filesystem::create_directories(QVL_SCREENSHOT_DIR);
        EXPECT_TRUE(editorHost->window().screenshot().writePNG(std::string(QVL_SCREENSHOT_DIR) + "/" + name));
    }

    std::unique_ptr<PluginHost> plugin;
    std::unique_ptr<EditorHost> editorHost;
    Ref<Steinberg::IPlugView> view;
};

} // namespace qvl::test_host
