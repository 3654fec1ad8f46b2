/*
 * Sends each click inside this transparent container to the overlapping shaped button whose own
 * outline holds the point. The base lookup picks a child by rectangle; when that child is a
 * LightButton, getViewAt asks every LightButton's hitTest in child order and returns the first
 * that accepts. attached saves the mouseable area and puts it back after the base attach.
 */
#include "plugin/editor/shaped_controls.h"

#include "plugin/editor/light_button.h"

namespace qvl::plugin {

using namespace VSTGUI;

namespace {

// Round buttons, their LED kin and the wheel's sectors: they alone overlap.
bool isShapedButton(const CView* view) { return dynamic_cast<const LightButton*>(view) != nullptr; }

} // namespace

ShapedControls::ShapedControls(const CRect& rect) : CViewContainer(rect) { setTransparency(true); }

ShapedControls::~ShapedControls() = default;

bool ShapedControls::attached(CView* parent) {
    const CRect area = getMouseableArea();
    const bool result = CViewContainer::attached(parent);
    setMouseableArea(area);
    return result;
}

CView* ShapedControls::getViewAt(const CPoint& where, const GetViewOptions& options) const {
    CView* found = CViewContainer::getViewAt(where, options);
    if (!isShapedButton(found)) {
        return found;
    }
    // The point comes in the parent's coordinates: subtracting the top-left makes it local, and
    // the inverse transform undoes scaling, skipped when the transform is singular.
    CPoint local(where.x - getViewSize().left, where.y - getViewSize().top);
    if (getTransform().determinant() != 0) {
        local = getTransform().inverse().transform(local);
    }
    for (CView* child : getChildren()) {
        if (!isShapedButton(child)) {
            continue;
        }
        if (!options.getIncludeInvisible() && !child->isVisible()) {
            continue;
        }
        if (options.getMouseEnabled() && !child->getMouseEnabled()) {
            continue;
        }
        if (child->hitTest(local)) {
            return child;
        }
    }
    // A point in a button's rectangle but outside every button shape reaches no view.
    return nullptr;
}

} // namespace qvl::plugin
