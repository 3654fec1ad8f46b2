/*
 * Builds one normalised windowed-sinc filter per phase in the constructor; push then applies one
 * of them. Each input goes into a 128-sample ring. An output is produced when the next output
 * position no longer lies beyond the newest input. position advances by ratio after each output,
 * so at 44,100 Hz (ratio 2) every second input completes one.
 */
#include "basic_pitch/polyphase_resampler.h"

#include "basic_pitch/model_constants.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace qvl::basic_pitch {
namespace {

constexpr double kCutoffOfModelRate = 0.45;

double sinc(double y) {
    if (std::abs(y) < 1e-12) {
        return 1.0;
    }
    return std::sin(std::numbers::pi * y) / (std::numbers::pi * y);
}

} // namespace

PolyphaseResampler::PolyphaseResampler(double sampleRate) : ratio_(sampleRate / kModelSampleRate) {
    // The cut-off as a fraction of the input's Nyquist frequency.
    const double cutoff = 2.0 * kCutoffOfModelRate / ratio_;
    for (int phase = 0; phase < kPhases; ++phase) {
        double sum = 0.0;
        for (int tap = 0; tap < kTaps; ++tap) {
            // d is the tap's distance from the interpolation point; tap 31 is the centre and the
            // phase sets the fraction, e.g. phase 256 shifts it by half a sample.
            const double d = (tap - 31) - static_cast<double>(phase) / kPhases;
            // A raised cosine that falls to 0 at a distance of 32 samples.
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / kDelaySamples);
            coefficients[phase][tap] = static_cast<float>(cutoff * sinc(cutoff * d) * window);
            sum += coefficients[phase][tap];
        }
        // Every phase passes DC unchanged.
        const float gain = static_cast<float>(sum);
        for (float& coefficient : coefficients[phase]) {
            coefficient /= gain;
        }
    }
}

std::optional<float> PolyphaseResampler::push(float x) noexcept {
    history[count % kHistorySamples] = x;
    // The next output's position lies beyond the newest sample, so the sample is only stored.
    if (position > static_cast<double>(count)) {
        ++count;
        return std::nullopt;
    }
    const double at = position - kDelaySamples;
    const std::int64_t first = static_cast<std::int64_t>(std::floor(at));
    // The clamp keeps a fraction that rounds up to 1 inside the table.
    const int phase = std::clamp(static_cast<int>((at - static_cast<double>(first)) * kPhases), 0, kPhases - 1);
    float y = 0.0f;
    for (int tap = 0; tap < kTaps; ++tap) {
        const std::int64_t index = first - 31 + tap;
        // Negative indices lie before the first input or the last reset and count as silence.
        if (index >= 0) {
            y += coefficients[phase][tap] * history[index % kHistorySamples];
        }
    }
    position += ratio_;
    ++count;
    return y;
}

void PolyphaseResampler::reset() noexcept {
    std::fill(std::begin(history), std::end(history), 0.0f);
    position = 0.0;
    count = 0;
}

} // namespace qvl::basic_pitch
