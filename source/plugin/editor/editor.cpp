/*
 * Runs the editor window's life, its content scale, the host's queries and the offscreen snapshot.
 * open builds the frame with buildFrame and opens it on the host's parent; close ends a running
 * percussion preview, sets closed, expires aliveToken and lets go of the frame before forgetting
 * the view pointers. contentScaleFactor is the single scale: applyContentScale zooms the frame and
 * sets the view rectangle from it, onSize accepts only that size, and setContentScaleFactor rolls
 * everything back when the host refuses the resize. The idle timer's notify polls the MIDI status
 * and refreshes every view from the controller.
 */
#include "plugin/editor/editor.h"

#include <cmath>
#include <utility>

#include "plugin/controller.h"
#include "plugin/editor/background_scanlines.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/open_link.h"
#include "plugin/editor/tag_to_parameter.h"
#include "plugin/message_ids.h"
#include "plugin/module_resources.h"
#include "sdk/vst3/helpers/view_rect_size.h"
#include "sdk/vstgui/cframe.h"

namespace qvl::plugin {

using namespace Steinberg;

namespace {

// Rounds to the nearest pixel: 540 at 1.5 gives 810, and 328 at 1.25 gives 410.
int32 scaled(int32 designSize, double factor) { return static_cast<int32>(std::lround(designSize * factor)); }

} // namespace

Editor::Editor(Controller* owner, LinkOpener opener)
    : VSTGUIEditor(owner), controller(owner), linkOpener(opener != nullptr ? opener : openLink) {
    setRect(ViewRect(0, 0, kEditorWidth, kEditorHeight));
    installEditorFont(moduleResourcesPath());
    setIdleRate(kIdleRateMs);
}

Editor::~Editor() {
    // close already expires aliveToken; the token is reset once more here as the last step.
    close();
    aliveToken.reset();
}

tresult Editor::queryInterface(const TUID iid, void** obj) {
    // A null out-pointer is refused before any lookup; only the four interfaces this class adds
    // are answered here, and the rest go to the base class.
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    if (queryInterfaces<IPlugViewContentScaleSupport, Vst::IParameterFinder, IPlugView, IEditorSnapshot>(this, iid,
                                                                                                         obj)) {
        return kResultOk;
    }
    return VSTGUIEditor::queryInterface(iid, obj);
}

// addRef and release both go to FObject, so every interface shares one reference count.
uint32 Editor::addRef() { return FObject::addRef(); }

uint32 Editor::release() { return FObject::release(); }

bool Editor::open(void* parent, const VSTGUI::PlatformType& type, VSTGUI::IPlatformFrameConfig* config) {
    // A second open while a frame exists is refused, which keeps one frame per editor.
    if (frame != nullptr) {
        return false;
    }
    buildFrame();
    if (!frame->open(parent, type, config)) {
        // A frame that fails to open is torn down, so a later open does not hit the frame check
        // above.
        close();
        return false;
    }
    return true;
}

void Editor::close() {
    // Tells the processor to leave the preview, since no view will be left to turn it off.
    if (previewPlaying) {
        controller->sendPercussionPlay(kPercussionPreviewLeave);
        previewPlaying = false;
    }
    // Once closed is set, valueChanged ignores whatever the controls report during teardown.
    closed = true;
    // With the token expired, a deferred About teardown from aboutTeardown does nothing.
    aliveToken.reset();
    // Let go of first: closing ends a gesture under way with an endEdit, from which the host
    // may close the view once more.
    if (VSTGUI::CFrame* closing = std::exchange(frame, nullptr)) {
        closing->close();
    }
    // The About page's modal session ends with the frame, so the flag is cleared with it.
    aboutOpen = false;
    forgetViews();
}

bool Editor::applyContentScale() {
    const int32 w = scaled(kEditorWidth, contentScaleFactor);
    const int32 h = scaled(kEditorHeight, contentScaleFactor);
    if (frame != nullptr) {
        // Autosizing is off while the frame is put back to the design size under its current zoom,
        // zoomed and resized, so its children keep their layout; afterwards it goes back to its
        // earlier setting.
        const bool autosizing = frame->getAutosizingEnabled();
        frame->setAutosizingEnabled(false);
        const VSTGUI::CGraphicsTransform& zoom = frame->getTransform();
        frame->setViewSize(VSTGUI::CRect(0, 0, kEditorWidth * zoom.m11, kEditorHeight * zoom.m22), false);
        const bool zoomed = frame->setZoom(contentScaleFactor);
        frame->setAutosizingEnabled(false);
        const bool sized = zoomed && frame->setSize(w, h);
        frame->setAutosizingEnabled(autosizing);
        // When the zoom or the resize fails, the view rectangle is left unchanged.
        if (!sized) {
            return false;
        }
    }
    setRect(ViewRect(0, 0, w, h));
    return true;
}

tresult Editor::onSize(ViewRect* newSize) {
    if (newSize == nullptr || widthOf(*newSize) <= 0 || heightOf(*newSize) <= 0) {
        return kInvalidArgument;
    }
    // Only the exact scaled size passes: at scale 2 that is 1080 x 656, and any other size answers
    // kResultFalse.
    if (widthOf(*newSize) == scaled(kEditorWidth, contentScaleFactor) &&
        heightOf(*newSize) == scaled(kEditorHeight, contentScaleFactor)) {
        return VSTGUIEditor::onSize(newSize);
    }
    return kResultFalse;
}

VSTGUI::CMessageResult Editor::notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) {
    if (message == VSTGUI::CVSTGUITimer::kMsgTimer) {
        // The refresh reaches every view; the host may close the window meanwhile.
        const VSTGUI::ViewCallScope call(frame);
        // With 10 ticks at 33 ms, the MIDI status is asked about every 330 ms.
        if (++idleTickCount >= kMidiQueryTicks) {
            idleTickCount = 0;
            controller->queryMidiStatus();
        }
        refreshFromController();
    }
    return VSTGUIEditor::notify(sender, message);
}

