#pragma once

// The editor side of the test host, as a Linux DAW shows a plug-in's view: a
// top-level X11 window that embeds the view's window with XEmbed, an IPlugFrame that
// resizes it, and an IRunLoop over its own event loop that the test runs. Screenshots
// and real input (XTest) on top.

#include "platform/poll_loop.h"
#include "platform/x11_host_window.h"
#include "tests/host/host_object.h"

#include "sdk/vst3/view.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvl::test_host {

class EditorHost final : public OwnedObject<Steinberg::IPlugFrame, Steinberg::Linux::IRunLoop> {
public:
    // Throws HostError when the display cannot be reached.
    explicit EditorHost(const std::string& displayName);
    ~EditorHost() override;

    // setFrame, a window of the view's size, attached with "X11EmbedWindowID", and the
    // view's window embedded. Throws HostError, the view removed again, when that window
    // has no _XEMBED_INFO.
    Steinberg::tresult attach(Steinberg::IPlugView* view);
    // removed, then setFrame(nullptr) unless the host let go of the view meanwhile.
    Steinberg::tresult detach();
    // The host lets go of the view, as from inside one of the view's calls: nothing more of
    // the host's reaches it, not even the rest of a detach under way.
    void letGo() noexcept { view_ = nullptr; }

    // Runs the event loop (the plug-in's timers and window events) for a while.
    void run(std::chrono::milliseconds duration, const std::function<bool()>& done = {});

    platform::X11HostWindow& window() noexcept { return *window_; }
    // What the host would refuse: resizeView answers kResultFalse.
    void refuseResize(bool refuse) noexcept { refuseResize_ = refuse; }
    // A run loop that has no timers to give: registerTimer answers kResultFalse.
    void refuseTimers(bool refuse) noexcept { refuseTimers_ = refuse; }
    // The host's run-loop calls, each of which runs the hook once it has done its work.
    enum class LoopCall { registerEventHandler, unregisterEventHandler, registerTimer, unregisterTimer };
    void onLoopCall(std::function<void(LoopCall)> hook) { onLoopCall_ = std::move(hook); }
    int resizeRequests() const noexcept { return resizeRequests_; }
    std::size_t registeredTimers() const noexcept { return timers_.size(); }
    std::size_t registeredEventHandlers() const noexcept { return handlers_.size(); }
    std::uint64_t timerCallbacks() const noexcept { return timerCallbacks_; }

    Steinberg::tresult resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
    Steinberg::tresult registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                            Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                     Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // One registration of the plug-in's, holding a reference to its handler.
    struct Handler {
        Steinberg::FUnknown* object;
        platform::PollLoop::Handle handle;
    };

private:
    Steinberg::tresult done(LoopCall call, Steinberg::tresult result);

    std::string display_;
    platform::PollLoop loop_;
    std::unique_ptr<platform::X11HostWindow> window_;
    platform::PollLoop::Handle windowWatch_ = 0;
    platform::PollLoop::Handle windowPoll_ = 0;
    Steinberg::IPlugView* view_ = nullptr;
    std::vector<Handler> handlers_;
    std::vector<Handler> timers_;
    std::function<void(LoopCall)> onLoopCall_;
    bool refuseResize_ = false;
    bool refuseTimers_ = false;
    int resizeRequests_ = 0;
    std::uint64_t timerCallbacks_ = 0;
};

} // namespace qvl::test_host
