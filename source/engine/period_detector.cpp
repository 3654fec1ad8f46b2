#include "engine/period_detector.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qvl {

namespace {

constexpr std::int32_t kRefinedPeriodLimit = 32; // below this lag one sample matters
constexpr std::int32_t kFundamentalRatio = 3;    // highest multiple given up for its fundamental
constexpr float kFundamentalMargin = 0.05f;      // eight of the 64 compared samples
constexpr float kFundamentalPeriodicity = 0.9f;  // the fundamental must be clearly periodic itself

// The running best of one window's search.
struct PeriodSearch {
    const PulseWindow& window;
    float multipleTolerance;
    float lagTolerance;
    std::int32_t maxMultiple;
    float bestSpan = 0.0f;
    PeriodCandidate best{};

    float spanOf(const PeriodCandidate& c) const noexcept {
        return span(window.pulse(static_cast<std::uint64_t>(c.first)),
                    window.pulse(static_cast<std::uint64_t>(c.second)));
    }

    void take(const PeriodCandidate& c) noexcept {
        best = c;
        best.multiple = 1;
        bestSpan = spanOf(c);
    }

    // Prefer the fundamental: a lag near a whole multiple of the period can score better than
    // the period itself, so a shorter lag that fits two or three times into the best lag and
    // scores nearly as well takes over; later multiples of it are then absorbed as usual.
    bool isFundamentalOfBest(const PeriodCandidate& c) const noexcept {
        if (c.period <= 0 || c.period >= best.period) {
            return false;
        }
        const auto k = static_cast<std::int32_t>(std::lround(static_cast<double>(best.period) / c.period));
        if (k < 2 || k > kFundamentalRatio) {
            return false;
        }
        const auto d = static_cast<float>(std::abs(best.period / k - c.period));
        return d < lagTolerance && c.periodicity >= kFundamentalPeriodicity &&
               c.periodicity >= best.periodicity - kFundamentalMargin;
    }

    // True when the candidate is settled as a multiple of the best period.
    bool absorbAsMultiple(const PeriodCandidate& c) noexcept {
        if (bestSpan > static_cast<float>(c.period)) {
            return false;
        }
        const double ratio = std::round(static_cast<double>(spanOf(c)) / bestSpan);
        const auto m = static_cast<std::int32_t>(
            std::isnan(ratio) ? 1.0 : std::clamp(ratio, 1.0, static_cast<double>(maxMultiple)));
        const auto d = static_cast<float>(std::abs(c.period / m - best.period));
        if (!(d < lagTolerance)) {
            return false;
        }
        // A short best lag is refined to the nearest minimum of the difference and may lie far
        // from its own pulses' span (two pulses a period, 17 and 25 samples apart, refined to
        // 21); a pair one period apart would then pass as twice that lag and halve the period.
        if (best.period < kRefinedPeriodLimit &&
            !(std::abs(spanOf(c) / static_cast<float>(m) - bestSpan) < lagTolerance)) {
            return false;
        }
        if (c.periodicity > best.periodicity && static_cast<std::uint64_t>(m) != best.multiple) {
            if (c.periodicity - best.periodicity <= multipleTolerance) {
                // A longer, better measured stretch of the same period.
                best.first = c.first;
                best.second = c.second;
                best.periodicity = c.periodicity;
                best.multiple = static_cast<std::uint64_t>(m);
            } else {
                take(c);
            }
        }
        return true;
    }
};

// The first pulse of a sound rose from a sample of the quiet before it, not of the tone, so its
// interpolated crossing is early by up to a sample: a period measured from it comes out long,
// a high note a semitone low. It is painted but anchors no period.
bool anchorsPeriod(const Pulse& p, float threshold) noexcept { return p.peak >= threshold && !p.roseOutOfQuiet; }

// Two pulses of the same shape: peaks within a fifth and widths within 15 % of the larger.
bool similarPulses(const Pulse& a, const Pulse& b) noexcept {
    const bool similarPeak = std::max(std::abs(a.peak), std::abs(b.peak)) * 0.19999999f >= std::abs(b.peak - a.peak);
    const bool similarWidth =
        std::max(std::abs(a.width), std::abs(b.width)) * 0.14999998f >= std::abs(b.width - a.width);
    return similarPeak && similarWidth;
}

} // namespace

