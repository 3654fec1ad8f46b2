/*
 * Checks how Module derives the shared-object path inside a bundle, and checks the HostError text
 * it gives for each bundle it cannot bring up. The failing bundles are a missing path, an empty
 * scratch bundle and prebuilt fake bundles from QVL_FAKE_BUNDLE_DIR.
 */
#include "tests/host/module.h"

#include "platform/testing/scratch_folder.h"
#include "tests/host/host_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qvl::test_host {
namespace {

using ::testing::HasSubstr;

// Returns the HostError message, or "loaded" when construction succeeds. A bundle that loads by
// mistake then fails the substring match instead of ending the test. The Module is destroyed at
// the end of the try block.
std::string loadError(const std::string& bundlePath) {
    try {
        Module module(bundlePath);
    } catch (const HostError& error) {
        return error.what();
    }
    return "loaded";
}

TEST(Module, FindsTheSharedObjectInsideTheBundle) {
    EXPECT_EQ(Module::modulePathOf("/x/Quorvel.vst3"), "/x/Quorvel.vst3/Contents/x86_64-linux/Quorvel.so");
    // A trailing slash must not change the result: "/x/Quorvel.vst3/" still gives Quorvel.so.
    EXPECT_EQ(Module::modulePathOf("/x/Quorvel.vst3/"), "/x/Quorvel.vst3/Contents/x86_64-linux/Quorvel.so");
}

TEST(Module, RefusesBundlesThatCannotBeBroughtUp) {
    const std::string fakes = QVL_FAKE_BUNDLE_DIR;
    const qvl::platform::testing::ScratchFolder scratch("qvl_module_");
    const std::filesystem::path empty = scratch.path() / "Empty.vst3";
    // The folder exists but has no Contents tree, so loading passes the bundle check and then
    // fails on the missing .so.
    std::filesystem::create_directories(empty);

    struct Case {
        std::string bundle;
        std::string message;
    };
    const Case cases[] = {
        {"/nonexistent/Nothing.vst3", "bundle not found: /nonexistent/Nothing.vst3"},
        {empty.string(), "has no module: " + Module::modulePathOf(empty.string()) + " does not exist"},
        {fakes + "/fake_no_entry.vst3", "is not a VST 3 module: it does not export ModuleEntry"},
        {fakes + "/fake_refusing.vst3",
         "ModuleEntry of " + Module::modulePathOf(fakes + "/fake_refusing.vst3") + " returned false"},
    };
    for (const Case& c : cases) {
        // Names the bundle in any failure, so the cases of the loop can be told apart.
        SCOPED_TRACE(c.bundle);
        EXPECT_THAT(loadError(c.bundle), HasSubstr(c.message));
    }
}

} // namespace
} // namespace qvl::test_host
