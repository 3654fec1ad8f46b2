/*
 * Generates test tones, seeded noise and silence as Signal sample vectors, plus helpers that count
 * samples, mix, normalise, fade and build vibrato phase. Every generator sizes its output through
 * sampleCount, so durations round to the nearest sample. Sawtooth and square share one harmonic
 * sum that stops below kHighestPartialShare of the sample rate and is then normalised to the
 * requested level. Sine and noise are scaled by the level directly.
 */
#include "tools/signals/synthesis.h"

#include <algorithm>
#include <cmath>

namespace qvl::signals {

namespace {

// Sum of sin(k x phase) x weight(k) for k = 1 .. harmonics, by the Chebyshev recurrence, so one
// sine and one cosine per sample serve every harmonic.
template <typename Weight>
Signal harmonicSum(double hz, double seconds, double sampleRate, float level, Weight weight) {
    Signal out(sampleCount(seconds, sampleRate), 0.0f);
    // A zero or negative frequency gives silence of the requested length instead of reaching the
    // division below.
    if (hz <= 0.0) {
        return out;
    }
    // Harmonic count is the highest k whose frequency stays under the limit, with at least one: at
    // 48 kHz and 440 Hz, 0.45 x 48000 / 440 = 49.09 gives 49 partials.
    const int harmonics = std::max(1, static_cast<int>(detail::kHighestPartialShare * sampleRate / hz));
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Wrapping the cycle count to [0, 1) before scaling keeps the angle small, so precision
        // does not fall off over long signals.
        const double phase = detail::kTwoPi * std::fmod(hz * static_cast<double>(i) / sampleRate, 1.0);
        const double twoCos = 2.0 * std::cos(phase);
        double previous = 0.0;            // sin(0 x phase)
        double current = std::sin(phase); // sin(1 x phase)
        double sum = 0.0;
        for (int k = 1; k <= harmonics; ++k) {
            sum += weight(k) * current;
            // sin((k+1)x) = 2cos(x)sin(kx) - sin((k-1)x) gives the next harmonic from the two
            // before it.
            const double following = twoCos * current - previous;
            previous = current;
            current = following;
        }
        out[i] = static_cast<float>(sum);
    }
    detail::normaliseTo(out, level); // the peak includes the ripple of the band limit
    return out;
}

} // namespace

double midiToHz(double midiPitch) noexcept { return 440.0 * std::exp2((midiPitch - 69.0) / 12.0); }

std::size_t sampleCount(double seconds, double sampleRate) noexcept {
    // Zero, negative or NaN products all give an empty signal, and 1.5 s at 48 kHz gives 72000
    // samples.
    const double count = std::round(seconds * sampleRate);
    return count > 0.0 ? static_cast<std::size_t>(count) : 0;
}

Signal silence(double seconds, double sampleRate) { return Signal(sampleCount(seconds, sampleRate), 0.0f); }

Signal sine(double hz, double seconds, double sampleRate, float level, double phase) {
    Signal out(sampleCount(seconds, sampleRate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double cycles = std::fmod(hz * static_cast<double>(i) / sampleRate, 1.0);
        out[i] = static_cast<float>(level * std::sin(detail::kTwoPi * cycles + phase));
    }
    return out;
}

Signal sawtooth(double hz, double seconds, double sampleRate, float level) {
    return harmonicSum(hz, seconds, sampleRate, level,
                       [](int k) { return (k % 2 == 1 ? 2.0 : -2.0) / (std::numbers::pi * k); });
}

Signal square(double hz, double seconds, double sampleRate, float level) {
    return harmonicSum(hz, seconds, sampleRate, level,
                       [](int k) { return k % 2 == 1 ? 4.0 / (std::numbers::pi * k) : 0.0; });
}

Signal whiteNoise(double seconds, double sampleRate, float level, std::uint32_t seed) {
    Signal out(sampleCount(seconds, sampleRate));
    detail::Random random(seed);
    for (float& sample : out) {
        sample = static_cast<float>(level * random.bipolar());
    }
    return out;
}

// The target grows with zeros when the source runs past its end, so an offset beyond the end
// leaves a silent gap: a 100-sample target, offset 90 and 20 source samples end up 110 long.
void mixInto(Signal& target, std::span<const float> source, std::size_t offset, float gain) {
    if (target.size() < offset + source.size()) {
        target.resize(offset + source.size(), 0.0f);
    }
    for (std::size_t i = 0; i < source.size(); ++i) {
        target[offset + i] += gain * source[i];
    }
}

namespace detail {

void normaliseTo(Signal& signal, float peak) noexcept {
    float largest = 0.0f;
    for (const float sample : signal) {
        largest = std::max(largest, std::fabs(sample));
    }
    if (largest > 0.0f) {
        const float gain = peak / largest;
        for (float& sample : signal) {
            sample *= gain;
        }
    }
}

void applyEdges(Signal& signal, double sampleRate, double attackSeconds, double releaseSeconds) noexcept {
    const std::size_t attack = std::min(sampleCount(attackSeconds, sampleRate), signal.size());
    for (std::size_t i = 0; i < attack; ++i) {
        signal[i] *= static_cast<float>(i) / static_cast<float>(attack);
    }
    const std::size_t release = std::min(sampleCount(releaseSeconds, sampleRate), signal.size());
    // The release mirrors the attack from the end, so the last sample becomes zero; on short
    // signals both fades can overlap and multiply.
    for (std::size_t i = 0; i < release; ++i) {
        signal[signal.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(release);
    }
}

std::vector<double> vibratoPhase(double hz, std::size_t count, double sampleRate, Vibrato vibrato) {
    std::vector<double> phase(count);
    double cycles = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        phase[i] = cycles;
        const double t = static_cast<double>(i) / sampleRate;
        const double cents = vibrato.depthCents * std::sin(kTwoPi * vibrato.rateHz * t);
        // Phase is stored before it advances, so the first sample starts at zero; 50 cents at the
        // vibrato peak raises the step by 2^(50/1200), about 2.9 per cent.
        cycles = std::fmod(cycles + hz * std::exp2(cents / 1200.0) / sampleRate, 1.0);
    }
    return phase;
}

} // namespace detail

} // namespace qvl::signals
