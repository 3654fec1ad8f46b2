#pragma once

// What a frame needs from the window it is shown in. The frame calls it; the window
// calls the frame's platform... entry points with device coordinates.

#include <memory>

#include "sdk/vstgui/cgeometry.h"
#include "sdk/vstgui/run_loop.h"

namespace VSTGUI {

class CFrame;

enum class PlatformType { kDefaultNative, kX11EmbedWindowID };

class IPlatformFrameConfig {
public:
    virtual ~IPlatformFrameConfig() = default;
};

// What a frame opened in a Linux host needs: the host's run loop, which the frame
// keeps for its window and the timers of its views.
class X11FrameConfig : public IPlatformFrameConfig {
public:
    std::shared_ptr<RunLoop> runLoop;
};

class IPlatformFrame {
public:
    virtual ~IPlatformFrame() = default;
    // rect in device pixels; painted on the next flush.
    virtual void invalidRect(const CRect& rect) = 0;
    virtual bool setSize(const CRect& size) = 0;
    // Paints what was invalidated.
    virtual void flush() = 0;
};

} // namespace VSTGUI
