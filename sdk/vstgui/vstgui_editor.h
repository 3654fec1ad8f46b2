#pragma once

// The SDK's editor base for views built with the toolkit: it opens the frame in the
// host's window, runs the idle timer through the host's run loop and lets the frame
// idle on every tick. Each editor keeps the run loop of the host it is attached to,
// so editors in different hosts never share one.

#include <cstdint>
#include <memory>

#include "sdk/vst3/helpers/plugin_view.h"
#include "sdk/vstgui/cframe.h"
#include "sdk/vstgui/cvstguitimer.h"
#include "sdk/vstgui/vstguieditorinterface.h"

namespace Steinberg::Vst {

class VSTGUIEditor : public EditorView, public VSTGUI::VSTGUIEditorInterface, public VSTGUI::CBaseObject {
public:
    explicit VSTGUIEditor(EditController* controller, ViewRect* size = nullptr);
    ~VSTGUIEditor() override;

    // Builds and opens the frame in parent; config carries the host's run loop.
    virtual bool open(void* parent, const VSTGUI::PlatformType& type = VSTGUI::PlatformType::kDefaultNative,
                      VSTGUI::IPlatformFrameConfig* config = nullptr) = 0;
    virtual void close() = 0;

    // The idle timer's interval in milliseconds.
    void setIdleRate(int32 millisec);

    tresult isPlatformTypeSupported(FIDString type) override; // "X11EmbedWindowID"
    // Needs the host's run loop from the IPlugFrame; starts the idle timer after open.
    // kResultFalse, with the window closed and nothing left registered, when the loop
    // refuses the timer.
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;
    tresult onSize(ViewRect* newSize) override;
    tresult setFrame(IPlugFrame* frame) override;

    // The timer message lets the frame idle.
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;

    // One reference count for both sides.
    void forget() override { release(); }
    void remember() override { addRef(); }
    VSTGUI::int32_t getNbReference() const override { return static_cast<VSTGUI::int32_t>(getRefCount()); }

protected:
    // Held for the whole of a host call that may end in a callback to the host (an edit ended
    // by the close, a run-loop registration, a resize): the host may let go of the view there,
    // and the call still finishes on it. The view goes once the call has returned.
    [[nodiscard]] IPtr<VSTGUIEditor> holdForCall() { return IPtr<VSTGUIEditor>(this); }

    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer;

private:
    // Stops the idle timer and lets go of the host's loop.
    void detachFromRunLoop();

    std::shared_ptr<VSTGUI::RunLoop> hostRunLoop;
};

} // namespace Steinberg::Vst
