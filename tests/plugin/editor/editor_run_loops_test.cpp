// Editors and the hosts' run loops: two instances open in two host windows, each host
// with a loop of its own, and a host whose loop has no timers to give.

#include "tests/host/editor_host.h"
#include "tests/host/private_display.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace std::chrono_literals;

constexpr Vst::ParamID kThreshold = 3;

// One instance with its editor in a host window of its own.
struct Instance {
    explicit Instance(const std::string& display)
        : plugin(std::make_unique<PluginHost>(QVL_BUNDLE_PATH)),
          host(std::make_unique<EditorHost>(display)),
          view(Ref<IPlugView>::adopt(plugin->controller().createView("editor"))) {}

    int statusQueries() const {
        int n = 0;
        for (const ConnectionProxy::Delivery& d : plugin->controllerProxy().deliveries()) {
            n += d.messageId == "qvl.midi.query" ? 1 : 0;
        }
        return n;
    }
    bool sawEdit(ComponentHandler::Kind kind) const {
        for (const ComponentHandler::Call& call : plugin->handler().callsOf(kind)) {
            if (call.id == kThreshold) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<PluginHost> plugin;
    std::unique_ptr<EditorHost> host;
    Ref<IPlugView> view;
};

class EditorRunLoops : public ::testing::Test {
protected:
    void SetUp() override {
        if (qvl::test::privateDisplay().empty()) {
            GTEST_SKIP() << "no X server (Xvfb) could be started";
        }
    }
    // The host windows share one place on the screen; the one made last lies on top
    // and gets the pointer.
    void makeInstances(int count) {
        for (int i = 0; i < count; ++i) {
            instances.push_back(std::make_unique<Instance>(qvl::test::privateDisplay()));
        }
    }
    void TearDown() override {
        for (auto& instance : instances) {
            instance->host->detach();
            instance->view = Ref<IPlugView>();
            instance->host.reset();
        }
        // The instances share the module's factory: only the last to let go sees it freed.
        while (instances.size() > 1) {
            instances.pop_back();
        }
        if (!instances.empty()) {
            const std::vector<std::string> findings = instances.front()->plugin->shutDown();
            EXPECT_TRUE(findings.empty()) << findings.front();
        }
    }

    // Both hosts' loops, taking turns as two hosts' threads would, until done or the time is up.
    void runBoth(
        std::chrono::milliseconds duration, const std::function<bool()>& done = [] { return false; }) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (!done() && std::chrono::steady_clock::now() < end) {
            for (auto& instance : instances) {
                instance->host->run(10ms, done);
            }
        }
    }

    // A wheel turn over the threshold knob of the editor in the window on top opens a
    // gesture whose rest timer runs on that editor's loop and closes it later, not at once.
    void wheelGesture(Instance& turned, Instance& other, std::size_t otherTimers) {
        turned.plugin->handler().clear();
        const double before = turned.plugin->normalized(kThreshold);
        turned.host->window().click(300, 148, 4);
        runBoth(3s, [&] { return turned.sawEdit(ComponentHandler::Kind::beginEdit); });
        ASSERT_TRUE(turned.sawEdit(ComponentHandler::Kind::beginEdit));
        EXPECT_TRUE(turned.sawEdit(ComponentHandler::Kind::performEdit));
        EXPECT_FALSE(turned.sawEdit(ComponentHandler::Kind::endEdit));
        EXPECT_EQ(turned.host->registeredTimers(), 2u);
        EXPECT_EQ(other.host->registeredTimers(), otherTimers);
        runBoth(5s, [&] { return turned.sawEdit(ComponentHandler::Kind::endEdit); });
        EXPECT_TRUE(turned.sawEdit(ComponentHandler::Kind::endEdit));
        EXPECT_GT(turned.plugin->normalized(kThreshold), before);
        EXPECT_EQ(turned.host->registeredTimers(), 1u);
    }

    std::vector<std::unique_ptr<Instance>> instances;
};

// Detaching either editor leaves the other one's refresh, status queries and wheel
// gestures running, all on its own host's loop.
class EditorRunLoopsDetachOne : public EditorRunLoops, public ::testing::WithParamInterface<int> {};

TEST_P(EditorRunLoopsDetachOne, TheOtherEditorKeepsItsTimersOnItsOwnLoop) {
    makeInstances(2);
    const auto goneIndex = static_cast<size_t>(GetParam());
    Instance& gone = *instances[goneIndex];
    Instance& kept = *instances[1 - goneIndex];
    // The kept editor's window on top, for the wheel.
    if (goneIndex == 1) {
        std::swap(gone.host, kept.host);
    }
    for (auto& instance : instances) {
        ASSERT_EQ(instance->host->attach(instance->view.get()), kResultOk);
        EXPECT_EQ(instance->host->registeredTimers(), 1u);
        EXPECT_EQ(instance->host->registeredEventHandlers(), 1u);
    }
    // A second attach is refused and leaves the editor on its loop.
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(kept.host->window().windowId()));
    EXPECT_EQ(kept.view->attached(parent, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(kept.host->registeredTimers(), 1u);
    runBoth(200ms);
    wheelGesture(kept, gone, 1u);
    EXPECT_EQ(gone.host->detach(), kResultOk);
    EXPECT_EQ(gone.host->registeredTimers(), 0u);
    EXPECT_EQ(gone.host->registeredEventHandlers(), 0u);
    const auto goneTicks = gone.host->timerCallbacks();

    // The 33 ms refresh and every tenth tick's status query go on.
    const auto ticks = kept.host->timerCallbacks();
    const int queries = kept.statusQueries();
    runBoth(5s, [&] { return kept.host->timerCallbacks() >= ticks + 25 && kept.statusQueries() >= queries + 2; });
    EXPECT_GE(kept.host->timerCallbacks(), ticks + 25);
    EXPECT_GE(kept.statusQueries(), queries + 2);
    EXPECT_EQ(kept.host->registeredTimers(), 1u);

    wheelGesture(kept, gone, 0u);
    EXPECT_EQ(gone.host->timerCallbacks(), goneTicks);

    // The editor that went away opens again on its host's loop.
    ASSERT_EQ(gone.host->attach(gone.view.get()), kResultOk);
    EXPECT_EQ(gone.host->registeredTimers(), 1u);
    EXPECT_EQ(kept.host->registeredTimers(), 1u);
    runBoth(3s, [&] { return gone.host->timerCallbacks() >= goneTicks + 5; });
    EXPECT_GE(gone.host->timerCallbacks(), goneTicks + 5);
}

INSTANTIATE_TEST_SUITE_P(FirstOrSecond, EditorRunLoopsDetachOne, ::testing::Values(0, 1));

// A host whose loop refuses the idle timer gets a refusal and keeps nothing of the
// editor: no window, no registration. The editor opens later in a host that has timers.
TEST_F(EditorRunLoops, ARefusedTimerRefusesTheAttachAndLeavesNothingBehind) {
    makeInstances(1);
    Instance& instance = *instances[0];
    instance.host->refuseTimers(true);
    EXPECT_EQ(instance.host->attach(instance.view.get()), kResultFalse);
    EXPECT_EQ(instance.host->registeredTimers(), 0u);
    EXPECT_EQ(instance.host->registeredEventHandlers(), 0u);
    instance.host->window().sync();
    EXPECT_TRUE(instance.host->window().children().empty());

    instance.host->refuseTimers(false);
    ASSERT_EQ(instance.host->attach(instance.view.get()), kResultOk);
    EXPECT_EQ(instance.host->registeredTimers(), 1u);
    EXPECT_EQ(instance.host->window().children().size(), 1u);
    const int queries = instance.statusQueries();
    instance.host->run(5s, [&] { return instance.statusQueries() > queries; });
    EXPECT_GT(instance.statusQueries(), queries);
}

} // namespace
