#pragma once

#include "sdk/onnxruntime/ort_c_api.h"

namespace Ort {

// True when a runtime's API base and version-24 table behave as ours are declared: the
// version text reads 1.x with x >= 24, and a few side-effect-free calls across the table
// (status round trip, option checks, build info) answer as expected. A wrong table usually
// crashes instead of failing, so this runs before anything else trusts it.
bool ApiPassesProbes(const OrtApiBase& base, const OrtApi& api) noexcept;

} // namespace Ort
