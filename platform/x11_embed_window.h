#pragma once

// A child window inside a host's X11 window, on a connection of its own: it reports
// exposure and input through its listener and offers a cairo surface to paint on.
// Everything runs on the thread that calls dispatchEvents (the host's UI thread).

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "platform/x11_input.h"

namespace qvl::platform {

namespace x11 {
struct Connection;
}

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
    X11EmbedWindow(std::unique_ptr<x11::Connection> connection, std::uint32_t window, cairo_surface_t* surface,
                   Listener& listener);

    std::unique_ptr<x11::Connection> connection_;
    std::uint32_t window_;
    cairo_surface_t* surface_;
    Listener& listener_;
};

} // namespace qvl::platform