PeriodDetector::PeriodDetector(double lowestHz, double highestHz, float sampleRateHz, double hysteresisDb)
    : pulseWindow(lowestHz, sampleRateHz, hysteresisDb),
      minLag(static_cast<std::uint64_t>(static_cast<float>(1.0 / highestHz) * sampleRateHz)),
      maxMultiple(static_cast<std::int32_t>(static_cast<float>(highestHz) / static_cast<float>(lowestHz))),
      bitstream((pulseWindow.windowLength + 63) / 64, 0),
      bitWeight(static_cast<float>(2.0 / static_cast<double>(pulseWindow.windowLength))),
      maxLag(pulseWindow.windowLength / 2),
      lagTolerance(static_cast<float>(maxLag) * 0.008f) {}

std::size_t PeriodDetector::comparedWords() const noexcept {
    const std::size_t half = bitstream.size() / 2;
    return half > 1 ? half - 1 : 1;
}

float PeriodDetector::pulseThreshold() const noexcept {
    return 0.6f * std::max(pulseWindow.runningPeak, pulseWindow.windowPeak);
}

std::uint32_t PeriodDetector::bitstreamDifference(std::uint64_t lag) const noexcept {
    const std::size_t words = bitstream.size();
    const std::size_t compared = comparedWords();
    const std::size_t q = lag / 64;
    const std::uint64_t r = lag % 64;
    auto word = [&](std::size_t i) { return i < words ? bitstream[i] : std::uint64_t{0}; };
    std::uint32_t difference = 0;
    for (std::size_t k = 0; k < compared; ++k) {
        const std::uint64_t shifted = r == 0 ? word(k + q) : (word(k + q) >> r) | (word(k + q + 1) << (64 - r));
        difference += static_cast<std::uint32_t>(std::popcount(word(k) ^ shifted));
    }
    return difference;
}

void PeriodDetector::paintBitstream() noexcept {
    std::fill(bitstream.begin(), bitstream.end(), 0);
    const auto bits = static_cast<std::int64_t>(bitstream.size() * 64);
    const float threshold = pulseThreshold();
    for (std::uint64_t i = 0; i < pulseWindow.pulseCount; ++i) {
        const Pulse& p = pulseWindow.pulse(i);
        if (!(p.peak >= threshold)) {
            continue;
        }
        const std::int64_t begin = std::max<std::int64_t>(p.riseIndex, 0);
        const std::int64_t end = std::min<std::int64_t>(p.fallIndex, bits);
        for (std::int64_t t = begin; t < end; ++t) {
            bitstream[static_cast<std::size_t>(t / 64)] |= std::uint64_t{1} << (t % 64);
        }
    }
}

void PeriodDetector::searchPeriod() noexcept {
    PeriodSearch search{pulseWindow, 32.0f / static_cast<float>(pulseWindow.windowLength), lagTolerance, maxMultiple};
    const std::uint64_t count = pulseWindow.pulseCount;
    const float threshold = pulseThreshold();
    const std::uint64_t comparedBits = 64 * comparedWords();
    bool done = count < 2;
    for (std::uint64_t i = 0; !done && i + 1 < count; ++i) {
        const Pulse& a = pulseWindow.pulse(i);
        if (!anchorsPeriod(a, threshold)) {
            continue;
        }
        for (std::uint64_t j = i + 1; j < count; ++j) {
            const Pulse& b = pulseWindow.pulse(j);
            if (!anchorsPeriod(b, threshold)) {
                continue;
            }
            const std::int64_t lag = static_cast<std::int64_t>(b.riseIndex) - a.riseIndex;
            if (lag > static_cast<std::int64_t>(maxLag)) {
                break;
            }
            if (lag < static_cast<std::int64_t>(minLag)) {
                continue;
            }
            auto p = static_cast<std::int32_t>(lag);
            std::uint32_t c = bitstreamDifference(static_cast<std::uint64_t>(p));
            if (search.best.period == -1 && c == 0) {
                if (bitstreamDifference(static_cast<std::uint64_t>(p / 2)) == 0) {
                    done = true; // a constant picture correlates at every lag
                    break;
                }
            } else if (p < kRefinedPeriodLimit) {
                const std::int32_t start = p;
                for (auto k = static_cast<std::uint64_t>(start) + 1; k < comparedBits; ++k) {
                    const std::uint32_t d = bitstreamDifference(k);
                    if (d > c) {
                        break;
                    }
                    p = static_cast<std::int32_t>(k);
                    c = d;
                }
                for (std::int64_t k = start - 1; k > static_cast<std::int64_t>(minLag); --k) {
                    const std::uint32_t d = bitstreamDifference(static_cast<std::uint64_t>(k));
                    if (d > c) {
                        break;
                    }
                    p = static_cast<std::int32_t>(k);
                    c = d;
                }
            }
            const PeriodCandidate candidate{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), p,
                                            1.0f - static_cast<float>(c) * bitWeight, 0};
            if (search.best.period == -1) {
                search.take(candidate);
            } else if (!search.absorbAsMultiple(candidate) &&
                       (candidate.periodicity > search.best.periodicity || search.isFundamentalOfBest(candidate))) {
                search.take(candidate);
            }
            if (c == 0) {
                done = true;
                break;
            }
        }
    }
    if (search.best.period == -1) {
        period = -1.0f;
        periodicity = 0.0f;
        return;
    }
    period = search.spanOf(search.best) / static_cast<float>(search.best.multiple);
    if (skipsAlternatePulses(search.best, period, threshold)) {
        period *= 0.5f;
    }
    periodicity = search.best.periodicity;
}

