#pragma once

// The raised look of round controls and the tuner wheel: a soft shading around the
// surface's edges and a fine texture on it, each an offscreen bitmap rendered at the
// device resolution and kept until the scale or the geometry changes.

#include "sdk/vstgui/cbitmap.h"
#include "sdk/vstgui/cdrawcontext.h"

namespace qvl::plugin {

struct GlowLayer {
    VSTGUI::SharedPointer<VSTGUI::CBitmap> bitmap;
    double scale = 0;
    double radius = 0;
    double innerRadius = 0;
};

struct GlowCache {
    GlowLayer shading;
    GlowLayer texture;

    // A raised disc (innerRadius 0) or ring filling rect.
    void draw(VSTGUI::CDrawContext& context, const VSTGUI::CRect& rect, double innerRadius);
};

// 1 at distance 0, falling smoothly to 0 at width.
double smoothFalloff(double distance, double width);
// One colour channel of tint and background mixed by their weights; 0 when both are 0.
int mixChannel(int tint, int background, double tintWeight, double backgroundWeight);

// Re-render one layer for a surface of radius r (and inner radius) at scale s; a failure
// keeps what the layer held.
void renderGlowBitmap(GlowLayer& layer, double radius, double innerRadius, double scale);
void renderRingGlowBitmap(GlowLayer& layer, double radius, double innerRadius, double scale);

} // namespace qvl::plugin
