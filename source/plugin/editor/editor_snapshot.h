#pragma once

// Our own interface on the editor view, for our tools and tests (hosts never ask for
// it): the window drawn offscreen, in the state it is in, at its current size.

#include "sdk/vst3/base.h"

namespace qvl::plugin {

class IEditorSnapshot : public Steinberg::FUnknown {
public:
    // Draws the window into pixels (0xAARRGGBB, rows stride bytes apart), which must
    // hold the view's current size (IPlugView::getSize); kInvalidArgument otherwise.
    virtual Steinberg::tresult renderSnapshot(void* pixels, Steinberg::int32 width, Steinberg::int32 height,
                                              Steinberg::int32 stride) = 0;

    static constexpr Steinberg::TUIDValue iid = Steinberg::makeTUID(0x51564C45, 0x44534E41, 0x50534854, 0x00000001);

protected:
    ~IEditorSnapshot() = default;
};

} // namespace qvl::plugin
