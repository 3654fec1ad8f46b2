#pragma once

// The frame's window inside a Linux host: an X11 child window of the host's window.

#include <cstdint>
#include <memory>

#include "sdk/vstgui/platform_frame.h"
#include "sdk/vstgui/run_loop.h"

namespace VSTGUI {

// Null when there is no X server to connect to or loop refuses to watch the window.
std::unique_ptr<IPlatformFrame> createX11Frame(CFrame& frame, std::uintptr_t parentWindow,
                                               std::shared_ptr<RunLoop> loop);

} // namespace VSTGUI
