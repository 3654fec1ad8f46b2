/*
 * Implements a view that holds child views in drawing order, with the last one on top, and maps
 * their coordinates through its own offset and transform. Attach and remove calls pass down to
 * each child. Resizing passes the change in width and height to each child's autosize rules.
 * Invalidation passes child rectangles up after mapping them into the parent's coordinates. A
 * press goes to the topmost mouse-enabled child under the point, which mouseDownView keeps so
 * moves, release and cancel reach it. Wheel events try the children from the top until one uses
 * them.
 */
#include "sdk/vstgui/cviewcontainer.h"

#include <algorithm>

#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/cframe.h"

namespace VSTGUI {

CViewContainer::CViewContainer(const CRect& rect) : CView(rect) {}

CViewContainer::~CViewContainer() { removeAll(); }

bool CViewContainer::addView(CView* view) { return addView(view, nullptr); }

bool CViewContainer::addView(CView* view, CView* before) {
    // Null views, views already attached, and views already in the list are refused.
    if (!view || view->isAttached() || isChild(view))
        return false;
    // When before is null or not a child, find returns end and the view is appended on top.
    auto at = std::find(children.begin(), children.end(), before);
    children.insert(at, view);
    // A container that is not yet attached attaches its children later, in attached.
    if (isAttached())
        view->attached(this);
    view->invalid();
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget) {
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false;
    // Invalidated while still in place, so the area it covered gets repainted.
    view->invalid();
    // Drops a pressed view, so later moves and releases do not reach a view that has left the
    // list.
    if (mouseDownView == view)
        mouseDownView = nullptr;
    children.erase(it);
    if (view->isAttached())
        view->removed(this);
    if (withForget)
        view->forget();
    return true;
}

bool CViewContainer::removeAll(bool withForget) {
    mouseDownView = nullptr;
    // Removes from the top down until the list is empty.
    while (!children.empty())
        removeView(children.back(), withForget);
    return true;
}

bool CViewContainer::isChild(const CView* view, bool deep) const {
    for (CView* child : children) {
        if (child == view)
            return true;
        if (deep)
            if (auto* container = child->asViewContainer(); container && container->isChild(view, true))
                return true;
    }
    return false;
}

CGraphicsTransform CViewContainer::childToParentTransform() const {
    // Combines the container's own transform with the offset of its top-left corner, which child
    // positions are relative to.
    CGraphicsTransform t = transform;
    t.translate(size.left, size.top);
    return t;
}

CPoint CViewContainer::toChildCoordinates(const CPoint& where) const {
    return childToParentTransform().inverse().transform(where);
}

CView* CViewContainer::getViewAt(const CPoint& where, const GetViewOptions& options) const {
    const CPoint local = toChildCoordinates(where);
    // Searched from the last child, which is drawn on top, so where views overlap the topmost one
    // is found.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* view = *it;
        if (!view->getMouseableArea().pointInside(local))
            continue;
        if (!options.getIncludeInvisible() && !view->isVisible())
            continue;
        if (options.getMouseEnabled() && !view->getMouseEnabled())
            continue;
        if (options.getDeep())
            if (auto* container = view->asViewContainer()) {
                CView* inner = container->getViewAt(local, options);
                // A nested container with no match inside is returned only when containers are
                // asked for; otherwise the search goes on with the children below it.
                if (inner || options.getIncludeViewContainer())
                    return inner ? inner : container;
                continue;
            }
        return view;
    }
    return nullptr;
}

void CViewContainer::setBackgroundColor(const CColor& color) {
    backgroundColor = color;
    invalid();
}

void CViewContainer::setTransform(const CGraphicsTransform& newTransform) {
    if (transform == newTransform)
        return;
    invalid();
    transform = newTransform;
    invalid();
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& localRect) {
    if (getTransparency() || backgroundColor.alpha == 0)
        return;
    context->setFillColor(backgroundColor);
    context->drawRect(localRect, kDrawFilled);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    CRect area = updateRect;
    // Only the part of the update inside this container is drawn; an update lying fully outside
    // returns without touching the context.
    area.bound(size);
    if (area.isEmpty())
        return;
    context->saveGlobalState();
    context->setClipRect(area);
    const float parentAlpha = context->getGlobalAlpha();
    {
        CDrawContext::Transform toChildren(*context, childToParentTransform());
        // The update area in children's coordinates, used to pick and clip each child.
        const CRect localUpdate = childToParentTransform().inverse().transform(area);
        drawBackgroundRect(context, localUpdate);
        // Iterates over a copy, since a child's drawing may add or remove children.
        for (CView* child : std::vector<CView*>(children)) {
            if (!child->isVisible() || !child->getViewSize().rectOverlap(localUpdate))
                continue;
            CRect childUpdate = localUpdate;
            childUpdate.bound(child->getViewSize());
            context->saveGlobalState();
            context->setClipRect(childUpdate);
            // Alpha multiplies down the tree: a child at 0.8 inside a container drawn at 0.5 draws
            // at 0.4.
            context->setGlobalAlpha(parentAlpha * child->getAlphaValue());
            child->drawRect(context, childUpdate);
            context->restoreGlobalState();
        }
    }
    context->restoreGlobalState();
    setDirty(false);
}

