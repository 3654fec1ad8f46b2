#pragma once

// The SDK's bases of a plug-in's editor view: CPluginView keeps the size, the host's
// frame and the parent window; EditorView adds the edit controller it belongs to.

#include "sdk/vst3/helpers/edit_controller.h"
#include "sdk/vst3/helpers/fobject.h"
#include "sdk/vst3/view.h"

namespace Steinberg {

class CPluginView : public FObject, public IPlugView {
public:
    explicit CPluginView(const ViewRect* rect = nullptr);
    ~CPluginView() override;

    tresult queryInterface(const TUID _iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    tresult isPlatformTypeSupported(FIDString type) override; // none: kInvalidArgument
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;
    tresult onWheel(float distance) override;
    tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    tresult getSize(ViewRect* size) override;
    tresult onSize(ViewRect* newSize) override;
    tresult onFocus(TBool state) override;
    tresult setFrame(IPlugFrame* frame) override;
    tresult canResize() override;                         // kResultFalse
    tresult checkSizeConstraint(ViewRect* rect) override; // kResultFalse

    const ViewRect& getRect() const { return rect; }
    void setRect(const ViewRect& r) { rect = r; }
    bool isAttached() const { return systemWindow != nullptr; }
    IPlugFrame* getFrame() const { return plugFrame.get(); }

protected:
    ViewRect rect;
    void* systemWindow{nullptr};
    IPtr<IPlugFrame> plugFrame;
};

namespace Vst {

class EditorView : public CPluginView {
public:
    // Keeps a reference to the controller.
    explicit EditorView(EditController* controller, ViewRect* size = nullptr);
    ~EditorView() override;

    EditController* getController() const { return controller; }

protected:
    EditController* controller;
};

} // namespace Vst
} // namespace Steinberg
