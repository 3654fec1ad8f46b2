#pragma once

// A display of its own in front of an X server that hides one extension from the clients
// connecting to it: their QueryExtension for it is answered "not present", as by a server
// without it. Everything else passes unchanged. For tests of what a client does on such a
// server (Debian's Xvfb cannot leave XKEYBOARD out). Forwarding runs on a thread of its own;
// its display number is claimed with a lock file as X servers claim theirs.

#include <string>
#include <thread>

namespace qvl::platform {

class X11ExtensionHidingProxy {
public:
    // serverDisplay ":N" of a local server; extension as the protocol names it ("XKEYBOARD").
    X11ExtensionHidingProxy(const std::string& serverDisplay, const std::string& extension);
    // Disconnects every client and gives the display number back.
    ~X11ExtensionHidingProxy();
    X11ExtensionHidingProxy(const X11ExtensionHidingProxy&) = delete;
    X11ExtensionHidingProxy& operator=(const X11ExtensionHidingProxy&) = delete;

    bool running() const { return !display_.empty(); }
    // ":N", empty when the proxy could not start.
    const std::string& displayName() const { return display_; }

private:
    void forward();

    std::string serverSocket_;
    std::string hidden_;
    std::string display_;
    std::string socketPath_;
    std::string lockPath_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

} // namespace qvl::platform
