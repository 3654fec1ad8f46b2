// The editor window when the X server lets it down: the server drops the editor's own
// connection (as xkill on its window does), or it has no XKB.

#include "platform/x11_extension_hiding_proxy.h"

#include "tests/plugin/editor/bundle_editor_test.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace std::chrono_literals;

class EditorXServer : public BundleEditorTest {
protected:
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
};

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

// The server drops the editor's connection while its window is being made (the host's loop
// is asked to watch it): the host hears that the view did not open, and nothing is left.
TEST_F(EditorXServer, AConnectionLostWhileTheWindowIsMadeFailsTheAttach) {
    int kills = 0;
    editorHost->onLoopCall([&](EditorHost::LoopCall call) {
        const std::vector<std::uint32_t> windows = editorHost->window().children();
        if (call == EditorHost::LoopCall::registerEventHandler && kills++ == 0 && windows.size() == 1) {
            editorHost->window().killClientOf(windows.front());
        }
    });
    EXPECT_NE(editorHost->attach(view.get()), kResultOk);
    editorHost->onLoopCall({});
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 0u);
    EXPECT_EQ(editorHost->registeredTimers(), 0u);
    editorHost->window().sync();
    EXPECT_TRUE(editorHost->window().children().empty());

    // A new connection serves the view when the host tries again.
    ASSERT_EQ(editorHost->attach(view.get()), kResultOk);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 1u);
    EXPECT_EQ(editorHost->registeredTimers(), 1u);
}

// Without XKB a held key repeats as release and press pairs, which tell themselves apart
// from new presses: the editor asks for detectable auto-repeat only of a server that has XKB,
// since a request to a missing extension would end the whole connection. The editor's own
// connection goes through a display that hides XKB; the host's goes to the server itself.
TEST_F(EditorXServer, WithoutXkbKeysAndTheirRepeatsStillWork) {
    qvl::platform::X11ExtensionHidingProxy withoutXkb(qvl::test::privateDisplay(), "XKEYBOARD");
    ASSERT_TRUE(withoutXkb.running());
    const std::string display = std::getenv("DISPLAY");
    ::setenv("DISPLAY", withoutXkb.displayName().c_str(), 1);
    const tresult attached = editorHost->attach(view.get());
    ::setenv("DISPLAY", display.c_str(), 1);
    ASSERT_EQ(attached, kResultOk);
    editorHost->run(150ms);

    editorHost->window().click(451, 124); // the label of the "STAB" dragger: the keyboard comes
    editorHost->run(3s, [&] { return editorHost->window().clientFocused(); });
    editorHost->window().key(0xff09, true); // Tab: the "VELOCITY" toggle
    editorHost->window().key(0xff09, false);
    editorHost->run(80ms);
    plugin->handler().clear();
    const double before = plugin->normalized(10);
    holdKey(' '); // toggles once, however long it is held
    editorHost->run(3s, [&] { return performCount(10) > 0; });
    EXPECT_EQ(performCount(10), 1);
    EXPECT_EQ(plugin->normalized(10), 1.0 - before);
    EXPECT_EQ(editorHost->registeredEventHandlers(), 1u); // the connection lives

    EXPECT_EQ(editorHost->detach(), kResultOk);
}

} // namespace
