#pragma once

// The editor's backdrop: dark horizontal lines every 4 units over the frame's
// background, from a bitmap rendered at the device resolution.

#include "sdk/vstgui/cbitmap.h"
#include "sdk/vstgui/cview.h"

namespace qvl::plugin {

inline constexpr int kEditorWidth = 540;
inline constexpr int kEditorHeight = 328;

class BackgroundScanlines : public VSTGUI::CView {
public:
    BackgroundScanlines();
    ~BackgroundScanlines() override;

    void draw(VSTGUI::CDrawContext* context) override;
    // Re-renders the bitmap for scale s; a failure keeps the previous one.
    void renderScanlineBitmap(double s);

    VSTGUI::CBitmap* getBitmap() const { return bitmap.get(); }

private:
    VSTGUI::SharedPointer<VSTGUI::CBitmap> bitmap;
    double bitmapScale = 0;
};

} // namespace qvl::plugin
