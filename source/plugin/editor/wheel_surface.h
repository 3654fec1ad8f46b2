#pragma once

// The tuner wheel's raised ring, under the pitch display and the note segments.

#include "plugin/editor/glow_cache.h"
#include "plugin/editor/wheel_geometry.h"

#include "sdk/vstgui/cview.h"

namespace qvl::plugin {

class WheelSurface : public VSTGUI::CView {
public:
    explicit WheelSurface(const VSTGUI::CRect& rect = kWheelSurfaceRect);
    ~WheelSurface() override;

    void draw(VSTGUI::CDrawContext* context) override;

private:
    GlowCache glow;
};

} // namespace qvl::plugin
