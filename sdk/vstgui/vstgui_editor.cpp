/*
 * Adapts the host's Linux IRunLoop to the toolkit's RunLoop and ties an editor's window and idle
 * timer to it. attached gets the loop from the plug frame and opens the window with it, then
 * starts the timer there, undoing earlier steps if a later one fails. removed stops the timer,
 * closes the window and drops the loop. Each timer tick arrives at notify, which lets the frame
 * idle.
 */
#include "sdk/vstgui/vstgui_editor.h"

#include "sdk/vst3/helpers/view_rect_size.h"

#include <cstring>
#include <functional>
#include <map>

namespace Steinberg::Vst {

namespace {

// One registration with the host's loop; the host calls it back on its UI thread.
class RunLoopHandler : public FObject, public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    explicit RunLoopHandler(std::function<void()> f) : callback(std::move(f)) {}

    tresult queryInterface(const TUID _iid, void** obj) override {
        if (!obj)
            return kInvalidArgument;
        // Only the two handler interfaces are answered here; any other interface goes to FObject.
        if (_iid && queryInterfaces<Linux::IEventHandler, Linux::ITimerHandler>(this, _iid, obj))
            return kResultOk;
        return FObject::queryInterface(_iid, obj);
    }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    void onFDIsSet(Linux::FileDescriptor) override { run(); }
    void onTimer() override { run(); }

private:
    // The callback may unregister this handler.
    void run() {
        // The callback may remove this registration and with it the map's reference; this hold
        // keeps the handler alive until the callback returns.
        IPtr<RunLoopHandler> keepAlive(this);
        callback();
    }

    std::function<void()> callback;
};

// The toolkit's run loop on the host's IRunLoop.
class HostRunLoop : public VSTGUI::RunLoop {
public:
    explicit HostRunLoop(IPtr<Linux::IRunLoop> loop) : host(std::move(loop)) {}
    ~HostRunLoop() override {
        // Whatever is still registered is withdrawn from the host when the loop goes.
        for (auto& [handle, entry] : entries)
            unregister(entry);
    }

    Handle addTimer(std::uint32_t intervalMs, Callback callback) override {
        // Capturing by reference holds, because add calls the lambda before it returns.
        return add(std::move(callback), true,
                   [&](RunLoopHandler* handler) { return host->registerTimer(handler, intervalMs); });
    }
    void removeTimer(Handle handle) override { remove(handle); }

    Handle addFileWatch(int fd, Callback callback) override {
        return add(std::move(callback), false,
                   [&](RunLoopHandler* handler) { return host->registerEventHandler(handler, fd); });
    }
    void removeFileWatch(Handle handle) override { remove(handle); }

private:
    struct Entry {
        IPtr<RunLoopHandler> handler;
        bool timer;
    };

    template <class Register>
    Handle add(Callback callback, bool timer, Register registerWithHost) {
        // false adopts the reference the new object starts with, so the entry's pointer is the one
        // reference this class holds.
        auto handler = IPtr<RunLoopHandler>(new RunLoopHandler(std::move(callback)), false);
        if (registerWithHost(handler.get()) != kResultOk)
            return 0;
        // Handles count up from 1 and are never reused, so 0 stays free to mean refused.
        entries[++lastHandle] = {handler, timer};
        return lastHandle;
    }

    void unregister(Entry& entry) {
        // Timers and file watches are withdrawn through different host calls, which is why each
        // entry keeps the flag.
        if (entry.timer)
            host->unregisterTimer(entry.handler.get());
        else
            host->unregisterEventHandler(entry.handler.get());
    }

    void remove(Handle handle) {
        auto it = entries.find(handle);
        if (it == entries.end())
            return;
        unregister(it->second);
        entries.erase(it);
    }

    IPtr<Linux::IRunLoop> host;
    std::map<Handle, Entry> entries;
    Handle lastHandle{0};
};

constexpr uint32_t kDefaultIdleRate = 100;

} // namespace

VSTGUIEditor::VSTGUIEditor(EditController* owner, ViewRect* size)
    : EditorView(owner, size), timer(VSTGUI::makeOwned<VSTGUI::CVSTGUITimer>(this, kDefaultIdleRate, false)) {}

// The timer does not own the editor it notifies; stopping here removes its registration before the
// editor goes.
VSTGUIEditor::~VSTGUIEditor() { timer->stop(); }

void VSTGUIEditor::setIdleRate(int32 millisec) {
    // Zero or negative rates are ignored; a running timer restarts at the new rate.
    if (millisec > 0)
        timer->setFireTime(static_cast<uint32_t>(millisec));
}

tresult VSTGUIEditor::isPlatformTypeSupported(FIDString type) {
    // A null type, and any type other than the X11 embed window ID, is refused.
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kInvalidArgument;
}

tresult VSTGUIEditor::attached(void* parent, FIDString type) {
    const auto hold = holdForCall();
    // Attached already: the window and its timer stay on the loop they have.
    if (hostRunLoop || isPlatformTypeSupported(type) != kResultTrue || !parent || !plugFrame)
        return kResultFalse;
    Linux::IRunLoop* loop = nullptr;
    // queryInterface hands out a reference, which the IPtr below adopts by passing false.
    if (plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk || !loop)
        return kResultFalse;
    hostRunLoop = std::make_shared<HostRunLoop>(IPtr<Linux::IRunLoop>(loop, false));
    VSTGUI::X11FrameConfig config;
    config.runLoop = hostRunLoop;
    // When open fails, only the loop has to be let go.
    if (!open(parent, VSTGUI::PlatformType::kDefaultNative, &config)) {
        detachFromRunLoop();
        return kResultFalse;
    }
    // Without its timer the window would never refresh: a loop that refuses it gets
    // neither window nor registration.
    timer->setRunLoop(hostRunLoop);
    if (!timer->start()) {
        close();
        detachFromRunLoop();
        return kResultFalse;
    }
    return EditorView::attached(parent, type);
}

void VSTGUIEditor::detachFromRunLoop() {
    timer->setRunLoop({});
    hostRunLoop.reset();
}

tresult VSTGUIEditor::removed() {
    const auto hold = holdForCall();
    timer->stop();
    close();
    detachFromRunLoop();
    return EditorView::removed();
}

tresult VSTGUIEditor::onSize(ViewRect* newSize) {
    const auto hold = holdForCall();
    if (!newSize)
        return kInvalidArgument;
    // A frame that refuses the size ends the call before EditorView::onSize runs.
    if (frame && !frame->setSize(static_cast<VSTGUI::CCoord>(widthOf(*newSize)),
                                 static_cast<VSTGUI::CCoord>(heightOf(*newSize))))
        return kResultFalse;
    return EditorView::onSize(newSize);
}

tresult VSTGUIEditor::setFrame(IPlugFrame* newFrame) {
    // Letting go of the old frame may be the host's last hold on its window, and on the view.
    const auto hold = holdForCall();
    return EditorView::setFrame(newFrame);
}

VSTGUI::CMessageResult VSTGUIEditor::notify(VSTGUI::CBaseObject*, VSTGUI::IdStringPtr message) {
    // Compares pointers, so only the kMsgTimer object itself matches, not an equal string from
    // elsewhere.
    if (message == VSTGUI::CVSTGUITimer::kMsgTimer) {
        // The window holds the frame while it dispatches and paints.
        if (frame)
            frame->idle();
        return VSTGUI::kMessageNotified;
    }
    return VSTGUI::kMessageUnknown;
}

} // namespace Steinberg::Vst
