#pragma once

// A private X server (Xvfb) on a display number it picks itself, for tests that
// need real windows. Stopped by its process id when the object goes.

#include <sys/types.h>
#include <string>

namespace qvl::platform {

class XvfbServer {
public:
    // Starts Xvfb with one 24-bit screen; displayName() is empty when it failed.
    XvfbServer(int width = 1280, int height = 1024);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !display_.empty(); }
    // ":N"
    const std::string& displayName() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace qvl::platform
