// The editor window's drawing cost and its idle load: one full frame drawn offscreen at
// content scales 1 and 2 (the first, which renders the cached bitmaps, and the ones after),
// and the share of one core that the 33 ms idle refresh takes while the window is open in
// the test host on a private X display. Prints a table; run the Release build.

#include "platform/xvfb_server.h"
#include "plugin/editor/editor_snapshot.h"
#include "tests/host/editor_host.h"
#include "tests/host/test_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using namespace qvl;
using namespace Steinberg;
using Clock = std::chrono::steady_clock;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class I>
test_host::Ref<I> query(IPlugView* view) {
    I* face = nullptr;
    if (view->queryInterface(I::iid, reinterpret_cast<void**>(&face)) != kResultOk) {
        throw test_host::HostError("the editor view lacks an interface");
    }
    return test_host::Ref<I>::adopt(face);
}

// Milliseconds per offscreen picture of the view at its current size.
double snapshotMilliseconds(IPlugView* view, int repeats) {
    ViewRect size;
    view->getSize(&size);
    std::vector<std::uint32_t> pixels(static_cast<size_t>(size.getWidth()) * size.getHeight());
    auto snapshot = query<plugin::IEditorSnapshot>(view);
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) {
        snapshot->renderSnapshot(pixels.data(), size.getWidth(), size.getHeight(), size.getWidth() * 4);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / repeats;
}

test_host::Ref<IPlugView> createEditor(test_host::PluginHost& host, float scale) {
    auto view = test_host::Ref<IPlugView>::adopt(host.controller().createView("editor"));
    query<IPlugViewContentScaleSupport>(view.get())->setContentScaleFactor(scale);
    return view;
}

} // namespace

int main() {
    platform::XvfbServer display;
    if (!display.running()) {
        std::fprintf(stderr, "editor bench: no X server (Xvfb) could be started\n");
        return 1;
    }
    ::setenv("DISPLAY", display.displayName().c_str(), 1);
    test_host::PluginHost host(QVL_BUNDLE_PATH);

    std::printf("%-6s %22s %22s\n", "scale", "first frame (ms)", "later frames (ms)");
    for (const float scale : {1.0f, 2.0f}) {
        // Without a window every picture builds a frame and renders its bitmaps afresh.
        auto unopened = createEditor(host, scale);
        const double first = snapshotMilliseconds(unopened.get(), 5);
        // With the window open the frame and its bitmaps are kept.
        test_host::EditorHost editorHost(display.displayName());
        auto view = createEditor(host, scale);
        editorHost.attach(view.get());
        editorHost.run(std::chrono::milliseconds(200));
        snapshotMilliseconds(view.get(), 1);
        const double later = snapshotMilliseconds(view.get(), 40);
        editorHost.detach();
        std::printf("%-6.1f %22.3f %22.3f\n", scale, first, later);
    }

    test_host::EditorHost editorHost(display.displayName());
    auto view = createEditor(host, 1.0f);
    editorHost.attach(view.get());
    editorHost.run(std::chrono::milliseconds(300));
    const auto ticksBefore = editorHost.timerCallbacks();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = Clock::now();
    editorHost.run(std::chrono::seconds(5));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const double ticksPerSecond = static_cast<double>(editorHost.timerCallbacks() - ticksBefore) / wall;
    editorHost.detach();
    view = test_host::Ref<IPlugView>(); // before the module is unloaded
    std::printf("idle refresh: %.1f ticks per second, %.2f %% of one core (this process; the X server not counted)\n",
                ticksPerSecond, 100.0 * cpu / wall);
    return host.shutDown().empty() ? 0 : 1;
}
