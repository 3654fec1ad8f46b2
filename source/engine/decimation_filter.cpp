/*
 * Derives the monophonic path's decimation factor from the host rate and fills a low-pass FIR for
 * that factor; the cutoff shrinks as the factor grows.
 */
#include "engine/decimation_filter.h"

#include <cmath>
#include <numbers>

namespace qvl {

// 48000 Hz gives exactly 4; 44100 Hz gives 3.675, rounded to 4.
std::int32_t decimationFactorFor(double sampleRate) noexcept {
    return static_cast<std::int32_t>(std::lround(sampleRate / kAnalysisRate));
}

void designDecimationFilter(std::int32_t decimationFactor, float (&taps)[kFirTaps]) noexcept {
    constexpr float pi = std::numbers::pi_v<float>;
    constexpr auto centre = static_cast<float>(kFirTaps / 2);
    constexpr auto span = static_cast<float>(kFirTaps - 1);
    const float cutoff = 0.42f / static_cast<float>(decimationFactor); // cycles per input sample
    float sum = 0.0f;
    for (std::size_t i = 0; i < kFirTaps; ++i) {
        const auto position = static_cast<float>(i);
        const float x = 2.0f * cutoff * (position - centre);
        // The centre tap has x = 0, where sin(pi x)/(pi x) is taken at its limit 1 instead of
        // dividing by zero.
        const float sinc = std::abs(x) < 1e-6f ? 1.0f : std::sin(pi * x) / (pi * x);
        const float hamming = 0.54f - 0.46f * std::cos(2.0f * pi * position / span);
        taps[i] = hamming * 2.0f * cutoff * sinc;
        sum += taps[i];
    }
    for (float& tap : taps) {
        tap /= sum;
    }
}

} // namespace qvl
