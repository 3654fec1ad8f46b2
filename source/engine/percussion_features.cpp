// The 24 features of a hit and the nearest-neighbour decision over the learned pads.

#include "engine/percussion_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvl {

namespace {

// The capture length equals the transform size, so one 512-value capture fills the spectrum
// exactly, and each index has nine bits.
constexpr std::size_t kTransformSize = kPercussionClassifySamples;
constexpr unsigned kTransformBits = 9;
static_assert(std::size_t{1} << kTransformBits == kTransformSize);
constexpr std::size_t kQuarterSamples = kTransformSize / 4;
constexpr float kPowerFloor = 1e-20f; // keeps an all-zero capture from dividing by zero
constexpr float kQuarterScale = 0.5f;
constexpr float kEmptyDistance = 100.0f; // above every real distance (at most 21)

// Reverses the low nine bits of an index, so 1 becomes 256 and 3 becomes 384. extractFeatures
// loads the capture in this order so that the in-place transform leaves the bins in natural order.
std::size_t bitReversed(std::size_t index) noexcept {
    std::size_t reversed = 0;
    for (unsigned bit = 0; bit < kTransformBits; ++bit)
        reversed |= ((index >> bit) & 1u) << (kTransformBits - 1 - bit);
    return reversed;
}

// Mel band (0 to 19) of a bin of the 512-point transform at 16 kHz.
std::int32_t melBandOfBin(std::size_t bin) noexcept {
    const double hz = static_cast<double>(bin) * (kPercussionCaptureRate / static_cast<double>(kTransformSize));
    // Bin k lies at k times 31.25 Hz. For bin 256, hz is 8000 and the log term equals
    // log10(12.428571...), so band = 51900 / 2595 = 20, which is clamped to 19. Bin 1 at 31.25 Hz
    // gives band 0.
    const double band = std::trunc(std::log10(hz / 700.0 + 1.0) * 51900.0 / (2595.0 * std::log10(12.428571428571429)));
    return static_cast<std::int32_t>(std::min(band, static_cast<double>(kPercussionBands - 1)));
}

} // namespace

bool isValidFeatureVector(const PercussionFeatures& features) noexcept {
    float squares = 0.0f;
    for (float value : features)
        squares += value * value;
    // An all-zero vector sums to 0 and fails. A NaN or infinity in any value fails the isfinite
    // test.
    return std::isfinite(squares) && squares >= 1.2f && squares <= 1.3f;
}

void PercussionDetector::buildFeatureTables() noexcept {
    for (std::size_t i = 0; i < kTransformSize; ++i)
        window[i] = static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / 511.0));
    // Only half the twiddle factors are needed, because every butterfly index k times stride stays
    // below 256.
    for (std::size_t k = 0; k < kTransformSize / 2; ++k) {
        const auto angle =
            static_cast<float>(-2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(kTransformSize));
        twiddles[k] = {std::cos(angle), std::sin(angle)};
    }
    // Covers bins 0 to 256 inclusive. Bin 0 is filled but never read.
    for (std::size_t bin = 0; bin <= kTransformSize / 2; ++bin)
        bandOfBin[bin] = melBandOfBin(bin);
}

// Radix-2 decimation in time over the bit-reversed spectrum, in place.
void PercussionDetector::transformSpectrum() noexcept {
    // Each pass doubles the butterfly size from 2 up to 512. The stride takes every (512 /
    // size)-th twiddle, so only the last pass uses all 256 of them.
    for (std::size_t size = 2; size <= kTransformSize; size *= 2) {
        const std::size_t half = size / 2;
        const std::size_t stride = kTransformSize / size;
        for (std::size_t start = 0; start < kTransformSize; start += size) {
            for (std::size_t k = 0; k < half; ++k) {
                const Complex w = twiddles[k * stride];
                const Complex u = spectrum[start + k];
                const Complex v = spectrum[start + k + half];
                const Complex t{w.re * v.re - w.im * v.im, w.re * v.im + w.im * v.re};
                spectrum[start + k] = {u.re + t.re, u.im + t.im};
                spectrum[start + k + half] = {u.re - t.re, u.im - t.im};
            }
        }
    }
}

