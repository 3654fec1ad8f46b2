/*
 * Roots the view tree in an X11 window: it routes the window's mouse, wheel, keyboard and
 * activation events to views, tracks the focus, a stack of modal sessions and tooltips, and maps
 * view invalidation into window damage through the zoom transform. Most platform handlers open an
 * EventScope; scopes count nesting, and when the outermost one closes, the functions queued
 * through doAfterEventProcessing run. The top modal session captures hit testing, wheel events,
 * keyboard routing and focus traversal. open() needs a run loop from the config before it creates
 * the window, and close() tears down in order and releases the frame.
 */
#include "sdk/vstgui/cframe.h"

#include <algorithm>
#include <cmath>

#include "sdk/vstgui/cairo_graphics.h"
#include "sdk/vstgui/cgraphicspath.h"
#include "sdk/vstgui/x11_frame.h"

namespace VSTGUI {

CFrame::EventScope::EventScope(CFrame& f) : editor(dynamic_cast<IReference*>(f.getEditor())), frame(&f) {
    // The depth counts nested scopes; only the outermost scope's end runs the queue.
    ++frame->eventDepth;
}

CFrame::EventScope::~EventScope() {
    if (--frame->eventDepth > 0)
        return;
    while (!frame->afterEvent.empty()) {
        // Moving the queue out and clearing it gives functions queued while the batch runs a fresh
        // vector; the loop repeats until nothing new is waiting.
        auto pending = std::move(frame->afterEvent);
        frame->afterEvent.clear();
        for (auto& func : pending)
            func();
    }
}

ViewCallScope::ViewCallScope(CView* v) : view(v) {
    // A null view, or one not attached to a frame, gets no scope.
    if (CFrame* frame = v ? v->getFrame() : nullptr)
        event.emplace(*frame);
}

CFrame::CFrame(const CRect& rect, VSTGUIEditorInterface* owner) : CViewContainer(rect), editor(owner) {
    attachAsRoot(this);
}

CFrame::~CFrame() = default;

bool CFrame::open(void* parent, PlatformType, IPlatformFrameConfig* config) {
    // Fails when a window is already open or no parent is given; the platform type is ignored.
    if (platformFrame || !parent)
        return false;
    if (auto* x11 = dynamic_cast<X11FrameConfig*>(config); x11 && x11->runLoop)
        runLoop = x11->runLoop;
    // Without a run loop from this or an earlier config, no window is made.
    if (!runLoop)
        return false;
    platformFrame = createX11Frame(*this, reinterpret_cast<std::uintptr_t>(parent), runLoop);
    if (!platformFrame)
        return false;
    // The whole frame is marked for its first paint.
    invalid();
    return true;
}

void CFrame::close() {
    tooltipOverlay.reset();
    modalSessions.clear();
    focusView = nullptr;
    inactiveFocusView = nullptr;
    // Queued after-event functions are dropped without running.
    afterEvent.clear();
    removeAll();
    platformFrame.reset();
    runLoop.reset();
    // Comes last, since it releases the frame's own reference.
    forget();
}

namespace {

bool fitsAWindow(CCoord width, CCoord height) {
    // Also false for NaN.
    return width > 0 && height > 0 && width <= CFrame::kLargestSide && height <= CFrame::kLargestSide;
}

} // namespace

bool CFrame::setZoom(double zoomFactor) {
    // The negated comparison also rejects NaN.
    if (!(zoomFactor > 0) || !std::isfinite(zoomFactor))
        return false;
    CRect r = getViewSize();
    // The size is taken back to zoom 1 and then scaled: 400 wide at zoom 2 becomes 300 at zoom
    // 1.5. A refused size leaves zoom and size untouched.
    r.setWidth(r.getWidth() / zoom * zoomFactor);
    r.setHeight(r.getHeight() / zoom * zoomFactor);
    if (!fitsAWindow(r.getWidth(), r.getHeight()))
        return false;
    zoom = zoomFactor;
    setTransform(CGraphicsTransform().scale(zoomFactor, zoomFactor));
    setViewSize(r, false);
    if (platformFrame)
        platformFrame->setSize(r);
    invalid();
    return true;
}

bool CFrame::setSize(CCoord width, CCoord height) {
    if (!fitsAWindow(width, height))
        return false;
    const CRect r(0, 0, width, height);
    // A window that refuses the size leaves the view size unchanged.
    if (platformFrame && !platformFrame->setSize(r))
        return false;
    setViewSize(r, false);
    invalid();
    return true;
}

void CFrame::idle() {
    if (platformFrame)
        platformFrame->flush();
}

void CFrame::setFocusView(CView* view) {
    if (view == focusView)
        return;
    // While a modal view is up, focus may only go to it or one of its descendants; clearing focus
    // is always allowed.
    if (CView* modal = getModalView(); view && modal && view != modal) {
        auto* container = modal->asViewContainer();
        if (!container || !container->isChild(view, true))
            return;
    }
    // The focus is switched before looseFocus, so the old view already sees its successor as the
    // focus.
    CView* old = std::exchange(focusView, view);
    const ViewCallScope oldCall(old), newCall(view);
    if (old) {
        old->looseFocus();
        old->invalid();
    }
    // Unless the old view's farewell closed the frame or moved the focus on.
    if (view && focusView == view) {
        view->takeFocus();
        view->invalid();
    }
}

void CFrame::collectFocusable(const CViewContainer* container, std::vector<CView*>& out) const {
    // Depth first, a container before its children; a hidden or mouse-disabled view is skipped
    // together with its whole subtree.
    for (CView* view : container->getChildren()) {
        if (!view->isVisible() || !view->getMouseEnabled())
            continue;
        if (view->wantsFocus())
            out.push_back(view);
        if (auto* inner = view->asViewContainer())
            collectFocusable(inner, out);
    }
}

bool CFrame::advanceNextFocusView(CView* oldFocus, bool reverse) {
    std::vector<CView*> focusable;
    if (CView* modal = getModalView()) {
        if (modal->wantsFocus())
            focusable.push_back(modal);
        if (auto* container = modal->asViewContainer())
            collectFocusable(container, focusable);
    } else {
        collectFocusable(this, focusable);
    }
    if (focusable.empty()) {
        setFocusView(nullptr);
        return false;
    }
    const auto n = static_cast<std::ptrdiff_t>(focusable.size());
    const auto at = std::find(focusable.begin(), focusable.end(), oldFocus) - focusable.begin();
    std::ptrdiff_t next;
    // Wraps around: with three views and the old focus at index 2, forward gives (2 + 1) % 3 = 0
    // and reverse gives (2 + 2) % 3 = 1. An old focus not in the list starts at the first view, or
    // the last in reverse.
    if (at == n)
        next = reverse ? n - 1 : 0;
    else
        next = (at + (reverse ? n - 1 : 1)) % n;
    setFocusView(focusable[static_cast<size_t>(next)]);
    return true;
}

void CFrame::enableTooltips(bool state, uint32_t delayTimeInMs) {
    tooltips = state;
    tooltipOverlay.setDelay(delayTimeInMs);
    // The delay is updated even when disabling, and any shown tooltip is hidden.
    if (!state)
        tooltipOverlay.reset();
}

CView* CFrame::tooltipViewAt(const CPoint& where) const {
    CView* view = getViewAt(where, GetViewOptions().deep().mouseEnabled());
    // Climbs to the nearest ancestor with tooltip text; the frame itself is never returned.
    while (view && view != this && view->getTooltipText().empty())
        view = view->getParentView();
    return view == this ? nullptr : view;
}

std::optional<ModalViewSessionID> CFrame::beginModalViewSession(CView* view) {
    if (!view || !addView(view))
        return std::nullopt;
    tooltipOverlay.reset();
    // Ids only grow, so an ended session's id never refers to a later session.
    const ModalViewSessionID id = nextSessionId++;
    modalSessions.push_back({id, view});
    if (focusView) {
        auto* container = view->asViewContainer();
        // Focus stays only when it is on the modal view or inside it.
        if (focusView != view && !(container && container->isChild(focusView, true)))
            setFocusView(nullptr);
    }
    return id;
}

bool CFrame::endModalViewSession(ModalViewSessionID session) {
    auto it = std::find_if(modalSessions.begin(), modalSessions.end(),
                           [&](const ModalSession& s) { return s.id == session; });
    // An unknown or already ended id returns false.
    if (it == modalSessions.end())
        return false;
    CView* view = it->view;
    modalSessions.erase(it);
    removeView(view);
    return true;
}

// The most recently begun session that is still open is the modal one.
CView* CFrame::getModalView() const { return modalSessions.empty() ? nullptr : modalSessions.back().view; }

bool CFrame::doAfterEventProcessing(std::function<void()>&& func) {
    // Outside an event scope nothing is queued and the function is not run.
    if (eventDepth == 0)
        return false;
    afterEvent.push_back(std::move(func));
    return true;
}

void CFrame::onViewRemoved(CView* view) {
    if (focusView == view)
        focusView = nullptr;
    if (inactiveFocusView == view)
        inactiveFocusView = nullptr;
    if (mouseDownView == view)
        mouseDownView = nullptr;
    tooltipOverlay.viewRemoved(view);
    // Sessions of a removed view end without endModalViewSession.
    std::erase_if(modalSessions, [&](const ModalSession& s) { return s.view == view; });
}

void CFrame::drawFocus(CDrawContext* context) {
    if (!focusDrawing || !focusView || !focusView->isVisible())
        return;
    CGraphicsTransform toFrame;
    // The view's rectangle is in its parent's coordinates, so the transforms of every ancestor are
    // composed to reach frame coordinates.
    for (const CViewContainer* c = focusView->getParentView(); c; c = c->getParentView())
        toFrame = c->childToParentTransform() * toFrame;
    CGraphicsPath path;
    auto* drawing = dynamic_cast<IFocusDrawing*>(focusView);
    if (!drawing || !drawing->getFocusPath(path)) {
        CRect outer = focusView->getViewSize(), inner = outer;
        // Two rectangles filled even-odd leave a two-unit ring: a view at 10,10,50,30 gets an
        // outer edge at 8,8,52,32.
        outer.extend(2, 2);
        path.addRect(outer);
        path.addRect(inner);
    }
    CDrawContext::Transform toFrameScope(*context, toFrame);
    context->setFillColor(focusColor);
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->drawGraphicsPath(&path, kPathFilledEvenOdd);
}

void CFrame::platformDrawRect(CDrawContext* context, const CRect& rect) {
    context->saveGlobalState();
    context->setClipRect(rect);
    // Content first, then the focus ring, then the tooltip on top, all inside the clip and undone
    // by the restore.
    drawRect(context, rect);
    drawFocus(context);
    if (tooltipOverlay.isShown()) {
        CDrawContext::Transform zoomed(*context, childToParentTransform());
        tooltipOverlay.draw(*context);
    }
    context->restoreGlobalState();
}

CView* CFrame::mouseTarget(const CPoint& where, const CButtonState& buttons) {
    CView* modal = getModalView();
    if (!modal)
        return CViewContainer::mouseTarget(where, buttons);
    // Only the modal view itself receives the mouse, and only inside its mouseable area; elsewhere
    // nothing does.
    const CPoint local = toChildCoordinates(where);
    if (!modal->isVisible() || !modal->getMouseEnabled() || !modal->getMouseableArea().pointInside(local))
        return nullptr;
    return modal;
}

CView* CFrame::getViewAt(const CPoint& where, const GetViewOptions& options) const {
    CView* modal = getModalView();
    if (!modal)
        return CViewContainer::getViewAt(where, options);
    const CPoint local = toChildCoordinates(where);
    if (!modal->getMouseableArea().pointInside(local))
        return nullptr;
    if (auto* container = modal->asViewContainer(); container && options.getDeep()) {
        CView* inner = container->getViewAt(local, options);
        // When no inner view is hit, the container is returned only if the options accept
        // containers.
        return inner || !options.getIncludeViewContainer() ? inner : container;
    }
    return modal;
}

CMouseEventResult CFrame::platformOnMouseDown(CPoint& where, const CButtonState& buttons) {
    EventScope scope(*this);
    tooltipOverlay.clicked();
    return onMouseDown(where, buttons);
}

CMouseEventResult CFrame::platformOnMouseMoved(CPoint& where, const CButtonState& buttons) {
    EventScope scope(*this);
    if (tooltips) {
        // A drag is no rest: the tooltip waits until the buttons are up.
        if (buttons.getButtonState() != 0)
            tooltipOverlay.clicked();
        else
            tooltipOverlay.pointerMoved(tooltipViewAt(where), toChildCoordinates(where));
    }
    return onMouseMoved(where, buttons);
}

CMouseEventResult CFrame::platformOnMouseUp(CPoint& where, const CButtonState& buttons) {
    EventScope scope(*this);
    return onMouseUp(where, buttons);
}

CMouseEventResult CFrame::platformOnMouseCancel() {
    EventScope scope(*this);
    return onMouseCancel();
}

// Leaving the window hides the tooltip; no event scope is needed since no view is called.
void CFrame::platformOnMouseExited() { tooltipOverlay.reset(); }

bool CFrame::platformOnMouseWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                                  const CButtonState& buttons) {
    EventScope scope(*this);
    if (CView* modal = getModalView()) {
        const CPoint local = toChildCoordinates(where);
        const ViewCallScope call(modal);
        // Outside the modal view's area the wheel is dropped rather than sent to the views
        // beneath.
        return modal->getMouseableArea().pointInside(local) && modal->onWheel(local, axis, distance, buttons);
    }
    return onWheel(where, axis, distance, buttons);
}

