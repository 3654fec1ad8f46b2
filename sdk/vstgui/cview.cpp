/*
 * Implements the base view's state changes. Attaching records the parent container and frame;
 * removal tells the frame and then clears both. Every visual change goes through invalid, which
 * marks the view dirty and passes its rectangle up to the parent container. Resizing moves the
 * mouseable area with the view and grows it by the same amount, and parentSizeChanged turns the
 * autosize flags into a new rectangle.
 */
#include "sdk/vstgui/cview.h"

#include <string_view>

#include "sdk/vstgui/cframe.h"

namespace VSTGUI {

CView::CView(const CRect& rect) : size(rect), mouseableArea(rect) {}

CView::~CView() = default;

void CView::draw(CDrawContext*) { setDirty(false); }

// The update rect is ignored, and the whole view is drawn.
void CView::drawRect(CDrawContext* context, const CRect&) {
    draw(context);
    setDirty(false);
}

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }

CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }

CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }

CMouseEventResult CView::onMouseCancel() { return kMouseEventNotImplemented; }

bool CView::onWheel(const CPoint&, const CMouseWheelAxis&, const float&, const CButtonState&) { return false; }

void CView::onKeyboardEvent(KeyboardEvent&) {}

bool CView::hitTest(const CPoint& where, const CButtonState&) { return mouseableArea.pointInside(where); }

bool CView::attached(CView* parent) {
    // A second attach is refused, and the first parent stays in place.
    if (attachedToParent)
        return false;
    parentView = parent ? parent->asViewContainer() : nullptr;
    parentFrame = parent ? parent->getFrame() : nullptr;
    attachedToParent = true;
    return true;
}

void CView::setTooltipText(const char* text) {
    const std::string_view newText = text ? text : "";
    // Setting the same text again, including null when the tooltip is empty, does not notify the
    // frame.
    if (newText == tooltip)
        return;
    tooltip = newText;
    if (parentFrame)
        parentFrame->onTooltipChanged(this);
}

void CView::attachAsRoot(CFrame* frame) {
    parentFrame = frame;
    attachedToParent = true;
}

bool CView::removed(CView*) {
    if (!attachedToParent)
        return false;
    // The frame is told before the pointers are cleared, while the view still knows its frame.
    if (parentFrame)
        parentFrame->onViewRemoved(this);
    parentView = nullptr;
    parentFrame = nullptr;
    attachedToParent = false;
    return true;
}

void CView::setViewSize(const CRect& rect, bool doInvalid) {
    if (rect == size)
        return;
    // The old area is invalidated before the size changes and the new one after, so both get
    // repainted.
    if (doInvalid)
        invalid();
    // Example: a view at 0,0,100,20 with mouseable area 10,0,90,20 moved to 50,10,170,30. The area
    // shifts to 60,10,140,30, then grows by 20 in width, to a right edge of 160.
    mouseableArea.offset(rect.left - size.left, rect.top - size.top);
    mouseableArea.right += rect.getWidth() - size.getWidth();
    mouseableArea.bottom += rect.getHeight() - size.getHeight();
    size = rect;
    if (doInvalid)
        invalid();
}

void CView::parentSizeChanged(CCoord dx, CCoord dy) {
    CRect r = size;
    // An edge set to follow the parent's right (bottom) side moves with it; the view
    // stretches when its left (top) edge also follows, and moves otherwise.
    if (autosizeFlags & kAutosizeRight) {
        // With only kAutosizeRight and dx 30, both edges move by 30. With kAutosizeLeft as well,
        // only the right edge moves and the view is 30 wider.
        r.right += dx;
        if (!(autosizeFlags & kAutosizeLeft))
            r.left += dx;
    }
    if (autosizeFlags & kAutosizeBottom) {
        r.bottom += dy;
        if (!(autosizeFlags & kAutosizeTop))
            r.top += dy;
    }
    setViewSize(r, false);
}

void CView::setTransparency(bool state) {
    if (transparent != state) {
        transparent = state;
        invalid();
    }
}

void CView::setVisible(bool state) {
    if (visible != state) {
        // Invalidates before hiding and after showing, because invalidRect passes nothing up while
        // the view is invisible.
        if (!state)
            invalid();
        visible = state;
        if (state)
            invalid();
    }
}

void CView::setAlphaValue(float alpha) {
    if (alphaValue != alpha) {
        alphaValue = alpha;
        invalid();
    }
}

void CView::invalid() {
    setDirty(true);
    invalidRect(size);
}

void CView::invalidRect(const CRect& rect) {
    // Nothing is forwarded for a view that is detached, has no parent container, or is hidden.
    if (attachedToParent && parentView && visible)
        parentView->invalidRect(rect);
}

VSTGUIEditorInterface* CView::getEditor() const { return parentFrame ? parentFrame->getEditor() : nullptr; }

CPoint& CView::localToFrame(CPoint& point) const {
    // Each container maps the point from its children's coordinates into its own parent's, walking
    // outward to the frame.
    for (const CViewContainer* c = parentView; c; c = c->getParentView())
        point = c->childToParentTransform().transform(point);
    return point;
}

CPoint& CView::frameToLocal(CPoint& point) const {
    std::vector<const CViewContainer*> chain;
    for (const CViewContainer* c = parentView; c; c = c->getParentView())
        chain.push_back(c);
    // The outermost container has to be applied first, so the chain is collected from the inside
    // out and then walked in reverse.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        point = (*it)->toChildCoordinates(point);
    return point;
}

} // namespace VSTGUI
