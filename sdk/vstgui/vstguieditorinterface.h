#pragma once

// What controls ask of the editor that owns their frame: the host's edit gestures.

#include "sdk/vstgui/vstguibase.h"

namespace VSTGUI {

class CFrame;

class VSTGUIEditorInterface {
public:
    virtual ~VSTGUIEditorInterface() = default;

    virtual void beginEdit(int32_t index) { (void)index; }
    virtual void endEdit(int32_t index) { (void)index; }
    virtual CFrame* getFrame() const { return frame; }

protected:
    CFrame* frame{nullptr};
};

} // namespace VSTGUI
