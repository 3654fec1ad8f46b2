#pragma once

// The extent of a rectangle a host hands in. Its corners may lie anywhere in the 32-bit
// range, where right - left does not fit an int32 (ViewRect::getWidth would overflow): these
// measure in 64 bits, exactly.

#include "sdk/vst3/view.h"

namespace Steinberg {

constexpr int64 widthOf(const ViewRect& r) noexcept { return int64{r.right} - r.left; }
constexpr int64 heightOf(const ViewRect& r) noexcept { return int64{r.bottom} - r.top; }

} // namespace Steinberg
