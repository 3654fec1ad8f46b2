#pragma once

// Which parameter a control of the editor stands for.

#include <cstdint>

namespace qvl::plugin {

// The parameter id a control with this tag edits, or -1 for controls without one
// (the selectors' arrows and names, "MORE", the preview segment, the About page).
std::int32_t tagToParameter(std::int32_t tag) noexcept;

} // namespace qvl::plugin
