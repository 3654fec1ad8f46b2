/*
 * Plays a Linux DAW's editor side: one top-level X11 window that is sized to the plug-in's view
 * and embeds its window, plus a PollLoop that drives that window's events and every fd handler and
 * timer the plug-in registers through IRunLoop. attach and detach bracket a view's time in the
 * window. run is where the plug-in's callbacks actually fire. Each registration holds a reference
 * to the plug-in's handler until unregistering drops it.
 */
#include "tests/host/editor_host.h"

#include "tests/host/host_error.h"

#include <algorithm>

namespace qvl::test_host {

using namespace Steinberg;

EditorHost::EditorHost(const std::string& displayName) : display_(displayName) {
    // The window exists from the start, as a DAW's plug-in window does; attach sizes it.
    window_ = platform::X11HostWindow::create(display_, 100, 100, "Quorvel test host");
    if (!window_) {
        throw HostError("cannot open the X display " + display_);
    }
    windowWatch_ = loop_.addWatch(window_->fileDescriptor(), [this] { window_->handleEvents(); });
    // Events already read with a reply do not make the descriptor readable again.
    windowPoll_ = loop_.addTimer(10, [this] { window_->handleEvents(); });
}

EditorHost::~EditorHost() {
    // Detaching first lets the view be removed and get setFrame(nullptr) while the window and its
    // loop entries still exist.
    if (view_ != nullptr) {
        detach();
    }
    loop_.removeTimer(windowPoll_);
    loop_.removeWatch(windowWatch_);
}

tresult EditorHost::attach(IPlugView* view) {
    view_ = view;
    view->setFrame(this);
    ViewRect size;
    view->getSize(&size);
    window_->resize(size.getWidth(), size.getHeight());
    // The X window id travels in the void* parent as an integer widened through uintptr_t.
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_->windowId()));
    const tresult result = view->attached(parent, kPlatformTypeX11EmbedWindowID);
    if (result != kResultOk) {
        view->setFrame(nullptr);
        view_ = nullptr;
        return result;
    }
    // As hosts that embed with XEmbed do: a plug-in window without _XEMBED_INFO is fatal.
    const std::vector<std::uint32_t> windows = window_->children();
    // Exactly one child is expected under the host window; zero children, several, or one that
    // embed rejects all take the detach-and-throw path.
    if (windows.size() != 1 || !window_->embed(windows.front())) {
        detach();
        throw HostError("the plug-in's window has no _XEMBED_INFO");
    }
    return result;
}

tresult EditorHost::detach() {
    if (view_ == nullptr) {
        return kResultFalse;
    }
    const tresult result = view_->removed();
    // Checked again because the view may call letGo from inside removed, which clears view_.
    if (view_ != nullptr) {
        view_->setFrame(nullptr);
        view_ = nullptr;
    }
    return result;
}

void EditorHost::run(std::chrono::milliseconds duration, const std::function<bool()>& done) {
    loop_.runFor(duration, done);
}

tresult EditorHost::resizeView(IPlugView* view, ViewRect* newSize) {
    ++resizeRequests_;
    if (refuseResize_ || view == nullptr || newSize == nullptr) {
        return kResultFalse;
    }
    // The window takes the requested size before the view hears of it, and the view's onSize
    // answer is what the caller gets.
    window_->resize(newSize->getWidth(), newSize->getHeight());
    return view->onSize(newSize);
}

tresult EditorHost::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (handler == nullptr) {
        return kInvalidArgument;
    }
    handler->addRef();
    const auto handle = loop_.addWatch(fd, [handler, fd] { handler->onFDIsSet(fd); });
    handlers_.push_back({handler, handle});
    // The hook runs only after the registration is stored; an invalid argument returns without
    // calling it.
    return done(LoopCall::registerEventHandler, kResultOk);
}

namespace {

// Drops every registration of object from list; kInvalidArgument when there was none.
template <class Remove>
tresult dropRegistrations(std::vector<EditorHost::Handler>& list, FUnknown* object, Remove removeFromLoop) {
    const auto before = list.size();
    // Every entry for object goes, so a handler registered twice is removed from the loop and
    // released twice in one call.
    std::erase_if(list, [&](const EditorHost::Handler& h) {
        if (h.object != object) {
            return false;
        }
        removeFromLoop(h.handle);
        h.object->release();
        return true;
    });
    return list.size() < before ? kResultOk : kInvalidArgument;
}

} // namespace

tresult EditorHost::done(LoopCall call, tresult result) {
    if (onLoopCall_) {
        onLoopCall_(call);
    }
    return result;
}

tresult EditorHost::unregisterEventHandler(Linux::IEventHandler* handler) {
    // Unlike registering, the hook runs even when nothing was registered and the answer is
    // kInvalidArgument.
    return done(LoopCall::unregisterEventHandler,
                dropRegistrations(handlers_, handler, [this](auto handle) { loop_.removeWatch(handle); }));
}

tresult EditorHost::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (handler == nullptr || milliseconds == 0) {
        return kInvalidArgument;
    }
    if (refuseTimers_) {
        return kResultFalse;
    }
    handler->addRef();
    // Intervals above 2^30 ms are clamped so the value fits 32 bits: 16 stays 16, while 2^32
    // becomes 1073741824.
    const auto interval = static_cast<std::uint32_t>(std::min<Linux::TimerInterval>(milliseconds, 1u << 30));
    const auto handle = loop_.addTimer(interval, [this, handler] {
        ++timerCallbacks_;
        handler->onTimer();
    });
    timers_.push_back({handler, handle});
    return done(LoopCall::registerTimer, kResultOk);
}

tresult EditorHost::unregisterTimer(Linux::ITimerHandler* handler) {
    return done(LoopCall::unregisterTimer,
                dropRegistrations(timers_, handler, [this](auto handle) { loop_.removeTimer(handle); }));
}

} // namespace qvl::test_host
