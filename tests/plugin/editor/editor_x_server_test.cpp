// The editor window when the X server lets it down: the server drops the editor's own
// connection (as xkill on its window does).

#include "tests/plugin/editor/bundle_editor_test.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace std::chrono_literals;

using EditorXServer = BundleEditorTest;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A dead connection stays readable at its end: the editor must stop watching it, or the
// host's loop would call it without pause until the view is removed.
TEST_F(EditorXServer, AKilledConnectionCostsTheHostsLoopNothingAndTheViewStillGoes) {
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    editorHost->run(200ms);
    const std::vector<std::uint32_t> windows = editorHost->window().children();
    ASSERT_EQ(windows.size(), 1u);
    editorHost->window().killClientOf(windows.front());
    editorHost->run(200ms);

    const double before = threadCpuSeconds();
    editorHost->run(1s);
    const double cost = threadCpuSeconds() - before;
    std::cout << "CPU of one second of the host's loop after the kill: " << cost << " s\n";
    EXPECT_LT(cost, 0.1);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 0u);
    EXPECT_TRUE(editorHost->window().children().empty());

    EXPECT_EQ(editorHost->detach(), kResultOk);
    EXPECT_EQ(editorHost->registeredTimers(), 0u);
    // A new connection serves the view when it opens again.
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 1u);
    editorHost->window().sync();
    EXPECT_EQ(editorHost->window().children().size(), 1u);
}

} // namespace
