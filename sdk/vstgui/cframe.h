#pragma once

// The root view: shown in a host window (open) or drawn offscreen, it dispatches
// mouse, wheel and key events, holds the keyboard focus, modal view sessions and
// the zoom that scales every child.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sdk/vstgui/cbitmap.h"
#include "sdk/vstgui/cviewcontainer.h"
#include "sdk/vstgui/platform_frame.h"
#include "sdk/vstgui/tooltip_overlay.h"
#include "sdk/vstgui/vstguieditorinterface.h"

namespace VSTGUI {

using ModalViewSessionID = uint32_t;

class CFrame : public CViewContainer {
public:
    // Counts nested event processing and keeps the frame and its editor alive until the
    // outermost scope ends, which then runs what was deferred to after the event.
    class EventScope {
    public:
        explicit EventScope(CFrame& frame);
        ~EventScope();
        EventScope(const EventScope&) = delete;
        EventScope& operator=(const EventScope&) = delete;

    private:
        SharedPointer<IReference> editor;
        SharedPointer<CFrame> frame;
    };

    CFrame(const CRect& size, VSTGUIEditorInterface* editor);

    // Creates the window inside parent (for X11 the parent window's id) on the run loop
    // of an X11FrameConfig, or else the one set before. False when already open, without
    // a run loop or when the window cannot be made.
    bool open(void* parent, PlatformType type = PlatformType::kDefaultNative, IPlatformFrameConfig* config = nullptr);
    // Removes and releases every view, closes the window and drops the creator's
    // reference to the frame.
    void close();
    bool isOpen() const { return platformFrame != nullptr; }
    // The loop that the window and the timers of this frame's views run on.
    void setRunLoop(std::shared_ptr<RunLoop> loop) { runLoop = std::move(loop); }
    const std::shared_ptr<RunLoop>& getRunLoop() const { return runLoop; }
    VSTGUIEditorInterface* getEditor() const { return editor; }

    // The longest side, in device pixels, that a window (X11's 15 bits) and an image surface
    // (cairo's) can have.
    static constexpr CCoord kLargestSide = 32767;

    // Scales the children; the frame's own size follows. False, nothing changed, for a zoom
    // that is not positive and finite or that would make a side longer than kLargestSide.
    bool setZoom(double zoomFactor);
    double getZoom() const { return zoom; }
    // The frame's size in device pixels; the window follows. False, nothing changed, for a
    // side that is not positive or longer than kLargestSide, or that the window refuses.
    bool setSize(CCoord width, CCoord height);

    // Paints what was invalidated since the last idle.
    void idle();

    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }
    // Moves the focus to the next (or previous) view that wants it, wrapping around.
    bool advanceNextFocusView(CView* oldFocus, bool reverse = false);
    void setFocusDrawingEnabled(bool state) { focusDrawing = state; }
    bool focusDrawingEnabled() const { return focusDrawing; }
    void setFocusColor(const CColor& color) { focusColor = color; }
    // Tooltips appear once the pointer has rested over a view for the delay; they need
    // the frame's run loop.
    void enableTooltips(bool state, uint32_t delayTimeInMs = 1000);
    bool tooltipsEnabled() const { return tooltips; }
    void setTooltipFont(const SharedPointer<CFontDesc>& font) { tooltipOverlay.setFont(font); }
    const TooltipOverlay& getTooltip() const { return tooltipOverlay; }

    // The view is added on top and alone receives events until its session ends,
    // which removes and releases it. Sessions nest. Takes over the caller's reference
    // when granted.
    std::optional<ModalViewSessionID> beginModalViewSession(CView* view);
    bool endModalViewSession(ModalViewSessionID session);
    CView* getModalView() const;

    // Runs func after the event being processed; false (func dropped) when no event
    // is being processed.
    bool doAfterEventProcessing(std::function<void()>&& func);
    bool inEventProcessing() const { return eventDepth > 0; }

    // Entry points for the window, in device pixels.
    void platformDrawRect(CDrawContext* context, const CRect& rect);
    CMouseEventResult platformOnMouseDown(CPoint& where, const CButtonState& buttons);
    CMouseEventResult platformOnMouseMoved(CPoint& where, const CButtonState& buttons);
    CMouseEventResult platformOnMouseUp(CPoint& where, const CButtonState& buttons);
    CMouseEventResult platformOnMouseCancel();
    // The pointer left the window.
    void platformOnMouseExited();
    bool platformOnMouseWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                              const CButtonState& buttons);
    // True when a view consumed the key.
    bool platformOnKeyboardEvent(KeyboardEvent& event);
    // The window lost or regained the keyboard: the focus view steps aside while it is
    // away and returns with it, unless another view took the focus meanwhile.
    void platformOnActivate(bool active);

    // The whole frame drawn into a new bitmap of its device size (scale factor 1).
    SharedPointer<CBitmap> renderOffscreen();

    CView* getViewAt(const CPoint& where, const GetViewOptions& options = {}) const override;
    void invalidRect(const CRect& rect) override;
    void invalid() override;

    // Called by a view that leaves the frame.
    void onViewRemoved(CView* view);
    void onTooltipChanged(CView* view) { tooltipOverlay.tooltipChanged(view); }

protected:
    ~CFrame() override;
    CView* mouseTarget(const CPoint& where, const CButtonState& buttons) override;

private:
    struct ModalSession {
        ModalViewSessionID id;
        CView* view;
    };

    // The view whose tooltip the pointer at where (device pixels) asks for.
    CView* tooltipViewAt(const CPoint& where) const;
    void collectFocusable(const CViewContainer* container, std::vector<CView*>& out) const;
    void drawFocus(CDrawContext* context);

    VSTGUIEditorInterface* editor;
    std::shared_ptr<RunLoop> runLoop;
    std::unique_ptr<IPlatformFrame> platformFrame;
    CView* focusView{nullptr};
    CView* inactiveFocusView{nullptr}; // the focus view while the keyboard is away
    std::vector<ModalSession> modalSessions;
    ModalViewSessionID nextSessionId{1};
    std::vector<std::function<void()>> afterEvent;
    int eventDepth{0};
    double zoom{1};
    CColor focusColor{100, 100, 255, 200};
    bool focusDrawing{true};
    bool tooltips{false};
    TooltipOverlay tooltipOverlay{*this};
};

// What every way into a view holds while the call runs: the view, and the frame it is in
// with an event scope open. A call may end in the host closing the window (from beginEdit,
// performEdit or endEdit), which removes and releases both; they go once the call has
// returned. Pointer, wheel, key and focus dispatch, the views' timers and the editor's idle
// refresh all enter through one.
class ViewCallScope {
public:
    // view may be null: nothing is held.
    explicit ViewCallScope(CView* view);
    ViewCallScope(const ViewCallScope&) = delete;
    ViewCallScope& operator=(const ViewCallScope&) = delete;

private:
    std::optional<CFrame::EventScope> event;
    SharedPointer<CView> view;
};

} // namespace VSTGUI