CView* CViewContainer::mouseTarget(const CPoint& where, const CButtonState&) {
    return getViewAt(where, GetViewOptions().mouseEnabled());
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons) {
    CView* target = mouseTarget(where, buttons);
    if (!target)
        return kMouseEventNotHandled;
    CPoint local = toChildCoordinates(where);
    // The child decides, in its own coordinates, whether the click belongs to it.
    if (!target->hitTest(local, buttons))
        return kMouseEventNotHandled;
    const ViewCallScope call(target);
    const CMouseEventResult result = target->onMouseDown(local, buttons);
    // A press becomes tracked only if the target handled it and is still in the list afterwards;
    // only then does it get the following moves and release.
    if (result == kMouseEventHandled && isChild(target))
        mouseDownView = target;
    // Not implemented is reported as not handled, so callers treat both the same way.
    return result == kMouseEventNotImplemented ? kMouseEventNotHandled : result;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const CButtonState& buttons) {
    // Tracking is cleared before the handler runs, so the press has ended whatever the release
    // handler does.
    CView* target = std::exchange(mouseDownView, nullptr);
    if (!target)
        return kMouseEventNotHandled;
    CPoint local = toChildCoordinates(where);
    const ViewCallScope call(target);
    return target->onMouseUp(local, buttons);
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!mouseDownView)
        return kMouseEventNotHandled;
    CPoint local = toChildCoordinates(where);
    CView* target = mouseDownView;
    const ViewCallScope call(target);
    const CMouseEventResult result = target->onMouseMoved(local, buttons);
    // A target that wants no more moves stops getting them, unless its handler has already put
    // another view in mouseDownView.
    if (result == kMouseMoveEventHandledButDontNeedMoreEvents && mouseDownView == target)
        mouseDownView = nullptr;
    return result;
}

CMouseEventResult CViewContainer::onMouseCancel() {
    CView* target = std::exchange(mouseDownView, nullptr);
    if (!target)
        return kMouseEventNotHandled;
    const ViewCallScope call(target);
    return target->onMouseCancel();
}

bool CViewContainer::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                             const CButtonState& buttons) {
    const CPoint local = toChildCoordinates(where);
    // A view's turn may close the window and take the other children with it: those that
    // left are passed over.
    const std::vector<CView*> candidates = children;
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        CView* view = *it;
        if (!isChild(view) || !view->isVisible() || !view->getMouseEnabled() ||
            !view->getMouseableArea().pointInside(local))
            continue;
        const ViewCallScope call(view);
        if (view->onWheel(local, axis, distance, buttons))
            return true;
    }
    return false;
}

bool CViewContainer::attached(CView* parent) {
    // Children attach only after this container has its own parent and frame, which they read
    // through getFrame.
    if (!CView::attached(parent))
        return false;
    for (CView* child : children)
        child->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parent) {
    if (!isAttached())
        return false;
    // Children are removed first, while this container is still attached.
    for (CView* child : children)
        child->removed(this);
    return CView::removed(parent);
}

void CViewContainer::setViewSize(const CRect& rect, bool doInvalid) {
    const CRect old = size;
    CView::setViewSize(rect, doInvalid);
    // Children keep their rectangles unless autosizing is on.
    if (!autosizing)
        return;
    // Example: a container 200 wide that grows to 260 passes dx 60 and dy 0 to each child.
    const CCoord dx = size.getWidth() - old.getWidth(), dy = size.getHeight() - old.getHeight();
    if (dx != 0 || dy != 0)
        for (CView* child : children)
            child->parentSizeChanged(dx, dy);
}

void CViewContainer::invalid() {
    setDirty(true);
    // Maps its own rectangle into children's coordinates, because invalidRect maps it back into
    // the parent's.
    invalidRect(childToParentTransform().inverse().transform(size));
}

void CViewContainer::invalidRect(const CRect& rect) {
    if (!isAttached() || !getParentView() || !isVisible())
        return;
    CRect inParent = childToParentTransform().transform(rect);
    // Parts outside this container are cut off, and nothing is sent when none is left.
    inParent.bound(size);
    if (!inParent.isEmpty())
        getParentView()->invalidRect(inParent);
}

} // namespace VSTGUI
