#include "engine/risen_pitch.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qvl {

namespace {

constexpr float kSteadyScore = 0.98f; // a note repeating this well rings on its own
constexpr float kBrokenScore = 0.95f; // and one repeating no better than this has company
constexpr float kClearScore = 0.9f;   // what is left repeats this well at the new note's period
constexpr float kMargin = 0.02f;      // a shorter period repeating this close to the best repeats as well
constexpr std::int32_t kMaxFraction = 8;
constexpr float kLobeEnd = 0.5f; // the correlation falls below this past the lobe around no lag
constexpr float kRise = 4.0f;    // what is left is this many times louder than before the onset
constexpr std::int32_t kRiseStretch = 128;
constexpr float kHarmonicTop = 0.4f;      // of the rate: harmonics are measured up to the decimation filter's corner
constexpr float kLeastInterval = 0.7f;    // semitones between the ringing note and a new one
constexpr std::int32_t kMaxSearches = 6;  // choices the new note has to fill the stretches it is scored on
constexpr std::int32_t kMaxFollowed = 40; // about half a second of blocks
// What is left is weak beside the ringing note and an onset's noise repeats in it by chance: the
// new note is told only once it repeated in this many choices in a row.
constexpr std::int32_t kConfirming = 2;

// The energy of the newest stretch and of the oldest one of a signal.
struct Ends {
    float now = 0.0f;
    float before = 0.0f;
};

Ends endsOf(const RecentSignal& signal, std::int32_t oldest) {
    Ends ends;
    for (std::int32_t n = 0; n < kRiseStretch; ++n) {
        const auto newer = static_cast<std::size_t>(n);
        const auto older = static_cast<std::size_t>(oldest - n);
        ends.now += signal.samples[newer] * signal.samples[newer];
        ends.before += signal.samples[older] * signal.samples[older];
    }
    return ends;
}

// What is left once a note's period is taken out rose where it is far louder now than in the
// oldest stretch, which holds only the ringing note.
bool rose(const RecentSignal& left) {
    if (left.count < 2 * kRiseStretch) {
        return false;
    }
    const Ends ends = endsOf(left, left.count - 1);
    return ends.now > kRise * ends.before;
}

// A new note's own harmonics rose in what is left, from before its onset, at the oldest stretch,
// to now; an older note's tail, which a note that stops leaves, or the ringing note's own change
// of level, leaves them about as they were.
bool harmonicsRose(const RecentSignal& left, float period) {
    const std::int32_t harmonics = std::clamp(static_cast<std::int32_t>(kHarmonicTop * period), 1, kMaxHarmonics);
    std::array<float, kMaxHarmonics> now{};
    std::array<float, kMaxHarmonics> before{};
    std::int32_t length = 0;
    if (!left.harmonicEnergies(period, harmonics, 0, now.data(), length)) {
        return false;
    }
    const std::int32_t oldest = left.count - length;
    if (oldest < length || !left.harmonicEnergies(period, harmonics, oldest, before.data(), length)) {
        return false;
    }
    float nowTotal = 0.0f;
    float beforeTotal = 0.0f;
    for (std::size_t h = 0; h < static_cast<std::size_t>(harmonics); ++h) {
        nowTotal += now[h];
        beforeTotal += before[h];
    }
    return nowTotal > kRise * beforeTotal;
}

} // namespace

// The best whole lag of what is left, then the shortest of its fractions that repeats about as
// well: a tone repeats at every multiple of its period.
float RisenPitch::shortestRepeating(float rate, float level) const noexcept {
    const auto shortest = static_cast<std::int32_t>(rate / kHighestObservedHz);
    const auto longest = static_cast<std::int32_t>(std::ceil(rate / kLowestObservedHz));
    const float* x = cancelled.samples.data();
    float best = 0.0f;
    std::int32_t bestLag = 0;
    // A smooth stretch correlates ever better at ever shorter lags: a period is looked for only
    // past the lobe around no lag at all.
    bool pastLobe = false;
    for (std::int32_t lag = std::max(shortest, 2); lag <= longest; ++lag) {
        const std::int32_t length = std::clamp(2 * lag, 128, kLongestStretch);
        if (cancelled.count < lag + length) {
            break;
        }
        float product = 0.0f;
        float power = 0.0f;
        for (std::int32_t n = 0; n < length; ++n) {
            product += x[n] * x[n + lag];
            power += x[n] * x[n] + x[n + lag] * x[n + lag];
        }
        const float score = normalisedCorrelation(2.0f * product, power, length, level);
        pastLobe = pastLobe || score < kLobeEnd;
        if (pastLobe && score > best) {
            best = score;
            bestLag = lag;
        }
    }
    if (bestLag == 0) {
        return 0.0f;
    }
    auto period = static_cast<float>(bestLag);
    for (std::int32_t k = kMaxFraction; k >= 2; --k) {
        const float fraction = static_cast<float>(bestLag) / static_cast<float>(k);
        if (fraction >= static_cast<float>(shortest) && cancelled.fineCorrelation(fraction, level) >= best - kMargin) {
            period = fraction;
            break;
        }
    }
    return cancelled.refinedNear(period, level);
}

RisenPitch::Found RisenPitch::follow(const RecentSignal& recent, float rate, float level,
                                     const Before& before) noexcept {
    if (ringingPeriod == 0.0f) {
        // A note that rang on its own and now repeats clearly worse has been joined by another.
        if (!(before.frequency > 0.0f && before.score >= kSteadyScore && before.now < kBrokenScore)) {
            return {};
        }
        ringingPeriod = rate / before.frequency;
        risenPeriod = 0.0f;
        searches = followed = 0;
    }
    cancelled.cancel(recent, ringingPeriod);
    if (risenPeriod == 0.0f) {
        if (++searches > kMaxSearches) {
            forget();
            return {};
        }
        risenPeriod = rose(cancelled) ? shortestRepeating(rate, level) : 0.0f;
        risenPeriod = risenPeriod > 0.0f && harmonicsRose(cancelled, risenPeriod) ? risenPeriod : 0.0f;
    } else if (++followed > kMaxFollowed) {
        forget();
        return {};
    } else {
        risenPeriod = cancelled.refinedNear(risenPeriod, level);
    }
    const float score = risenPeriod > 0.0f ? std::min(cancelled.fineCorrelation(risenPeriod, level),
                                                      cancelled.fineCorrelation(2.0f * risenPeriod, level))
                                           : 0.0f;
    const bool inRange = risenPeriod >= rate / kHighestObservedHz && risenPeriod <= rate / kLowestObservedHz;
    const bool apart = std::abs(12.0f * std::log2(ringingPeriod / risenPeriod)) >= kLeastInterval;
    if (!(score >= kClearScore) || !inRange || !apart) {
        // While searching, the new note may show up in a later stretch; once found, it is gone.
        if (followed > 0 || searches >= kMaxSearches) {
            forget();
        } else {
            risenPeriod = 0.0f;
        }
        return {};
    }
    return followed >= kConfirming ? Found{rate / risenPeriod, score} : Found{};
}

} // namespace qvl
