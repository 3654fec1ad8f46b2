#pragma once

// The frame's window inside a Linux host: an X11 child window of the host's window.

#include <cstdint>
#include <memory>

#include "sdk/vstgui/platform_frame.h"

namespace VSTGUI {

// Null when there is no run loop installed or no X server to connect to.
std::unique_ptr<IPlatformFrame> createX11Frame(CFrame& frame, std::uintptr_t parentWindow);

} // namespace VSTGUI
