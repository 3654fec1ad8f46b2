#include "engine/recent_signal.h"

#include <algorithm>
#include <cmath>

namespace qvl {

namespace {

// Cubic Lagrange weights of the samples whole - 1 .. whole + 2 back, for the lag whole + t.
std::array<float, 4> lagWeights(float t) {
    return {-t * (t - 1.0f) * (t - 2.0f) / 6.0f, (t + 1.0f) * (t - 1.0f) * (t - 2.0f) / 2.0f,
            -(t + 1.0f) * t * (t - 2.0f) / 2.0f, (t + 1.0f) * t * (t - 1.0f) / 6.0f};
}

} // namespace

// A stretch far quieter than the level, such as the tail a filter leaves after a sound stops,
// repeats at every lag: its power is counted against a floor of 3 % of the level.
float normalisedCorrelation(float product, float power, std::int32_t length, float level) noexcept {
    constexpr float kQuietShare = 0.03f;
    const float quiet = kQuietShare * level;
    const float total = power + 2.0f * static_cast<float>(length) * quiet * quiet;
    return total > 1e-10f ? product / total : 0.0f;
}

void RecentSignal::take(const float* ring, std::int32_t ringIndex, std::int32_t ringFill, std::int32_t limit) noexcept {
    count = std::min({ringFill, kAnalysisRingSamples, limit});
    constexpr std::int32_t mask = kAnalysisRingSamples - 1;
    for (std::int32_t n = 0; n < count; ++n) {
        samples[static_cast<std::size_t>(n)] = ring[(ringIndex - 1 - n) & mask];
    }
}

// The correlation at period with the fractional lag placed by four-point interpolation.
float RecentSignal::fineCorrelation(float period, float level) const noexcept {
    if (!(period > 1.0f && period < static_cast<float>(kAnalysisRingSamples))) {
        return 0.0f;
    }
    const auto whole = static_cast<std::int32_t>(period);
    const float t = period - static_cast<float>(whole);
    const std::int32_t length = std::clamp(2 * whole, 128, kLongestStretch);
    if (count < whole + 3 + length) {
        return 0.0f;
    }
    const auto [w0, w1, w2, w3] = lagWeights(t);
    const float* x = samples.data();
    const float* d = x + whole - 1;
    // Four running sums each, over every fourth sample (length is a multiple of 4 or not).
    float products[4] = {};
    float powers[4] = {};
    std::int32_t n = 0;
    for (; n + 4 <= length; n += 4) {
        for (std::int32_t lane = 0; lane < 4; ++lane) {
            const std::int32_t m = n + lane;
            const float delayed = w0 * d[m] + w1 * d[m + 1] + w2 * d[m + 2] + w3 * d[m + 3];
            products[lane] += delayed * x[m];
            powers[lane] += delayed * delayed + x[m] * x[m];
        }
    }
    for (; n < length; ++n) {
        const float delayed = w0 * d[n] + w1 * d[n + 1] + w2 * d[n + 2] + w3 * d[n + 3];
        products[0] += delayed * x[n];
        powers[0] += delayed * delayed + x[n] * x[n];
    }
    const float product = 2.0f * ((products[0] + products[1]) + (products[2] + products[3]));
    const float power = (powers[0] + powers[1]) + (powers[2] + powers[3]);
    return normalisedCorrelation(product, power, length, level);
}

void RecentSignal::cancel(const RecentSignal& from, float period) noexcept {
    const auto whole = static_cast<std::int32_t>(period);
    count = period > 1.0f ? std::max(0, from.count - whole - 3) : 0;
    const auto [w0, w1, w2, w3] = lagWeights(period - static_cast<float>(whole));
    const float* x = from.samples.data();
    const float* d = x + whole - 1;
    for (std::int32_t n = 0; n < count; ++n) {
        samples[static_cast<std::size_t>(n)] = x[n] - (w0 * d[n] + w1 * d[n + 1] + w2 * d[n + 2] + w3 * d[n + 3]);
    }
}

// A period taken as a multiple or a fraction of a short measured one carries its error, up to
// half a semitone; the signal's own correlation peaks at the true period. Whole-sample steps
// climb to the peak, and a parabola through it and its neighbours places it.
float RecentSignal::refinedPeriod(float period, float level) const noexcept {
    float at = fineCorrelation(period, level);
    float below = fineCorrelation(period - 1.0f, level);
    float above = fineCorrelation(period + 1.0f, level);
    for (std::int32_t step = 0; step < kRefineSteps && (below > at || above > at); ++step) {
        const float direction = above > below ? 1.0f : -1.0f;
        period += direction;
        if (direction > 0.0f) {
            below = at;
            at = above;
            above = fineCorrelation(period + 1.0f, level);
        } else {
            above = at;
            at = below;
            below = fineCorrelation(period - 1.0f, level);
        }
    }
    const float curvature = below - 2.0f * at + above;
    if (curvature < 0.0f) {
        period += std::clamp(0.5f * (below - above) / curvature, -0.5f, 0.5f);
    }
    return period;
}

float RecentSignal::refinedNear(float period, float level) const noexcept {
    constexpr float kRefineReach = 0.03f; // half a semitone
    const float refined = refinedPeriod(period, level);
    return std::abs(refined - period) <= kRefineReach * period ? refined : period;
}

// Goertzel sums at the first harmonics over a whole number of periods, where the harmonics of
// a periodic stretch are orthogonal: each sum holds only its own harmonic's energy.
bool RecentSignal::harmonicEnergies(float period, std::int32_t harmonics, std::int32_t from, float* energies,
                                    std::int32_t& length) const noexcept {
    const std::int32_t periods = std::max(1, static_cast<std::int32_t>(static_cast<float>(kLongestStretch) / period));
    length = static_cast<std::int32_t>(std::lround(static_cast<float>(periods) * period));
    if (harmonics < 1 || harmonics > kMaxHarmonics || from < 0 || from + length > count) {
        return false;
    }
    std::array<float, kMaxHarmonics> coefficients{};
    std::array<float, kMaxHarmonics> s1{};
    std::array<float, kMaxHarmonics> s2{};
    constexpr float kTwoPi = 6.2831853f;
    for (std::int32_t h = 0; h < harmonics; ++h) {
        coefficients[static_cast<std::size_t>(h)] = 2.0f * std::cos(kTwoPi * static_cast<float>(h + 1) / period);
    }
    const float* x = samples.data() + from;
    // Whole groups of four harmonics, which the compiler keeps in vector registers.
    const auto lanes = static_cast<std::size_t>((harmonics + 3) & ~3);
    for (std::int32_t n = 0; n < length; ++n) {
        for (std::size_t h = 0; h < lanes; ++h) {
            const float next = x[n] + coefficients[h] * s1[h] - s2[h];
            s2[h] = s1[h];
            s1[h] = next;
        }
    }
    for (std::int32_t h = 0; h < harmonics; ++h) {
        const auto i = static_cast<std::size_t>(h);
        energies[i] = std::max(0.0f, s1[i] * s1[i] + s2[i] * s2[i] - coefficients[i] * s1[i] * s2[i]);
    }
    return true;
}

} // namespace qvl
