#include "sdk/vstgui/x11_frame.h"

namespace VSTGUI {

std::unique_ptr<IPlatformFrame> createX11Frame(CFrame&, std::uintptr_t)
{
    return nullptr;
}

} // namespace VSTGUI
