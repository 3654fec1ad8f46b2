#pragma once

// A transparent container whose clicks go to the button whose own shape holds the
// point, so that round and ring-sector buttons may overlap.

#include "sdk/vstgui/cviewcontainer.h"

namespace qvl::plugin {

class ShapedControls : public VSTGUI::CViewContainer {
public:
    explicit ShapedControls(const VSTGUI::CRect& rect);
    ~ShapedControls() override;

    // Keeps a mouseable area that differs from the view rectangle.
    bool attached(VSTGUI::CView* parent) override;
    // Among the buttons, the first added whose hit test accepts where.
    VSTGUI::CView* getViewAt(const VSTGUI::CPoint& where, const VSTGUI::GetViewOptions& options = {}) const override;
};

} // namespace qvl::plugin
