#pragma once

// What a Linux DAW does around a plug-in's editor, for tests: a top-level X11
// window to embed the editor in, screenshots of it, and real input through XTest.
// It may act as an XEmbed embedder of the editor's window: then it keeps the X focus
// on a window of its own, answers the client's focus requests and hands it the keys
// while the client has the focus.

#include <cstdint>
#include <memory>
#include <optional>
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

// A window's _XEMBED_INFO.
struct XEmbedInfo {
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
};

enum class XEmbedFocus { current, first, last };

class X11HostWindow {
public:
    // Null when the display cannot be reached. With a parent, a plain window inside that
    // one (what a plug-in that knows nothing of XEmbed makes) instead of a top-level one.
    static std::unique_ptr<X11HostWindow> create(const std::string& displayName, int width, int height,
                                                 const std::string& title, std::uint32_t parent = 0);
    ~X11HostWindow();
    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    std::uint32_t windowId() const { return window_; }
    int fileDescriptor() const;
    // Reads the window's own events: the client's XEmbed messages are answered, the keys
    // handed on; everything else is dropped.
    void handleEvents();
    void resize(int width, int height);
    // The size the server reports for the window.
    std::pair<int, int> size() const;
    // The windows inside this one, as the server lists them (but the focus window of
    // the embedder).
    std::vector<std::uint32_t> children() const;
    // Of the window and everything drawn in it.
    Screenshot screenshot() const;

    // Real input at window coordinates; button 1 is the left one.
    void click(int x, int y, int button = 1);
    void movePointer(int x, int y);
    void pressButton(int button, bool down);
    // An X key symbol such as 0xff09 (Tab) or 'a'.
    void key(std::uint32_t keysym, bool down);
    // Waits until the server has processed every request sent so far, then handles
    // the events that came meanwhile.
    void sync();
    // What xkill does to a window: the server drops the connection of the client that made
    // it, with all that client's windows.
    void killClientOf(std::uint32_t window);

    // Null when the window has no _XEMBED_INFO of 32-bit values.
    std::optional<XEmbedInfo> xembedInfo(std::uint32_t window) const;
    // Embeds client, a window inside this one, as an XEmbed embedder: takes the X focus,
    // announces itself, maps the client when its _XEMBED_INFO asks for it and tells it
    // the window is active. False, and nothing done, when client has no _XEMBED_INFO.
    bool embed(std::uint32_t client);
    // What an embedder says when the keyboard comes to the client (a click, Tab) or goes.
    void focusClient(XEmbedFocus where);
    void unfocusClient();
    bool clientFocused() const { return clientFocused_; }
    int focusRequests() const { return focusRequests_; }
    // The window that has the X focus.
    std::uint32_t inputFocus();

private:
    X11HostWindow(std::unique_ptr<x11::Connection> connection, std::uint32_t window);
    void sendXEmbed(std::uint32_t message, std::uint32_t detail = 0, std::uint32_t data1 = 0);

    std::unique_ptr<x11::Connection> connection_;
    std::uint32_t window_;
    std::uint32_t xembedAtom_ = 0;
    std::uint32_t infoAtom_ = 0;
    std::uint32_t client_ = 0;
    std::uint32_t focusWindow_ = 0;
    bool clientFocused_ = false;
    int focusRequests_ = 0;
};

} // namespace qvl::platform
