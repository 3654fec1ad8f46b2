#include "sdk/vstgui/x11_frame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/x11_embed_window.h"
#include "sdk/vstgui/cairo_graphics.h"
#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/run_loop.h"

namespace VSTGUI {

namespace {

using qvl::platform::InputModifiers;
using qvl::platform::KeyboardFocus;
using qvl::platform::NamedKey;
using qvl::platform::PointerButton;
using qvl::platform::PointerEvent;

CButtonState buttonState(const PointerEvent& e, bool includePressed) {
    int32_t state = 0;
    if (e.leftHeld || (includePressed && e.button == PointerButton::left))
        state |= kLButton;
    if (e.middleHeld || (includePressed && e.button == PointerButton::middle))
        state |= kMButton;
    if (e.rightHeld || (includePressed && e.button == PointerButton::right))
        state |= kRButton;
    if (e.modifiers.shift)
        state |= kShift;
    if (e.modifiers.control)
        state |= kControl;
    if (e.modifiers.alt)
        state |= kAlt;
    return state;
}

VirtualKey virtualKey(NamedKey key) {
    switch (key) {
        case NamedKey::back: return VirtualKey::Back;
        case NamedKey::tab: return VirtualKey::Tab;
        case NamedKey::enter: return VirtualKey::Return;
        case NamedKey::keypadEnter: return VirtualKey::Enter;
        case NamedKey::escape: return VirtualKey::Escape;
        case NamedKey::space: return VirtualKey::Space;
        case NamedKey::home: return VirtualKey::Home;
        case NamedKey::end: return VirtualKey::End;
        case NamedKey::left: return VirtualKey::Left;
        case NamedKey::up: return VirtualKey::Up;
        case NamedKey::right: return VirtualKey::Right;
        case NamedKey::down: return VirtualKey::Down;
        case NamedKey::pageUp: return VirtualKey::PageUp;
        case NamedKey::pageDown: return VirtualKey::PageDown;
        case NamedKey::insert: return VirtualKey::Insert;
        case NamedKey::deleteKey: return VirtualKey::Delete;
        case NamedKey::none: break;
    }
    return VirtualKey::None;
}

Modifiers modifiers(const InputModifiers& m) {
    Modifiers result;
    if (m.shift)
        result.add(ModifierKey::Shift);
    if (m.control)
        result.add(ModifierKey::Control);
    if (m.alt)
        result.add(ModifierKey::Alt);
    if (m.super)
        result.add(ModifierKey::Super);
    return result;
}

// The frame in an X11 child window. Drawing goes to a back buffer the size of the
// window; invalidated parts are redrawn there and copied to the window on flush.
// Shared, so that a dispatch under way keeps it after the frame let go of it (X11FrameOwner).
class X11Frame : public IPlatformFrame,
                 private qvl::platform::X11EmbedWindow::Listener,
                 public std::enable_shared_from_this<X11Frame> {
public:
    X11Frame(CFrame& owner, std::shared_ptr<RunLoop> loop) : frame(owner), runLoop(std::move(loop)) {}

    bool open(std::uintptr_t parentWindow) {
        const auto [w, h] = pixelSize(frame.getViewSize());
        window = qvl::platform::X11EmbedWindow::create(static_cast<std::uint32_t>(parentWindow), w, h, *this);
        if (!window)
            return false;
        watch = runLoop->addFileWatch(window->fileDescriptor(), [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->flush();
        });
        if (watch == 0 || !makeBackBuffer(w, h))
            return false;
        // Setting up the surface may already have queued the first exposure. A connection
        // that broke meanwhile leaves no window to show.
        flush();
        return !closed;
    }

    // The frame let go, or the connection broke: no more events nor painting. The window
    // itself goes with the last owner, which may be a dispatch still running.
    void close() {
        closed = true;
        if (watch)
            runLoop->removeFileWatch(std::exchange(watch, 0));
    }

    ~X11Frame() override {
        close();
        if (backBuffer)
            cairo_surface_destroy(backBuffer);
    }

    void invalidRect(const CRect& rect) override { dirty.unite(CRect(rect).makeIntegral()); }

    bool setSize(const CRect& size) override {
        const auto [w, h] = pixelSize(size);
        if (!makeBackBuffer(w, h))
            return false;
        window->resize(w, h);
        return true;
    }

    void flush() override {
        if (closed)
            return;
        // A host may close the view from a callback of this dispatch (performEdit, say):
        // the frame and this object stay until it has returned.
        const std::shared_ptr<X11Frame> self = shared_from_this();
        SharedPointer<CFrame> keepAlive(&frame);
        // Painting may read the server's replies, and with them events that the
        // descriptor will not announce again: a second round takes those.
        for (int round = 0; round < 2 && !closed; ++round) {
            if (!window->dispatchEvents()) {
                // The server dropped us (xkill, say): the descriptor stays readable at its
                // end, so it is no longer watched, and there is nothing left to paint on.
                close();
                return;
            }
            paint();
        }
    }

private:
    // Whole pixels, 1 to CFrame::kLargestSide a side (NaN gives 1), converted only once in range.
    static std::pair<int, int> pixelSize(const CRect& r) {
        const auto side = [](CCoord length) {
            return static_cast<int>(std::ceil(std::clamp(std::isnan(length) ? 1 : length, 1.0, CFrame::kLargestSide)));
        };
        return {side(r.getWidth()), side(r.getHeight())};
    }

    // False, the old buffer kept, when cairo cannot make one (out of memory).
    bool makeBackBuffer(int w, int h) {
        cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(made);
            return false;
        }
        if (backBuffer)
            cairo_surface_destroy(backBuffer);
        backBuffer = made;
        bufferSize = CRect(0, 0, w, h);
        dirty = bufferSize;
        return true;
    }

