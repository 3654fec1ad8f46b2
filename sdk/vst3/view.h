#pragma once

// The editor view the plug-in hands the host, the host's frame around it, and the
// Linux run loop through which a view gets timers and file-descriptor callbacks.

#include <cstddef>

#include "sdk/vst3/base.h"
#include "sdk/vst3/parameters.h"

namespace Steinberg {

// Window types for IPlugView::isPlatformTypeSupported and attached.
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr FIDString kPlatformTypeWaylandSurfaceID = "WaylandSurfaceID";
inline constexpr FIDString kPlatformTypeHWND = "HWND";
inline constexpr FIDString kPlatformTypeNSView = "NSView";
inline constexpr FIDString kPlatformTypeHIView = "HIView";
inline constexpr FIDString kPlatformTypeUIView = "UIView";

inline constexpr FIDString kPlatformStringLinux = "Linux";

// Physical pixels on Linux.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    constexpr ViewRect(int32 l = 0, int32 t = 0, int32 r = 0, int32 b = 0) noexcept
        : left(l), top(t), right(r), bottom(b) {}

    constexpr int32 getWidth() const noexcept { return right - left; }
    constexpr int32 getHeight() const noexcept { return bottom - top; }
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // For "X11EmbedWindowID" the parent pointer value is the X11 window id.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    // kResultTrue only when the key was used.
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr TUIDValue iid = makeTUID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    // The host answers with IPlugView::onSize.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr TUIDValue iid = makeTUID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

protected:
    ~IPlugFrame() = default;
};

// Implemented on the view object.
class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;

    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr TUIDValue iid = makeTUID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

protected:
    ~IPlugViewContentScaleSupport() = default;
};

namespace Vst {

// Implemented on the view object: which parameter the control under a point edits.
class IParameterFinder : public FUnknown {
public:
    // xPos and yPos in the view's pixels; kResultOk with resultTag set when found.
    virtual tresult findParameter(int32 xPos, int32 yPos, ParamID& resultTag) = 0;

    static constexpr TUIDValue iid = makeTUID(0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383);

protected:
    ~IParameterFinder() = default;
};

} // namespace Vst

namespace Linux {

using FileDescriptor = int;
using TimerInterval = uint64; // milliseconds

class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(FileDescriptor fd) = 0;

    static constexpr TUIDValue iid = makeTUID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;

    static constexpr TUIDValue iid = makeTUID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

protected:
    ~ITimerHandler() = default;
};

// The host's UI-thread loop; queried from the IPlugFrame or the factory's host
// context. Handlers stay registered until unregistered: do that before they die.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr TUIDValue iid = makeTUID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

protected:
    ~IRunLoop() = default;
};

} // namespace Linux

static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(offsetof(ViewRect, left) == 0);
static_assert(offsetof(ViewRect, top) == 4);
static_assert(offsetof(ViewRect, right) == 8);
static_assert(offsetof(ViewRect, bottom) == 12);

} // namespace Steinberg
