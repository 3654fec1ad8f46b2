#pragma once

// What a Linux DAW does around a plug-in's editor, for tests: a top-level X11
// window to embed the editor in, screenshots of it, and real input through XTest.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvl::platform {

namespace x11 {
struct Connection;
}

// 0xAARRGGBB pixels, row by row.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool writePNG(const std::string& path) const;
};

class X11HostWindow {
public:
    // Null when the display cannot be reached.
    static std::unique_ptr<X11HostWindow> create(const std::string& displayName, int width, int height,
                                                 const std::string& title);
    ~X11HostWindow();
    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    std::uint32_t windowId() const { return window_; }
    int fileDescriptor() const;
    // Reads and drops the window's own events.
    void drainEvents();
    void resize(int width, int height);
    // The size the server reports for the window.
    std::pair<int, int> size() const;
    // The windows inside this one, as the server lists them.
    std::vector<std::uint32_t> children() const;
    // Of the window and everything drawn in it.
    Screenshot screenshot() const;

    // Real input at window coordinates; button 1 is the left one.
    void click(int x, int y, int button = 1);
    void movePointer(int x, int y);
    void pressButton(int button, bool down);
    // An X key symbol such as 0xff09 (Tab) or 'a'.
    void key(std::uint32_t keysym, bool down);
    // Waits until the server has processed every request sent so far.
    void sync() const;

private:
    X11HostWindow(std::unique_ptr<x11::Connection> connection, std::uint32_t window);

    std::unique_ptr<x11::Connection> connection_;
    std::uint32_t window_;
};

} // namespace qvl::platform