bool PeriodDetector::step(float s) noexcept {
    PulseWindow& w = pulseWindow;
    const bool wasAbove = w.isAbove;
    const float x = s + 0.5f * w.hysteresis;
    if (w.pulseCount >= w.capacity()) {
        w.restart();
    }
    if (w.frameIndex == w.windowLength / 2 && w.pulseCount == 0) {
        w.restart(); // half a window without any pulse
    }
    w.step(x);
    ++w.frameIndex;
    if (w.frameIndex >= w.windowLength && !w.isAbove) {
        w.frameIndex -= w.windowLength / 2;
        if (w.pulseCount > 1) {
            w.ready = true;
        } else {
            w.restart();
        }
    } else if (w.frameIndex >= w.windowLength + w.windowLength / 2) {
        // Open half a window past the end: no pulse of a tone in range. The sound stopped inside
        // the hysteresis band, so start afresh instead of holding its pulses until the next
        // sound closes the last one and has its first window measure them.
        w.restart();
    }
    if (wasAbove && !w.isAbove) {
        ++fallingEdges;
        predictedPeriod = -1.0f;
    }
    if (w.frameIndex == 0) {
        period = -1.0f;
        periodicity = 0.0f;
    }
    if (!w.ready) {
        return false;
    }
    paintBitstream();
    searchPeriod();
    return true;
}

bool PeriodDetector::skipsAlternatePulses(const PeriodCandidate& best, float measured, float threshold) const noexcept {
    // On a rising envelope the peaks of one tone straddle the threshold, so every other pulse is
    // left out of the picture and the best lag is two periods. Such a window holds, halfway between
    // each pair of painted pulses, an unpainted pulse of the same shape.
    const PulseWindow& w = pulseWindow;
    const auto first = static_cast<std::uint64_t>(best.first);
    const auto second = static_cast<std::uint64_t>(best.second);
    const Pulse& from = w.pulse(first);
    const float half = 0.5f * measured;
    std::uint64_t halves = 0;
    for (std::uint64_t k = first + 1; k < second; ++k) {
        const Pulse& p = w.pulse(k);
        const float offset = std::fmod(span(from, p), measured);
        if (p.peak >= threshold) {
            if (!(std::min(offset, measured - offset) < lagTolerance)) {
                return false; // a painted pulse off the measured grid
            }
        } else if (std::abs(offset - half) < lagTolerance && similarPulses(p, from)) {
            ++halves;
        }
    }
    return halves == best.multiple;
}

float PeriodDetector::predictPeriod() noexcept {
    if (predictedPeriod != -1.0f) {
        return predictedPeriod;
    }
    if (fallingEdges == predictionEdges) {
        return -1.0f;
    }
    predictionEdges = fallingEdges;
    const PulseWindow& w = pulseWindow;
    if (w.pulseCount <= 1) {
        return -1.0f;
    }
    const float threshold = pulseThreshold();
    for (std::uint64_t n = w.pulseCount - 1; n >= 1; --n) {
        const Pulse& newer = w.pulse(n);
        if (!anchorsPeriod(newer, threshold)) {
            continue;
        }
        for (std::uint64_t k = n; k-- > 0;) {
            const Pulse& older = w.pulse(k);
            if (older.roseOutOfQuiet) {
                continue;
            }
            if (similarPulses(newer, older)) {
                predictedPeriod = span(older, newer);
                return predictedPeriod;
            }
        }
    }
    return -1.0f;
}

} // namespace qvl
