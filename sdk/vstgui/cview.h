#pragma once

// The base of every view: a rectangle in its parent's coordinates, drawing, mouse,
// wheel and key events, focus, visibility and invalidation.

#include <string>

#include "sdk/vstgui/cgeometry.h"
#include "sdk/vstgui/events.h"

namespace VSTGUI {

class CDrawContext;
class CFrame;
class CGraphicsPath;
class CViewContainer;
class VSTGUIEditorInterface;

// Which edges follow the parent's edges when the parent is resized.
enum CViewAutosizing : int32_t {
    kAutosizeNone = 0,
    kAutosizeLeft = 1 << 0,
    kAutosizeTop = 1 << 1,
    kAutosizeRight = 1 << 2,
    kAutosizeBottom = 1 << 3,
    kAutosizeAll = kAutosizeLeft | kAutosizeTop | kAutosizeRight | kAutosizeBottom,
};

// A view that draws its own focus indicator.
class IFocusDrawing {
public:
    virtual bool drawFocusOnTop() = 0;
    // Filled even-odd in the frame's focus colour.
    virtual bool getFocusPath(CGraphicsPath& outPath) = 0;

protected:
    ~IFocusDrawing() = default;
};

class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    virtual void draw(CDrawContext* context);
    // Draws the part of the view inside updateRect (parent coordinates).
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);

    // Mouse positions are in the parent's coordinates, like the view rectangle.
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseCancel();
    // True when the view used the wheel.
    virtual bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                         const CButtonState& buttons);
    // Sets event.consumed when the view used the key.
    virtual void onKeyboardEvent(KeyboardEvent& event);
    // Whether a click at where belongs to the view: inside the mouseable area.
    virtual bool hitTest(const CPoint& where, const CButtonState& buttons = -1);

    virtual void takeFocus() {}
    virtual void looseFocus() {}

    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);

    virtual void setViewSize(const CRect& rect, bool invalid = true);
    const CRect& getViewSize() const { return size; }
    CCoord getWidth() const { return size.getWidth(); }
    CCoord getHeight() const { return size.getHeight(); }
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    const CRect& getMouseableArea() const { return mouseableArea; }
    void setAutosizeFlags(int32_t flags) { autosizeFlags = flags; }
    int32_t getAutosizeFlags() const { return autosizeFlags; }
    // Applies the autosize flags to a change of the parent's size.
    void parentSizeChanged(CCoord dx, CCoord dy);

    virtual void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    void setWantsFocus(bool state) { focusWanted = state; }
    bool wantsFocus() const { return focusWanted; }
    virtual void setTransparency(bool state);
    bool getTransparency() const { return transparent; }
    virtual void setVisible(bool state);
    // Visible and not fully transparent.
    bool isVisible() const { return visible && alphaValue > 0.f; }
    virtual void setAlphaValue(float alpha);
    float getAlphaValue() const { return alphaValue; }
    virtual void setDirty(bool state = true) { dirty = state; }
    bool isDirty() const { return dirty; }
    // A changed text takes down the frame's tooltip for this view.
    void setTooltipText(const char* text);
    const std::string& getTooltipText() const { return tooltip; }

    // Asks the frame to repaint the view.
    virtual void invalid();
    // rect in the view's own (parent) coordinates.
    virtual void invalidRect(const CRect& rect);

    CViewContainer* getParentView() const { return parentView; }
    CFrame* getFrame() const { return parentFrame; }
    bool isAttached() const { return attachedToParent; }
    VSTGUIEditorInterface* getEditor() const;
    virtual CViewContainer* asViewContainer() { return nullptr; }

    // Between this view's (parent) coordinates and the frame's device coordinates.
    CPoint& localToFrame(CPoint& point) const;
    CPoint& frameToLocal(CPoint& point) const;

protected:
    // For the frame, which is its own root.
    void attachAsRoot(CFrame* frame);

    CRect size;
    CRect mouseableArea;

private:
    CViewContainer* parentView{nullptr};
    CFrame* parentFrame{nullptr};
    std::string tooltip;
    int32_t autosizeFlags{kAutosizeNone};
    float alphaValue{1.f};
    bool mouseEnabled{true};
    bool focusWanted{false};
    bool transparent{false};
    bool visible{true};
    bool dirty{false};
    bool attachedToParent{false};
};

} // namespace VSTGUI
