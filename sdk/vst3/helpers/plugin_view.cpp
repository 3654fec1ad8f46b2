/*
 * Gives a plug-in editor view its default behaviour. attached records the parent window and
 * removed clears it; onSize stores the size that getSize reports; setFrame keeps the host's frame.
 * Input and focus calls, resizing and every platform type are answered with a refusal, so
 * subclasses override them. EditorView holds a counted reference to its controller for as long as
 * the view lives.
 */
#include "sdk/vst3/helpers/plugin_view.h"

namespace Steinberg {

CPluginView::CPluginView(const ViewRect* r) {
    // A null rect leaves the member at its default value.
    if (r)
        rect = *r;
}

CPluginView::~CPluginView() = default;

tresult CPluginView::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (_iid && queryInterfaces<IPlugView>(this, _iid, obj))
        return kResultOk;
    return FObject::queryInterface(_iid, obj);
}

tresult CPluginView::isPlatformTypeSupported(FIDString) { return kInvalidArgument; }

tresult CPluginView::attached(void* parent, FIDString) {
    systemWindow = parent;
    return kResultOk;
}

tresult CPluginView::removed() {
    systemWindow = nullptr;
    return kResultOk;
}

tresult CPluginView::onWheel(float) { return kResultFalse; }

tresult CPluginView::onKeyDown(char16, int16, int16) { return kResultFalse; }

tresult CPluginView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult CPluginView::getSize(ViewRect* size) {
    if (!size)
        return kInvalidArgument;
    *size = rect;
    return kResultOk;
}

tresult CPluginView::onSize(ViewRect* newSize) {
    if (!newSize)
        return kInvalidArgument;
    rect = *newSize;
    return kResultOk;
}

tresult CPluginView::onFocus(TBool) { return kResultFalse; }

tresult CPluginView::setFrame(IPlugFrame* frame) {
    plugFrame = frame;
    return kResultOk;
}

tresult CPluginView::canResize() { return kResultFalse; }

tresult CPluginView::checkSizeConstraint(ViewRect*) { return kResultFalse; }

namespace Vst {

EditorView::EditorView(EditController* owner, ViewRect* size) : CPluginView(size), controller(owner) {
    // Matched by the release in the destructor; a null controller is accepted and skipped both
    // times.
    if (controller)
        controller->addRef();
}

EditorView::~EditorView() {
    if (controller)
        controller->release();
}

} // namespace Vst
} // namespace Steinberg
