/*
 * Checks a CFrame opened as a child of a real X11 host window on the private test display, with
 * all events, timers and file watches driven by the test's PollLoop through the PollRunLoop
 * adapter. The fixture fills the frame with two Recorder views that log clicks, wheel, keys and
 * repeats; open() passes the adapter in the frame config and lets events settle, and embed() makes
 * the host an XEmbed embedder whose own events run on the same loop. Tests compare screenshots
 * with offscreen renders, send real input, follow the XEmbed focus exchange and key auto-repeat,
 * and check that closing leaves no watch, timer or window behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/poll_loop.h"
#include "platform/x11_host_window.h"
#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/cvstguitimer.h"
#include "tests/host/private_display.h"
#include "tests/vstgui/offscreen.h"

using namespace VSTGUI;

namespace {

// The toolkit's run loop on the test's own poll loop.
class PollRunLoop : public RunLoop {
public:
    explicit PollRunLoop(qvl::platform::PollLoop& l) : loop(l) {}
    // Each call is forwarded, and the PollLoop's handles are passed back unchanged.
    Handle addTimer(std::uint32_t ms, Callback callback) override { return loop.addTimer(ms, std::move(callback)); }
    void removeTimer(Handle h) override { loop.removeTimer(h); }
    Handle addFileWatch(int fd, Callback callback) override { return loop.addWatch(fd, std::move(callback)); }
    void removeFileWatch(Handle h) override { loop.removeWatch(h); }

private:
    qvl::platform::PollLoop& loop;
};

class Recorder : public CView {
public:
    explicit Recorder(const CRect& r) : CView(r) { setWantsFocus(true); }
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override {
        downs.push_back(where);
        downButtons = buttons;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const CButtonState&) override {
        ++ups;
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const CButtonState&) override {
        wheel += distance;
        return true;
    }
    void onKeyboardEvent(KeyboardEvent& event) override {
        // First key-downs are kept apart from repeats; a key without a virtual key is stored as
        // its character and one with a virtual key as the negated key value, so the two kinds
        // cannot collide; every other event counts as a key-up.
        if (event.type == EventType::KeyDown && event.isRepeat)
            ++repeats;
        else if (event.type == EventType::KeyDown)
            keys.push_back(event.virt == VirtualKey::None ? static_cast<int>(event.character)
                                                          : -static_cast<int>(event.virt));
        else
            ++keyUps;
        // Marked consumed so the frame does not handle the key any further.
        event.consumed = true;
    }
    // A filled rectangle under a translucent, anti-aliased ellipse, so the screenshot comparison
    // covers blending and edge smoothing.
    void draw(CDrawContext* context) override {
        context->setFillColor(CColor(200, 40, 40, 255));
        context->drawRect(CRect(getViewSize()).inset(10, 10), kDrawFilled);
        context->setDrawMode(kAntiAliasing);
        context->setFillColor(CColor(40, 200, 90, 180));
        context->drawEllipse(CRect(getViewSize()).inset(20, 20), kDrawFilled);
        setDirty(false);
    }

    std::vector<CPoint> downs;
    CButtonState downButtons;
    int ups{0};
    float wheel{0};
    std::vector<int> keys; // first key-downs
    int repeats{0};        // key-downs marked as auto-repeat
    int keyUps{0};
};

class X11Frame : public testing::Test {
protected:
    void SetUp() override {
        // Without a display the test is skipped, and TearDown finds frame still null.
        if (qvl::test::privateDisplay().empty())
            GTEST_SKIP() << "no X server (Xvfb) could be started";
        host = qvl::platform::X11HostWindow::create(qvl::test::privateDisplay(), 200, 120, "frame test");
        ASSERT_TRUE(host);
        frame = new CFrame(CRect(0, 0, 200, 120), nullptr);
        frame->setBackgroundColor(CColor(83, 101, 102, 255));
        recorder = new Recorder(CRect(50, 20, 150, 100));
        frame->addView(recorder);
        last = new Recorder(CRect(160, 20, 190, 100));
        frame->addView(last);
    }
    void TearDown() override {
        if (frame)
            frame->close();
    }

    // The X window id is passed to the frame as its parent handle.
    void* parent() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(host->windowId())); }
    void open() {
        X11FrameConfig config;
        config.runLoop = runLoop;
        // The config carries the run loop; without one the frame does not open.
        ASSERT_TRUE(frame->open(parent(), PlatformType::kX11EmbedWindowID, &config));
        settle();
    }
    void settle() { loop.runFor(std::chrono::milliseconds(150)); }
    // Messages go back and forth between two connections: on a loaded machine that may
    // take a while.
    void settleUntil(const std::function<bool()>& done) { loop.runFor(std::chrono::seconds(3), done); }
    std::uint32_t frameWindow() {
        const std::vector<std::uint32_t> windows = host->children();
        // Gives 0 unless the host has exactly one child window.
        return windows.size() == 1 ? windows.front() : 0;
    }
    // The host as an XEmbed embedder, its events handled on the test's loop.
    void embed() {
        ASSERT_TRUE(host->embed(frameWindow()));
        loop.addWatch(host->fileDescriptor(), [this] { host->handleEvents(); });
        // Besides reacting to its descriptor, the host also handles its events every 10 ms.
        loop.addTimer(10, [this] { host->handleEvents(); });
        settle();
    }
    // Holds the key down long enough for the server's auto-repeat (Xvfb repeats held
    // keys, XTest ones included, after 660 ms at 25 a second).
    void holdKey(std::uint32_t keysym) {
        host->key(keysym, true);
        // 1500 ms covers the 660 ms delay and about 840 ms of repeats at 25 a second, some 21
        // repeats against the test's minimum of 5.
        loop.runFor(std::chrono::milliseconds(1500));
        host->key(keysym, false);
        settle();
    }

    qvl::platform::PollLoop loop;
    std::shared_ptr<PollRunLoop> runLoop = std::make_shared<PollRunLoop>(loop);
    std::unique_ptr<qvl::platform::X11HostWindow> host;
    CFrame* frame{nullptr};
    Recorder* recorder{nullptr};
    Recorder* last{nullptr};
};

void expectSamePicture(const qvl::platform::Screenshot& shot, CBitmap& render) {
    ASSERT_EQ(CPoint(shot.width, shot.height), render.getPlatformBitmap()->getSize());
    int different = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const CColor c = qvl::test::Surface::pixelOf(render, x, y);
            // Screenshot pixels are compared as opaque 0xAARRGGBB values with the render's alpha
            // ignored; the background 83, 101, 102 becomes 0xff536566.
            const std::uint32_t expected = 0xff000000u | (c.red << 16) | (c.green << 8) | c.blue;
            different += shot.at(x, y) != expected;
        }
    EXPECT_EQ(different, 0);
}

TEST_F(X11Frame, OpensAChildWindowThatShowsTheOffscreenPicture) {
    // Opening without a parent fails, and so does opening a frame that is already open.
    EXPECT_FALSE(frame->open(nullptr));
    open();
    ASSERT_EQ(host->children().size(), 1u);
    EXPECT_FALSE(frame->open(parent()));
    expectSamePicture(host->screenshot(), *frame->renderOffscreen());

    ASSERT_TRUE(frame->setZoom(1.5));
    // 300 x 180 is the 200 x 120 frame at zoom 1.5.
    host->resize(300, 180);
    settle();
    expectSamePicture(host->screenshot(), *frame->renderOffscreen());
}

TEST_F(X11Frame, RealClicksWheelAndKeysReachTheViews) {
    open();
    frame->setFocusView(recorder);
    // The click lands inside the recorder, whose rectangle starts at 50, 20, and the view gets the
    // same point 60, 30.
    host->click(60, 30);
    settle();
    ASSERT_EQ(recorder->downs.size(), 1u);
    EXPECT_EQ(recorder->downs[0], CPoint(60, 30));
    EXPECT_EQ(recorder->downButtons(), kLButton);
    EXPECT_EQ(recorder->ups, 1);
    // A host that only reparents: the window takes the X focus itself, so keys come
    // wherever the pointer goes.
    EXPECT_EQ(host->inputFocus(), frameWindow());
    // The click outside the view adds no press, button 4 adds 1 to the wheel, and with the pointer
    // moved out of the window the keys still reach the focus view.
    host->click(10, 10);    // outside the view
    host->click(70, 40, 4); // wheel up
    host->movePointer(400, 300);
    host->key('q', true);
    host->key('q', false);
    host->key(0xff52, true); // Up
    host->key(0xff52, false);
    settle();
    EXPECT_EQ(recorder->downs.size(), 1u);
    EXPECT_EQ(recorder->wheel, 1.f);
    EXPECT_EQ(recorder->keys, (std::vector<int>{'q', -static_cast<int>(VirtualKey::Up)}));
}

TEST_F(X11Frame, TellsAnXEmbedEmbedderItTakesPartAndAsksItForTheKeyboard) {
    open();
    const std::optional<qvl::platform::XEmbedInfo> info = host->xembedInfo(frameWindow());
    ASSERT_TRUE(info);
    // Version 0 of the protocol is expected.
    EXPECT_EQ(info->version, 0u);
    EXPECT_EQ(info->flags, 1u); // mapped
    embed();
    frame->setFocusView(recorder);

    host->click(60, 30);
    // The first click asks the embedder for the keyboard; the second finds the client focused and
    // asks nothing.
    settleUntil([&] { return host->focusRequests() > 0; });
    EXPECT_EQ(host->focusRequests(), 1);
    EXPECT_TRUE(host->clientFocused());
    EXPECT_NE(host->inputFocus(), frameWindow()); // the embedder keeps the X focus
    host->click(60, 30);                          // focused already: nothing to ask
    settle();
    EXPECT_EQ(host->focusRequests(), 1);
    host->key('q', true);
    host->key('q', false);
    settleUntil([&] { return !recorder->keys.empty(); });
    EXPECT_EQ(recorder->keys, std::vector<int>{'q'});

    // The keyboard goes: the focus view steps aside, and returns with the keyboard.
    host->unfocusClient();
    // Losing the keyboard clears the focus view, and getting it back with the current focus
    // restores the same view.
    settleUntil([&] { return frame->getFocusView() == nullptr; });
    EXPECT_EQ(frame->getFocusView(), nullptr);
    host->focusClient(qvl::platform::XEmbedFocus::current);
    settleUntil([&] { return frame->getFocusView() != nullptr; });
    EXPECT_EQ(frame->getFocusView(), recorder);
    // Tabbing in from the host's side lands on the first or the last view.
    host->unfocusClient();
    host->focusClient(qvl::platform::XEmbedFocus::last);
    settleUntil([&] { return frame->getFocusView() == last; });
    EXPECT_EQ(frame->getFocusView(), last);
    host->unfocusClient();
    host->focusClient(qvl::platform::XEmbedFocus::first);
    settleUntil([&] { return frame->getFocusView() == recorder; });
    EXPECT_EQ(frame->getFocusView(), recorder);
}

// Repeats come as presses alone (XKB's detectable auto-repeat) to the window that has
// the X focus, and as release and press pairs from an embedder that hands keys on.
TEST_F(X11Frame, AHeldKeyRepeatsAsKeyDownsMarkedAsRepeats) {
    // Both passes share one frame: the second opens only if the first left it closed, then embeds.
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "keys handed on by an XEmbed embedder" : "keys from the server");
        if (!frame->isOpen())
            open();
        if (embedded)
            embed();
        frame->setFocusView(recorder);
        host->click(60, 30);
        settle();
        settleUntil([&] { return !embedded || host->clientFocused(); });
        recorder->keys.clear();
        // Counts from the click and earlier keys are cleared so only the held key is measured.
        recorder->repeats = recorder->keyUps = 0;
        holdKey(0xff53); // Right
        settleUntil([&] { return recorder->keyUps > 0; });
        EXPECT_EQ(recorder->keys, std::vector<int>{-static_cast<int>(VirtualKey::Right)});
        EXPECT_GE(recorder->repeats, 5);
        // A pair handed on may come apart, its release passed on before its press arrives.
        if (!embedded) {
            EXPECT_EQ(recorder->keyUps, 1);
        }
        // The next press is a new one.
        host->key(0xff53, true);
        host->key(0xff53, false);
        settleUntil([&] { return recorder->keys.size() > 1; });
        EXPECT_EQ(recorder->keys.size(), 2u);
    }
}

TEST_F(X11Frame, TimersAndTheWindowRunOnTheFramesLoopAndLeaveIt) {
    open();
    EXPECT_EQ(frame->getRunLoop(), runLoop);
    // The frame's connection is the only watch on the loop.
    EXPECT_EQ(loop.watchCount(), 1u); // the frame's connection
    int ticks = 0;
    auto timer = makeOwned<CVSTGUITimer>(
        frame->getRunLoop(), [&](CVSTGUITimer*) { ++ticks; }, 20);
    loop.runFor(std::chrono::milliseconds(110));
    EXPECT_GE(ticks, 3);
    // Stopped before closing, so no timer is left on the loop afterwards.
    timer->stop();
    frame->close();
    frame = nullptr;
    EXPECT_EQ(loop.watchCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
    // Syncing lets the host see the child window destroyed before its children are listed.
    host->sync();
    EXPECT_TRUE(host->children().empty());
}

TEST_F(X11Frame, OpeningWithoutARunLoopFails) {
    // No config means no run loop, and a config with none set fails too.
    EXPECT_FALSE(frame->open(parent()));
    X11FrameConfig empty;
    EXPECT_FALSE(frame->open(parent(), PlatformType::kX11EmbedWindowID, &empty));
    EXPECT_FALSE(frame->isOpen());
}

} // namespace
