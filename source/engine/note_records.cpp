#include "engine/note_records.h"

#include "engine/engine_settings.h"

#include <algorithm>
#include <cmath>

namespace qvl {

float velocityFromLevel(float level, float threshold) noexcept {
    if (std::isnan(level)) {
        return 0.1f; // an unmeasurable level counts as quiet rather than giving a NaN velocity
    }
    if (!std::isfinite(threshold)) {
        threshold = kMinInputThreshold;
    }
    const float reference = std::max(threshold * kVelocityHeadroom, kVelocityFloor);
    const float v = std::clamp((level - threshold) / (reference - threshold), 0.0f, 1.0f);
    return 0.1f + 0.9f * std::sqrt(v);
}

} // namespace qvl
