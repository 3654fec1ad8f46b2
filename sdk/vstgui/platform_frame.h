#pragma once

// What a frame needs from the window it is shown in. The frame calls it; the window
// calls the frame's platform... entry points with device coordinates.

#include "sdk/vstgui/cgeometry.h"

namespace VSTGUI {

class CFrame;

enum class PlatformType { kDefaultNative, kX11EmbedWindowID };

class IPlatformFrameConfig {
public:
    virtual ~IPlatformFrameConfig() = default;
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
