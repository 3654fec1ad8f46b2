#include "engine/period_choice.h"

#include <algorithm>
#include <cmath>

namespace qvl {

namespace {

constexpr std::int32_t kMaxPeriodMultiple = 16; // the longest lag searched holds 16 of the shortest
constexpr float kLowestObservedHz = 80.06f;     // half a semitone below the lowest note
constexpr float kHighestObservedHz = 1357.0f;   // half a semitone above the highest note
constexpr std::int32_t kRefineSteps = 4;
// The lock, the window's period and the note's, the lock's fractions and multiples and the
// fractions of two more.
constexpr std::int32_t kMaxCandidates = 3 + 4 * (kMaxPeriodMultiple - 1);
constexpr float kChoiceMargin = 0.05f; // a score this close to the best repeats as well
constexpr float kSamePeriod = 0.002f;  // candidates closer than this are one period
constexpr float kRefineReach = 0.03f;  // half a semitone
constexpr float kClearScore = 0.9f;    // a period repeating this well repeats clearly
constexpr float kMoveScore = 0.4f;     // the lock moves only to a period that repeats at least this well
constexpr float kClearWindow = 0.9f;   // a window this periodic proposes its own period
constexpr std::int32_t kLongestStretch = 400;

float midiPitchOf(float frequency) { return 12.0f * std::log2(frequency / 440.0f) + 69.0f; }

} // namespace

// A stretch far quieter than the level, such as the tail a filter leaves after a sound stops,
// repeats at every lag: its power is counted against a floor of 3 % of the level.
float normalisedCorrelation(float product, float power, std::int32_t length, float level) noexcept {
    constexpr float kQuietShare = 0.03f;
    const float quiet = kQuietShare * level;
    const float total = power + 2.0f * static_cast<float>(length) * quiet * quiet;
    return total > 1e-10f ? product / total : 0.0f;
}

void PeriodChoice::RecentSignal::take(const float* ring, std::int32_t ringIndex, std::int32_t ringFill,
                                      std::int32_t limit) noexcept {
    count = std::min({ringFill, kAnalysisRingSamples, limit});
    constexpr std::int32_t mask = kAnalysisRingSamples - 1;
    for (std::int32_t n = 0; n < count; ++n) {
        samples[static_cast<std::size_t>(n)] = ring[(ringIndex - 1 - n) & mask];
    }
}

// The correlation at period with the fractional lag placed by four-point interpolation.
float PeriodChoice::RecentSignal::fineCorrelation(float period, float level) const noexcept {
    if (!(period > 1.0f && period < static_cast<float>(kAnalysisRingSamples))) {
        return 0.0f;
    }
    const auto whole = static_cast<std::int32_t>(period);
    const float t = period - static_cast<float>(whole);
    const std::int32_t length = std::clamp(2 * whole, 128, kLongestStretch);
    if (count < whole + 3 + length) {
        return 0.0f;
    }
    // Cubic Lagrange weights of the samples whole - 1 .. whole + 2 back, for the lag whole + t.
    const float w0 = -t * (t - 1.0f) * (t - 2.0f) / 6.0f;
    const float w1 = (t + 1.0f) * (t - 1.0f) * (t - 2.0f) / 2.0f;
    const float w2 = -(t + 1.0f) * t * (t - 2.0f) / 2.0f;
    const float w3 = (t + 1.0f) * t * (t - 1.0f) / 6.0f;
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

// A period taken as a multiple or a fraction of a short measured one carries its error, up to
// half a semitone; the signal's own correlation peaks at the true period. Whole-sample steps
// climb to the peak, and a parabola through it and its neighbours places it.
float PeriodChoice::RecentSignal::refinedPeriod(float period, float level) const noexcept {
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

PeriodChoice::Result PeriodChoice::choose(const PeriodChoiceInput& input) noexcept {
    // The candidates are the lock, its whole fractions (a lock on several periods of a tone) and
    // multiples (a lock on a harmonic), the window's own period and the note the lock belongs
    // to, and then the whole fractions of the one that repeats best and of the longest that
    // repeats as well (a lock on a harmonic of a multiple). Each is scored by one measure on the
    // signal the detector reads: the finer correlation at the period and at twice it, the worse
    // of the two. Among the periods that score within a margin of the best, the note's own is
    // kept, so a note is not carried off to a relative of its period that repeats about as well;
    // otherwise the shortest that repeats clearly is taken, or the best while none does: a tone
    // repeats at every multiple of its period about as well as at the period, so no multiple
    // wins over it, while a fraction of the period repeats only every other time.
    const float rate = input.rate;
    const float level = input.level;
    const float lock = input.lock;
    // The longest lag scored is twice the lowest candidate's period, a few samples more when
    // refined, over the longest stretch.
    const auto longestLag = static_cast<std::int32_t>(rate / (0.5f * kLowestObservedHz)) + kRefineSteps + 2;
    recent.take(input.ring, input.ringIndex, input.ringFill, longestLag + 3 + kLongestStretch);
    // Every period measured once: a candidate's twice is often another candidate.
    std::array<float, 2 * kMaxCandidates> measuredAt{};
    std::array<float, 2 * kMaxCandidates> measured{};
    std::size_t measures = 0;
    const auto scoreAt = [&](float f) {
        for (std::size_t i = 0; i < measures; ++i) {
            if (std::abs(measuredAt[i] - f) < kSamePeriod * f) {
                return measured[i];
            }
        }
        const float score = recent.fineCorrelation(rate / f, level);
        if (measures < measured.size()) {
            measuredAt[measures] = f;
            measured[measures++] = score;
        }
        return score;
    };
    std::array<float, kMaxCandidates> candidates{};
    std::array<float, kMaxCandidates> scores{};
    std::int32_t count = 0;
    float best = -1.0f;
    float bestFrequency = lock;
    const auto indexOf = [&](float f) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (std::abs(candidates[static_cast<std::size_t>(i)] - f) < kSamePeriod * f) {
                return i;
            }
        }
        return -1;
    };
    const auto add = [&](float f) {
        // The lock itself is scored wherever it lies, so that a tone above every note stays there.
        if (!(count == 0 || (f >= kLowestObservedHz && f <= kHighestObservedHz)) || count == kMaxCandidates ||
            indexOf(f) >= 0) {
            return;
        }
        // A period repeats at twice itself too: the worse of the two scores it, so that neither
        // a fraction of the period that repeats only every other time nor a multiple that
        // repeats well by chance of its interpolation wins.
        const float atTwice = scoreAt(0.5f * f);
        const float atPeriod = scoreAt(f);
        const float score = std::min(atPeriod, atTwice);
        candidates[static_cast<std::size_t>(count)] = f;
        scores[static_cast<std::size_t>(count)] = score;
        ++count;
        if (score > best) {
            best = score;
            bestFrequency = f;
        }
    };
    add(lock);
    // The note's own period: the lock when it lies on the note and repeats about perfectly or
    // better than the note's pitch, else the note's pitch.
    std::int32_t own = -1;
    if (input.note >= 0) {
        const bool lockOnNote = std::lround(midiPitchOf(lock)) == input.note;
        if (lockOnNote && scores[0] >= 1.0f - kChoiceMargin) {
            own = 0;
        } else {
            add(440.0f * std::exp2((input.notePitch - 69.0f) / 12.0f));
            own = count - 1; // the lock itself when the pitch is the lock's period
            if (own > 0 && lockOnNote && scores[0] >= scores[static_cast<std::size_t>(own)]) {
                own = 0;
            }
        }
    }
    // No score exceeds 1, so the note's own period that scores within the margin of 1 is kept
    // whatever the other candidates score.
    const bool anchorHolds = own >= 0 && scores[static_cast<std::size_t>(own)] >= 1.0f - kChoiceMargin;
    const float rawPeriod = input.windowPeriod;
    if (!anchorHolds) {
        for (std::int32_t k = 2; k <= kMaxPeriodMultiple; ++k) {
            add(lock * static_cast<float>(k));
            add(lock / static_cast<float>(k));
        }
        if (input.windowPeriodicity >= kClearWindow && rawPeriod > 0.0f &&
            std::abs(rate / rawPeriod - lock) >= kSamePeriod * lock) {
            // The window's period comes from a few crossings; its correlation peak places it.
            const float refinedRaw = recent.refinedPeriod(rawPeriod, level);
            add(rate / (std::abs(refinedRaw - rawPeriod) <= kRefineReach * rawPeriod ? refinedRaw : rawPeriod));
        }
        // The best and the longest period that repeats as well may each hold several periods of a
        // tone whose own period is none of the above.
        float longest = bestFrequency;
        for (std::int32_t i = 0; i < count; ++i) {
            if (scores[static_cast<std::size_t>(i)] >= best - kChoiceMargin) {
                longest = std::min(longest, candidates[static_cast<std::size_t>(i)]);
            }
        }
        const float repeating = bestFrequency;
        for (std::int32_t k = 2; k <= kMaxPeriodMultiple; ++k) {
            add(repeating * static_cast<float>(k));
            add(longest * static_cast<float>(k));
        }
    }

    // While nothing repeats clearly, as at an onset, the margin cannot tell a period from its
    // relatives: the best is taken then.
    float shortest = bestFrequency;
    for (std::int32_t i = 0; i < count; ++i) {
        const float score = scores[static_cast<std::size_t>(i)];
        if (score >= best - kChoiceMargin && score >= kClearScore) {
            shortest = std::max(shortest, candidates[static_cast<std::size_t>(i)]);
        }
    }
    if (own >= 0 && scores[static_cast<std::size_t>(own)] >= best - kChoiceMargin) {
        shortest = candidates[static_cast<std::size_t>(own)];
    }
    if (shortest != lock && best > kMoveScore) {
        // A fraction or a multiple carries the lock's error; the nearest correlation peak places
        // it. A peak further than that error can reach is no period of the candidate's (a smooth
        // stretch correlates ever better at ever shorter lags), and the lock stays.
        const float refined = rate / recent.refinedPeriod(rate / shortest, level);
        if (std::abs(refined - shortest) <= kRefineReach * shortest) {
            return {refined, true};
        }
    }
    return {lock, false};
}

} // namespace qvl
