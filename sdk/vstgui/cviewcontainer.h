#pragma once

// A view that owns child views, drawn in the order they were added (later on top),
// with its own background colour and a transform applied to its children.

#include <vector>

#include "sdk/vstgui/ccolor.h"
#include "sdk/vstgui/cview.h"

namespace VSTGUI {

class GetViewOptions {
public:
    GetViewOptions& deep(bool state = true) {
        isDeep = state;
        return *this;
    }
    GetViewOptions& mouseEnabled(bool state = true) {
        onlyMouseEnabled = state;
        return *this;
    }
    GetViewOptions& includeViewContainer(bool state = true) {
        withContainers = state;
        return *this;
    }
    GetViewOptions& includeInvisible(bool state = true) {
        withInvisible = state;
        return *this;
    }
    bool getDeep() const { return isDeep; }
    bool getMouseEnabled() const { return onlyMouseEnabled; }
    bool getIncludeViewContainer() const { return withContainers; }
    bool getIncludeInvisible() const { return withInvisible; }

private:
    bool isDeep{false};
    bool onlyMouseEnabled{false};
    bool withContainers{false};
    bool withInvisible{false};
};

class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);
    ~CViewContainer() override;

    // Takes over the reference the caller holds.
    bool addView(CView* view);
    bool addView(CView* view, CView* before);
    bool removeView(CView* view, bool withForget = true);
    bool removeAll(bool withForget = true);
    uint32_t getNbViews() const { return static_cast<uint32_t>(children.size()); }
    CView* getView(uint32_t index) const { return index < children.size() ? children[index] : nullptr; }
    const std::vector<CView*>& getChildren() const { return children; }
    bool isChild(const CView* view, bool deep = false) const;

    // The topmost child whose mouseable area holds where (given in this container's
    // parent coordinates, like its view rectangle); deep descends into containers.
    virtual CView* getViewAt(const CPoint& where, const GetViewOptions& options = {}) const;

    void setBackgroundColor(const CColor& color);
    const CColor& getBackgroundColor() const { return backgroundColor; }
    // Maps children's coordinates into the container's (before its top-left offset).
    void setTransform(const CGraphicsTransform& transform);
    const CGraphicsTransform& getTransform() const { return transform; }
    void setAutosizingEnabled(bool state) { autosizing = state; }
    bool getAutosizingEnabled() const { return autosizing; }

    // Children's coordinates to this container's parent coordinates.
    CGraphicsTransform childToParentTransform() const;
    CPoint toChildCoordinates(const CPoint& where) const;

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& localRect);
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    void setViewSize(const CRect& rect, bool invalid = true) override;
    void invalid() override;
    // rect in the children's coordinates.
    void invalidRect(const CRect& rect) override;
    CViewContainer* asViewContainer() override { return this; }

protected:
    // The child that receives a press at where (parent coordinates); the base
    // version asks getViewAt.
    virtual CView* mouseTarget(const CPoint& where, const CButtonState& buttons);

    CView* mouseDownView{nullptr};

private:
    std::vector<CView*> children;
    CColor backgroundColor{kTransparentCColor};
    CGraphicsTransform transform;
    bool autosizing{true};
};

} // namespace VSTGUI
