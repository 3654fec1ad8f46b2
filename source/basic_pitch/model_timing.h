#pragma once

#include "basic_pitch/model_constants.h"

#include <cmath>
#include <cstdint>

namespace qvl::basic_pitch {

inline constexpr int kFramesPerHop = 6;        // frames taken per model run
inline constexpr int kRightContextFrames = 12; // frames after the last one taken
inline constexpr int kHighQualityRightContextFrames = 22;
inline constexpr double kModelLatencySeconds = 0.075; // added to every frame's due time
// 172 x 256 - 43,844: model-rate samples by which the window's frames overhang the window.
inline constexpr int kFrameTimeOffsetSamples = kModelFramesPerWindow * kModelHopSamples - kModelWindowSamples;
inline constexpr std::uint64_t kDueSampleBias = 32; // input-rate samples added to every due sample

// Where a generation takes its frames from the model window, and how late they are due.
struct ModelTiming {
    std::int32_t rightContextFrames = kRightContextFrames;
    std::int32_t hopFrames = kFramesPerHop;
    double latencySeconds = kModelLatencySeconds;

    // Exactly 1 selects the high-quality context; any other value the normal one.
    static constexpr ModelTiming forQuality(std::uint8_t highQuality) noexcept {
        return {highQuality == 1 ? kHighQualityRightContextFrames : kRightContextFrames, kFramesPerHop,
                kModelLatencySeconds};
    }

    // The first frame a run takes (154, or 144 with high quality).
    constexpr int firstFrame() const noexcept { return kModelFramesPerWindow - rightContextFrames - hopFrames; }
    // Model-rate samples by which the window moves after a run.
    constexpr int hopSamples() const noexcept { return hopFrames * kModelHopSamples; }
    // Model-rate samples from the start of the first frame taken to the end of the window
    // (4,420, or 6,980 with high quality).
    constexpr int delaySamples() const noexcept {
        return (hopFrames + rightContextFrames) * kModelHopSamples - kFrameTimeOffsetSamples;
    }
    constexpr double delaySeconds() const noexcept { return delaySamples() / kModelSampleRate + latencySeconds; }
    // The input-rate sample, counted from 1 in the generation, at which its frame number
    // `frame` (from 0) falls due.
    std::uint64_t dueSample(std::uint64_t frame, double sampleRate) const noexcept {
        const double seconds = delaySeconds() + static_cast<double>(kModelHopSamples * frame) / kModelSampleRate;
        return static_cast<std::uint64_t>(std::llround(seconds * sampleRate)) + kDueSampleBias;
    }
};

} // namespace qvl::basic_pitch
