#include "plugin/editor/wheel_surface.h"

#include "plugin/editor/wheel_geometry.h"

#include "sdk/vstgui/cdrawcontext.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// The ring's square inside the view, which leaves room for its shading.
constexpr CCoord kShadingMargin = 9;

} // namespace

WheelSurface::WheelSurface(const CRect& rect) : CView(rect) { setMouseEnabled(false); }

WheelSurface::~WheelSurface() = default;

void WheelSurface::draw(CDrawContext* context) {
    context->setDrawMode(kAntiAliasing);
    glow.draw(*context, CRect(getViewSize()).inset(kShadingMargin, kShadingMargin), kWheelInnerRadius);
    setDirty(false);
}

} // namespace qvl::plugin
