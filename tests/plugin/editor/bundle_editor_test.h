// The bundle loaded in the test host, as a Linux DAW loads it, with its editor view and a host
// window on a private X display: the fixture every editor window test builds on.

#pragma once

#include "tests/host/editor_host.h"
#include "tests/host/host_object.h"
#include "tests/host/private_display.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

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