PercussionFeatures PercussionDetector::extractFeatures(
    std::span<const float, kPercussionClassifySamples> capture) noexcept {
    PercussionFeatures features{};
    float* const bands = features.data();
    float* const quarters = features.data() + kPercussionBands;
    for (std::size_t i = 0; i < kTransformSize; ++i) {
        // The bit-reversed load is what transformSpectrum needs. Every imaginary part starts at
        // zero.
        spectrum[bitReversed(i)] = {window[i] * capture[i], 0.0f};
        // The quarter energies use the unwindowed capture, 128 samples per quarter, so the
        // window's fall does not shrink the later quarters.
        quarters[i / kQuarterSamples] += capture[i] * capture[i];
    }
    transformSpectrum();
    // Bin 0 is the constant part; the bins above 256 mirror those below.
    for (std::size_t k = 1; k <= kTransformSize / 2; ++k)
        bands[bandOfBin[k]] += spectrum[k].re * spectrum[k].re + spectrum[k].im * spectrum[k].im;

    // The floor is added only once. It makes silence give zero shares instead of dividing 0 by 0.
    float bandTotal = bands[0] + kPowerFloor;
    for (std::size_t b = 1; b < kPercussionBands; ++b)
        bandTotal += bands[b];
    for (std::size_t b = 0; b < kPercussionBands; ++b)
        bands[b] = std::sqrt(bands[b] / bandTotal);

    float energyTotal = quarters[0] + kPowerFloor;
    for (std::size_t q = 1; q < 4; ++q)
        energyTotal += quarters[q];
    for (std::size_t q = 0; q < 4; ++q)
        quarters[q] = kQuarterScale * std::sqrt(quarters[q] / energyTotal);
    return features;
}

std::int32_t PercussionDetector::classify(const PercussionFeatures& features, std::uint16_t candidates) const noexcept {
    // Pads that are enabled but not learned drop out here. With no pad left, best stays at 100 and
    // the result is -1.
    const std::uint16_t padsTakingPart = candidates & kit.learnedMask;
    float best = kEmptyDistance;
    float second = kEmptyDistance;
    std::int32_t bestPad = -1;
    for (std::size_t pad = 0; pad < kPercussionPads; ++pad) {
        if ((padsTakingPart & (1u << pad)) == 0)
            continue;
        float nearest[kPercussionNearest] = {kEmptyDistance, kEmptyDistance, kEmptyDistance};
        for (const float(&example)[kPercussionFeatures] : kit.features[pad]) {
            float distance = 0.0f;
            for (std::size_t j = 0; j < kPercussionFeatures; ++j) {
                const float difference = features[j] - example[j];
                distance += difference * difference;
            }
            // Kept sorted; an equal distance goes after the equal ones.
            for (std::size_t place = 0; place < kPercussionNearest; ++place) {
                if (nearest[place] > distance) {
                    std::swap(nearest[place], distance);
                }
            }
        }
        // Averaging a pad's three closest takes keeps one stray take that happens to match from
        // deciding alone.
        const float mean = (nearest[1] + nearest[0] + nearest[2]) / 3.0f;
        // Only a strictly smaller mean takes over, and the old best becomes second. An equal mean
        // becomes second instead, so a tie gives a margin of 0 and is rejected.
        if (best > mean) {
            second = best;
            best = mean;
            bestPad = static_cast<std::int32_t>(pad);
        } else {
            second = std::min(mean, second);
        }
    }
    // When only one pad takes part, second stays at 100, so only the 0.45 distance limit applies.
    return best <= kPercussionAcceptDistance && second - best >= kPercussionMinMargin ? bestPad : -1;
}

} // namespace qvl