    void paint() {
        if (closed)
            return;
        CRect area = dirty;
        area.bound(bufferSize);
        dirty = CRect();
        if (area.isEmpty())
            return;
        {
            auto context = Cairo::createDrawContext(backBuffer, 1, bufferSize.getSize());
            frame.platformDrawRect(context.get(), area);
        }
        copyToWindow(area);
    }

    void copyToWindow(const CRect& area) {
        cairo_surface_flush(backBuffer);
        cairo_t* cr = cairo_create(window->surface());
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, backBuffer, 0, 0);
        cairo_rectangle(cr, area.left, area.top, area.getWidth(), area.getHeight());
        cairo_fill(cr);
        cairo_destroy(cr);
        window->flush();
    }

    void onExpose(int x, int y, int width, int height) override {
        if (closed)
            return;
        // Parts never drawn are still dirty and are painted with the rest.
        const CRect exposed(x, y, x + width, y + height);
        CRect pending = dirty;
        pending.bound(bufferSize);
        if (pending.isEmpty() || !pending.rectOverlap(exposed))
            copyToWindow(exposed);
        else
            dirty.unite(exposed);
    }

    void onPointerDown(const PointerEvent& e) override {
        if (closed)
            return;
        CPoint where(e.x, e.y);
        switch (e.button) {
            case PointerButton::wheelUp:
            case PointerButton::wheelDown:
                frame.platformOnMouseWheel(where, kMouseWheelAxisY, e.button == PointerButton::wheelUp ? 1.f : -1.f,
                                           buttonState(e, false));
                return;
            case PointerButton::wheelLeft:
            case PointerButton::wheelRight:
                frame.platformOnMouseWheel(where, kMouseWheelAxisX, e.button == PointerButton::wheelLeft ? 1.f : -1.f,
                                           buttonState(e, false));
                return;
            default: break;
        }
        CButtonState buttons = buttonState(e, false).getModifierState();
        if (e.button == PointerButton::left)
            buttons = buttons() | kLButton;
        else if (e.button == PointerButton::middle)
            buttons = buttons() | kMButton;
        else if (e.button == PointerButton::right)
            buttons = buttons() | kRButton;
        frame.platformOnMouseDown(where, buttons);
    }

    void onPointerUp(const PointerEvent& e) override {
        if (closed || e.button == PointerButton::none || e.button >= PointerButton::wheelUp)
            return;
        CPoint where(e.x, e.y);
        frame.platformOnMouseUp(where, buttonState(e, false));
    }

    void onPointerMoved(const PointerEvent& e) override {
        if (closed)
            return;
        CPoint where(e.x, e.y);
        frame.platformOnMouseMoved(where, buttonState(e, false));
    }

    void onPointerLeft() override {
        if (!closed)
            frame.platformOnMouseExited();
    }

    void onKey(const qvl::platform::KeyEvent& e) override {
        if (closed)
            return;
        KeyboardEvent event;
        event.type = e.down ? EventType::KeyDown : EventType::KeyUp;
        event.virt = virtualKey(e.key);
        event.character = event.virt == VirtualKey::None || event.virt == VirtualKey::Space ? e.character : 0;
        event.modifiers = modifiers(e.modifiers);
        event.isRepeat = e.repeat;
        frame.platformOnKeyboardEvent(event);
    }

    void onKeyboardFocus(KeyboardFocus focus) override {
        if (closed)
            return;
        frame.platformOnActivate(focus != KeyboardFocus::lost);
        if (closed)
            return;
        // Tabbed into from the embedder's side: the first or last view takes the focus.
        if (focus == KeyboardFocus::first || focus == KeyboardFocus::last)
            frame.advanceNextFocusView(nullptr, focus == KeyboardFocus::last);
    }

    CFrame& frame;
    std::shared_ptr<RunLoop> runLoop;
    std::unique_ptr<qvl::platform::X11EmbedWindow> window;
    RunLoop::Handle watch{0};
    cairo_surface_t* backBuffer{nullptr};
    CRect bufferSize;
    CRect dirty;
    bool closed{false};
};

// What the frame owns: its destruction closes the window object, which lives on for
// as long as a dispatch holds it.
class X11FrameOwner : public IPlatformFrame {
public:
    explicit X11FrameOwner(std::shared_ptr<X11Frame> f) : frame(std::move(f)) {}
    ~X11FrameOwner() override { frame->close(); }

    void invalidRect(const CRect& rect) override { frame->invalidRect(rect); }
    bool setSize(const CRect& size) override { return frame->setSize(size); }
    void flush() override { frame->flush(); }

private:
    std::shared_ptr<X11Frame> frame;
};

} // namespace

std::unique_ptr<IPlatformFrame> createX11Frame(CFrame& frame, std::uintptr_t parentWindow,
                                               std::shared_ptr<RunLoop> loop) {
    auto platformFrame = std::make_shared<X11Frame>(frame, std::move(loop));
    if (!platformFrame->open(parentWindow))
        return nullptr;
    return std::make_unique<X11FrameOwner>(std::move(platformFrame));
}

} // namespace VSTGUI