bool CFrame::platformOnKeyboardEvent(KeyboardEvent& event) {
    EventScope scope(*this);
    // Keys bubble from the focus view, or the modal view when nothing has focus, and stop below
    // the modal view's parent so they never reach views outside it.
    CView* stop = getModalView() ? getModalView()->getParentView() : nullptr;
    CView* view = focusView ? focusView : getModalView();
    // Up from the focus view; one that leaves on the way has no parent to go on to.
    while (view && view != this && view != stop && !event.consumed) {
        const ViewCallScope call(view);
        view->onKeyboardEvent(event);
        view = view->getParentView();
    }
    if (!event.consumed && event.type == EventType::KeyDown && event.virt == VirtualKey::Tab &&
        (event.modifiers.empty() || event.modifiers.is(ModifierKey::Shift))) {
        advanceNextFocusView(focusView, event.modifiers.has(ModifierKey::Shift));
        event.consumed = true;
    }
    return event.consumed;
}

void CFrame::platformOnActivate(bool active) {
    EventScope scope(*this);
    if (!active) {
        if (focusView) {
            // Deactivation parks the focus; onViewRemoved forgets the parked view if it leaves
            // meanwhile.
            inactiveFocusView = focusView;
            setFocusView(nullptr);
        }
        return;
    }
    // Restored only when no view took focus while the window was inactive.
    if (CView* view = std::exchange(inactiveFocusView, nullptr); view && !focusView)
        setFocusView(view);
}

SharedPointer<CBitmap> CFrame::renderOffscreen() {
    // The size is rounded up to whole pixels and drawn at scale 1, with the zoom already included
    // in the frame's size.
    const CCoord width = std::ceil(getWidth()), height = std::ceil(getHeight());
    auto bitmap = makeOwned<CBitmap>(width, height);
    cairo_surface_t* surface = Cairo::surfaceOf(*bitmap);
    if (!surface)
        return {};
    {
        auto context = Cairo::createDrawContext(surface, 1, CPoint(width, height));
        platformDrawRect(context.get(), CRect(0, 0, width, height));
    }
    cairo_surface_flush(surface);
    return bitmap;
}

void CFrame::invalidRect(const CRect& rect) {
    if (!platformFrame)
        return;
    // View units are mapped through the zoom into window units and clipped to the frame; an empty
    // result asks for no repaint.
    CRect device = childToParentTransform().transform(rect);
    device.bound(getViewSize());
    if (!device.isEmpty())
        platformFrame->invalidRect(device);
}

void CFrame::invalid() {
    setDirty(true);
    if (platformFrame)
        platformFrame->invalidRect(getViewSize());
}

} // namespace VSTGUI