tresult Editor::setContentScaleFactor(ScaleFactor factor) {
    const double d = factor;
    // Also refuses NaN.
    if (!(d >= kSmallestContentScale && d <= kLargestContentScale)) {
        return kInvalidArgument;
    }
    // An unchanged factor succeeds without asking the host to resize.
    if (d == contentScaleFactor) {
        return kResultOk;
    }
    // The host may let go of the view while it resizes it.
    const auto hold = holdForCall();
    // The old factor and rectangle are kept so a refused resize can be undone.
    const double oldFactor = contentScaleFactor;
    const ViewRect oldRect = getRect();
    contentScaleFactor = d;
    if (applyContentScale()) {
        // Without a plug frame there is no host to ask, and the new scale stands.
        if (!plugFrame) {
            return kResultOk;
        }
        ViewRect wanted = getRect();
        if (plugFrame->resizeView(this, &wanted) == kResultOk) {
            return kResultOk;
        }
    }
    // Rollback: the old factor is applied to the frame again, then the old rectangle is restored.
    contentScaleFactor = oldFactor;
    applyContentScale();
    setRect(oldRect);
    return kResultFalse;
}

tresult Editor::findParameter(int32 x, int32 y, Vst::ParamID& resultTag) {
    // No parameter is reported while a modal view, such as the About page, covers the window.
    if (frame == nullptr || frame->getModalView() != nullptr) {
        return kResultFalse;
    }
    const VSTGUI::CPoint where(x, y);
    // A deep search for the mouse-enabled view under the point; only controls count.
    auto* control =
        dynamic_cast<VSTGUI::CControl*>(frame->getViewAt(where, VSTGUI::GetViewOptions().deep().mouseEnabled()));
    const int32 parameter = control != nullptr ? tagToParameter(control->getTag()) : -1;
    // A tag with no parameter, or one the controller does not know, answers kResultFalse.
    if (parameter < 0 || controller->getParameterObject(static_cast<Vst::ParamID>(parameter)) == nullptr) {
        return kResultFalse;
    }
    resultTag = static_cast<Vst::ParamID>(parameter);
    return kResultOk;
}

} // namespace qvl::plugin

namespace qvl::plugin {

tresult Editor::renderSnapshot(void* pixels, int32 width, int32 height, int32 stride) {
    const ViewRect size = getRect();
    // The buffer must match the current scaled size, with at least 4 bytes a pixel: 540 pixels
    // wide needs a stride of 2160 or more.
    if (pixels == nullptr || width != size.getWidth() || height != size.getHeight() || stride < width * 4) {
        return kInvalidArgument;
    }
    const bool temporary = frame == nullptr;
    if (temporary) {
        buildFrame();
    }
    const VSTGUI::SharedPointer<VSTGUI::CBitmap> picture = frame->renderOffscreen();
    // The temporary frame is closed again through close, while the rendered bitmap stays held by
    // picture.
    if (temporary) {
        close();
    }
    auto access = VSTGUI::CBitmapPixelAccess::create(picture.get(), true);
    if (!access || access->getBitmapWidth() != static_cast<uint32_t>(width) ||
        access->getBitmapHeight() != static_cast<uint32_t>(height)) {
        return kResultFalse;
    }
    // Rows start y * stride bytes in, and each pixel is packed as ARGB with alpha in the top byte,
    // so opaque red becomes 0xFFFF0000.
    for (int32 y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + std::ptrdiff_t{y} * stride);
        for (int32 x = 0; x < width; ++x) {
            VSTGUI::CColor c;
            access->setPosition(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            access->getColor(c);
            row[x] =
                (std::uint32_t{c.alpha} << 24) | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
        }
    }
    return kResultOk;
}

} // namespace qvl::plugin
