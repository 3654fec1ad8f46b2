#pragma once

// A child window inside a host's X11 window, on a connection of its own: it reports
// exposure and input through its listener and offers a cairo surface to paint on.
// Everything runs on the thread that calls dispatchEvents (the host's UI thread).
//
// The window is an XEmbed client: it says so in _XEMBED_INFO before it is mapped, and
// once an embedder announces itself, keyboard focus is asked of the embedder and its
// focus messages reach the listener. In a host that only reparents it takes the X focus
// itself on a click.

#include <cairo.h>

#include <bitset>
#include <cstdint>
#include <memory>

#include "platform/x11_input.h"

namespace qvl::platform {

namespace x11 {
struct Connection;
}

// What the embedder says about the keyboard: it went away, came back, or came back by
// Tab or Shift+Tab from outside (first, last).
enum class KeyboardFocus { lost, regained, first, last };

class X11EmbedWindow {
public:
    class Listener {
    public:
        virtual void onExpose(int x, int y, int width, int height) = 0;
        virtual void onPointerDown(const PointerEvent& event) = 0;
        virtual void onPointerUp(const PointerEvent& event) = 0;
        virtual void onPointerMoved(const PointerEvent& event) = 0;
        virtual void onPointerLeft() = 0;
        virtual void onKey(const KeyEvent& event) = 0;
        virtual void onKeyboardFocus(KeyboardFocus focus) = 0;

    protected:
        ~Listener() = default;
    };

    // Null when the display (DISPLAY) cannot be reached or the parent does not exist.
    static std::unique_ptr<X11EmbedWindow> create(std::uint32_t parentWindow, int width, int height,
                                                  Listener& listener);
    ~X11EmbedWindow();
    X11EmbedWindow(const X11EmbedWindow&) = delete;
    X11EmbedWindow& operator=(const X11EmbedWindow&) = delete;

    // Readable when events wait; then call dispatchEvents.
    int fileDescriptor() const;
    // Hands every queued event to the listener. False once the connection is broken.
    bool dispatchEvents();
    void resize(int width, int height);
    std::uint32_t windowId() const { return window_; }
    // The window's surface, sized to it. Flush after painting.
    cairo_surface_t* surface() const { return surface_; }
    void flush();

private:
    struct KeyStroke {
        std::uint8_t keycode{0};
        std::uint32_t time{0};
    };

    X11EmbedWindow(std::unique_ptr<x11::Connection> connection, std::uint32_t window, cairo_surface_t* surface,
                   std::uint32_t xembedAtom, Listener& listener);

    // The decoding of X events, kept with the X headers in the source.
    struct Events;

    std::unique_ptr<x11::Connection> connection_;
    std::uint32_t window_;
    cairo_surface_t* surface_;
    std::uint32_t xembedAtom_;
    Listener& listener_;
    std::uint32_t embedder_{0};
    bool focused_{false}; // the embedder says the keyboard is ours
    bool active_{false};  // the embedder's top-level window is the active one
    // Keys pressed and not yet released, to tell auto-repeat presses apart.
    std::bitset<256> keysDown_;
    KeyStroke lastRelease_;
};

} // namespace qvl::platform
