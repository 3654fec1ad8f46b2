/*
 * Maps the normalised input-threshold parameter linearly onto decibels, and from there onto a
 * linear amplitude gain.
 */
#include "plugin/threshold.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_settings.h"

namespace qvl::plugin {
namespace {

constexpr double kThresholdSpanDb = 40.04119982655925; // kThresholdMaxDb - kThresholdMinDb

} // namespace

double thresholdToDecibels(double normalized) noexcept {
    const double v = std::clamp(normalized, 0.0, 1.0);
    return v * kThresholdSpanDb + kThresholdMinDb;
}

float thresholdToGain(double normalized) noexcept {
    // NaN also fails this test and gets the floor, like zero or less.
    if (!(normalized > 0.0))
        return kMinInputThreshold;
    return static_cast<float>(std::pow(10.0, thresholdToDecibels(normalized) / 20.0));
}

} // namespace qvl::plugin
