#pragma once

// A private X server for one test program, started on first use and named in
// DISPLAY for everything the program opens; stopped by its process id at exit.

#include "platform/xvfb_server.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace qvl::test {

// The display name, or empty when no X server could be started.
inline const std::string& privateDisplay() {
    static const std::unique_ptr<platform::XvfbServer> server = [] {
        auto started = std::make_unique<platform::XvfbServer>();
        if (started->running()) {
            ::setenv("DISPLAY", started->displayName().c_str(), 1);
        }
        return started;
    }();
    return server->displayName();
}

} // namespace qvl::test
