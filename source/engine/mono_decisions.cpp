// Monophonic note decisions, members of NoteEngine::Impl (note_engine_impl.h): block analysis
// every 128 decimated samples, the mid-block fast onset, and the per-pitch note states they drive.

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/note_engine_impl.h"

namespace qvl {

namespace {

constexpr float kStrongObservation = 0.86f;
constexpr float kWeakObservation = 0.75f;
constexpr float kObservedPeriodicity = 0.82f;
constexpr float kObservedConfidence = 0.75f;
constexpr float kLockLossPeriodicity = 0.9f;
constexpr std::int32_t kLockLossLimit = 4;
constexpr float kOnsetPeriodicity = 0.99f;
constexpr float kOnsetConfidence = 0.98f;
constexpr float kConfidenceKeep = 0.45f;
constexpr std::int32_t kMaxRunBlocks = 64;
constexpr std::int32_t kReleaseExtraBlocks = 5;
constexpr std::uint8_t kPluckedProfile = 1;
constexpr std::uint8_t kGeneralProfile = 0;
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
constexpr float kBlockEnergyScale = 1.0f / static_cast<float>(kBlockSamples);

float midiPitchOf(float frequency) { return 12.0f * std::log2(frequency / 440.0f) + 69.0f; }

std::int32_t blocksFor(float seconds, float decimatedRate) {
    return static_cast<std::int32_t>(std::ceil(seconds * decimatedRate / static_cast<float>(kBlockSamples)));
}

std::int32_t blocksForMs(std::int32_t ms, std::int32_t maxMs, float decimatedRate) {
    const auto clamped = static_cast<float>(std::clamp(ms, 0, maxMs));
    return static_cast<std::int32_t>(std::ceil(clamped * decimatedRate / 128000.0f));
}

std::int32_t minimumDurationBlocks(const EngineSettings& settings, float decimatedRate) {
    return settings.minimumDurationEnabled ? blocksForMs(settings.minimumDurationMs, 150, decimatedRate) : 0;
}

// The per-block constants of one analysis.
struct BlockRules {
    std::int32_t attackWindow; // L: attack window and re-attack countdown
    std::int32_t settle;       // K: blocks after an attack before a re-attack counts
    std::int32_t release;      // H: weak blocks that end a note
    std::int32_t required;     // strong blocks that start a note
    float pitchWeight;         // g: weight of a block's pitch in the note's exact pitch
    float extraHysteresis;     // h of the Stability setting
    float reattackRise;        // level rise over the previous block that counts as a re-attack
    bool minimumDuration;
    bool retrigger;
};

// The correlation of a stretch of length samples, 2 x sum of x d over the sum of x x + d d. A
// stretch far quieter than the level, such as the tail a filter leaves after a sound stops,
// repeats at every lag: its power is counted against a floor of 3 % of the level.
float normalisedCorrelation(float product, float power, std::int32_t length, float level) {
    constexpr float kQuietShare = 0.03f;
    const float quiet = kQuietShare * level;
    const float total = power + 2.0f * static_cast<float>(length) * quiet * quiet;
    return total > 1e-10f ? product / total : 0.0f;
}

// The ring's samples, newest first, for the many correlations of one choice of period.
struct RecentSignal {
    void take(const float* ring, std::int32_t ringIndex, std::int32_t ringFill, std::int32_t limit) noexcept {
        count = std::min({ringFill, kAnalysisRingSamples, limit});
        constexpr std::int32_t mask = kAnalysisRingSamples - 1;
        for (std::int32_t n = 0; n < count; ++n) {
            samples[static_cast<std::size_t>(n)] = ring[(ringIndex - 1 - n) & mask];
        }
    }

    // The correlation at period with the fractional lag placed by four-point interpolation.
    float fineCorrelation(float period, float level) const noexcept {
        if (!(period > 1.0f && period < static_cast<float>(kAnalysisRingSamples))) {
            return 0.0f;
        }
        const auto whole = static_cast<std::int32_t>(period);
        const float t = period - static_cast<float>(whole);
        const std::int32_t length = std::clamp(2 * whole, 128, 400);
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

    // A period taken as a multiple or a fraction of a short measured one carries its error, up
    // to half a semitone; the signal's own correlation peaks at the true period. Whole-sample
    // steps climb to the peak, and a parabola through it and its neighbours places it.
    float refinedPeriod(float period, float level) const noexcept {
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

    std::array<float, kAnalysisRingSamples> samples;
    std::int32_t count = 0;
};

} // namespace

float NoteEngine::Impl::periodicityAt(float frequency) const noexcept {
    const float period = decimatedRate / frequency;
    if (!(period > 0.0f && period < static_cast<float>(kAnalysisRingSamples))) {
        return 0.0f;
    }
    const auto whole = static_cast<std::int32_t>(period);
    const float fraction = period - static_cast<float>(whole);
    const std::int32_t length = std::clamp(2 * whole, 128, 400);
    if (ringFill < whole + 1 + length) {
        return 0.0f;
    }
    constexpr std::int32_t mask = kAnalysisRingSamples - 1;
    float product = 0.0f;
    float power = 0.0f;
    for (std::int32_t n = 0; n < length; ++n) {
        const float x = analysisRing[(ringIndex - 1 - n) & mask];
        const float delayed = (1.0f - fraction) * analysisRing[(ringIndex - 1 - n - whole) & mask] +
                              fraction * analysisRing[(ringIndex - 2 - n - whole) & mask];
        product += 2.0f * delayed * x;
        power += delayed * delayed + x * x;
    }
    return normalisedCorrelation(product, power, length, analysedLevel);
}

float NoteEngine::Impl::anchoredFrequency(float periodicity, float& confidence) noexcept {
    // One choice among the periods related to the lock. The candidates are the lock, its whole
    // fractions (a lock on several periods of a tone) and multiples (a lock on a harmonic), the
    // window's own period and the note the lock belongs to, and then the whole fractions of the
    // one that repeats best and of the longest that repeats as well (a lock on a harmonic of a
    // multiple). Each is scored by one measure on the signal the detector reads: the finer
    // correlation at the period and at twice it, the worse of the two. Among the periods that
    // score within a margin of the best, the note's own is kept, so a note is not carried off
    // to a relative of its period that repeats about as well; otherwise the shortest that
    // repeats clearly is taken, or the best while none does: a tone repeats at every multiple
    // of its period about as well as at the period, so no multiple wins over it, while a
    // fraction of the period repeats only every other time.
    const float lock = pitchDetector->frequency;
    if (!(periodicity > kObservedPeriodicity)) {
        // A window too irregular to be observed moves nothing; only the lock-loss check, which
        // needs a clearly periodic window, reads the confidence then.
        confidence = periodicityAt(lock);
        return lock;
    }
    RecentSignal recent;
    // The longest lag scored is twice the lowest candidate's period, a few samples more when
    // refined, over the longest stretch.
    const auto longestLag = static_cast<std::int32_t>(decimatedRate / (0.5f * kLowestObservedHz)) + kRefineSteps + 2;
    recent.take(analysisRing, ringIndex, ringFill, longestLag + 3 + 400);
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
        const float score = recent.fineCorrelation(decimatedRate / f, analysedLevel);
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
    // The note the lock belongs to: the sounding one, else one building up its strong blocks.
    std::int32_t anchor = detected.count != 0 ? detected.slots[0].pitch - kLowestNote : -1;
    for (std::int32_t k = 0; anchor < 0 && k < kNoteCount; ++k) {
        anchor = monoStates[k].strongBlocks > 0 ? k : -1;
    }
    // The note's own period: the lock when it lies on the note and repeats about perfectly or
    // better than the note's pitch, else the note's pitch.
    std::int32_t own = -1;
    if (anchor >= 0) {
        const bool lockOnNote = std::lround(midiPitchOf(lock)) == kLowestNote + anchor;
        if (lockOnNote && scores[0] >= 1.0f - kChoiceMargin) {
            own = 0;
        } else {
            add(440.0f * std::exp2((monoStates[anchor].exactPitch - 69.0f) / 12.0f));
            own = count - 1; // the lock itself when the pitch is the lock's period
            if (own > 0 && lockOnNote && scores[0] >= scores[static_cast<std::size_t>(own)]) {
                own = 0;
            }
        }
    }
    // No score exceeds 1, so the note's own period that scores within the margin of 1 is kept
    // whatever the other candidates score.
    const bool anchorHolds = own >= 0 && scores[static_cast<std::size_t>(own)] >= 1.0f - kChoiceMargin;
    const float rawPeriod = pitchDetector->period();
    if (!anchorHolds) {
        for (std::int32_t k = 2; k <= kMaxPeriodMultiple; ++k) {
            add(lock * static_cast<float>(k));
            add(lock / static_cast<float>(k));
        }
        if (periodicity >= kLockLossPeriodicity && rawPeriod > 0.0f &&
            std::abs(decimatedRate / rawPeriod - lock) >= kSamePeriod * lock) {
            // The window's period comes from a few crossings; its correlation peak places it.
            const float refinedRaw = recent.refinedPeriod(rawPeriod, analysedLevel);
            add(decimatedRate /
                (std::abs(refinedRaw - rawPeriod) <= kRefineReach * rawPeriod ? refinedRaw : rawPeriod));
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
    float frequency = lock;
    if (shortest != lock && best > kMoveScore) {
        // A fraction or a multiple carries the lock's error; the nearest correlation peak places
        // it. A peak further than that error can reach is no period of the candidate's (a smooth
        // stretch correlates ever better at ever shorter lags), and the lock stays.
        const float refined = decimatedRate / recent.refinedPeriod(decimatedRate / shortest, analysedLevel);
        if (std::abs(refined - shortest) <= kRefineReach * shortest) {
            frequency = refined;
            pitchDetector->lockOn(frequency);
        }
    }
    confidence = periodicityAt(frequency);
    return frequency;
}

NoteSlot NoteEngine::Impl::makeNoteSlot(std::int32_t k, float threshold) const noexcept {
    const MonoNoteState& state = monoStates[k];
    NoteSlot slot{};
    slot.noteId = state.noteId;
    slot.pitch = static_cast<std::int16_t>(kLowestNote + k);
    slot.exactPitch = state.exactPitch;
    slot.confidence = state.confidence;
    slot.velocity = velocityFromLevel(envelope, threshold);
    slot.retrigger = state.retriggered ? 1 : 0;
    slot.reattack = state.reattack ? 1 : 0;
    slot.channel = 0;
    return slot;
}

void NoteEngine::Impl::clearMonoDecisions() noexcept {
    std::fill(std::begin(monoStates), std::end(monoStates), MonoNoteState{});
    smoother.active = false;
    lockLossBlocks = 0;
    attackWindowBlocks = 0;
    fastOnsetNote = -1;
    fastOnsetArmed = true;
    detected.count = 0;
}

std::int32_t NoteEngine::Impl::takeMonoNoteId() noexcept {
    const std::int32_t id = nextMonoNoteId;
    nextMonoNoteId = nextMonoNoteId >= kLastMonoNoteId ? 1 : nextMonoNoteId + 1;
    return id;
}

void NoteEngine::Impl::startMonoNote(std::int32_t k, std::uint64_t stamp, float level, bool keepLevels) noexcept {
    MonoNoteState& s = monoStates[k];
    s.reattack = s.active || s.ended;
    s.startLatency = stamp - s.runStart;
    s.releasing = false;
    s.active = true;
    s.noteId = takeMonoNoteId();
    if (!keepLevels) {
        s.peakLevel = std::max(level, s.peakLevel);
        s.lastLevel = s.dipLevel = level;
        s.blocksSinceAttack = s.reattackCountdown = 0;
        s.dipSeen = false;
    }
    s.retriggered = false;
    fastOnsetArmed = false;
}

bool NoteEngine::Impl::checkFastOnset(const EngineSettings& settings) noexcept {
    const std::int32_t previous = fastOnsetNote;
    fastOnsetNote = -1;
    const float threshold = clampedThreshold(settings.inputThreshold);
    if (!fastOnsetArmed || detected.count != 0 || settings.inputProfile != kGeneralProfile ||
        minimumDurationBlocks(settings, decimatedRate) > 2 || !(envelope > threshold)) {
        return false;
    }
    const float frequency = pitchDetector->frequency;
    if (!(frequency > 0.0f) || !(pitchDetector->periodicity() >= kOnsetPeriodicity) ||
        !(periodicityAt(frequency) >= kOnsetConfidence)) {
        return false;
    }
    const auto note = static_cast<std::int32_t>(std::lround(midiPitchOf(frequency)));
    if (note < kLowestNote || note > kHighestNote) {
        return false;
    }
    fastOnsetNote = note;
    const std::int32_t k = note - kLowestNote;
    if (previous != note || monoStates[k].strongBlocks != 1 || monoStates[k].active) {
        return false;
    }
    monoStates[k].runStart = blockClock - 1;
    startMonoNote(k, blockClock + 1, levelObservations[k], false);
    monoStates[k].blocksSinceAttack = -1;
    detected.slots[0] = makeNoteSlot(k, threshold);
    detected.count = 1;
    detected.level = envelope;
    return true;
}

void NoteEngine::Impl::analyseBlock(const EngineSettings& settings) noexcept {
    blockClock += 2;
    std::fill(std::begin(periodicityObservations), std::end(periodicityObservations), 0.0f);
    std::fill(std::begin(levelObservations), std::end(levelObservations), 0.0f);

    // Level and the plucked attack window.
    const bool plucked = settings.inputProfile == kPluckedProfile;
    const std::int32_t attackWindow = blocksFor(0.06f, decimatedRate);
    const float rms = std::sqrt(energy * kBlockEnergyScale);
    energy = 0.0f;
    if (attackWindowBlocks > 0) {
        --attackWindowBlocks;
    }
    if (plucked && rms > 0.01f && rms > 1.5f * previousBlockLevel) {
        attackWindowBlocks = attackWindow;
    }
    previousBlockLevel = rms;

    const float threshold = clampedThreshold(settings.inputThreshold);
    if (threshold >= envelope && detected.count == 0) {
        fastOnsetArmed = true;
    }

    // At most one pitch is observed per block.
    bool strongOnset = false;
    lockLossBlocks = [&] {
        if (!(envelope > threshold) || !(pitchDetector->frequency > 0.0f)) {
            return 0;
        }
        const float periodicity = pitchDetector->periodicity();
        float confidence = 0.0f;
        const float frequency = anchoredFrequency(periodicity, confidence);
        strongOnset = periodicity >= kOnsetPeriodicity && confidence >= kOnsetConfidence;
        if (periodicity > kObservedPeriodicity && confidence > kObservedConfidence) {
            if (detected.count == 0) {
                smoother.active = false;
            }
            const std::int32_t note = smoother.update(midiPitchOf(frequency), settings.stability,
                                                      static_cast<float>(kBlockSamples) / decimatedRate);
            if (note >= kLowestNote && note <= kHighestNote) {
                const std::int32_t k = note - kLowestNote;
                periodicityObservations[k] = periodicity;
                pitchObservations[k] = smoother.pitch;
                levelObservations[k] = rms;
            }
            return 0;
        }
        const float rawPeriod = pitchDetector->period();
        const bool heldFrequencyLost = periodicity >= kLockLossPeriodicity && confidence <= kObservedConfidence &&
                                       rawPeriod > 0.0f &&
                                       periodicityAt(decimatedRate / rawPeriod) > kObservedConfidence;
        if (!heldFrequencyLost) {
            return 0;
        }
        if (lockLossBlocks + 1 < kLockLossLimit) {
            return lockLossBlocks + 1;
        }
        pitchDetector->frequency = 0.0f; // it locks afresh on its next periodic window
        smoother.active = false;
        return 0;
    }();

    const StabilityParameters stability = stabilityParameters(settings.stability);
    const std::int32_t minStart = plucked && attackWindowBlocks > 0 && strongOnset ? 1 : 2;
    const BlockRules rules{
        attackWindow,
        blocksFor(plucked ? 0.08f : 0.1f, decimatedRate),
        blocksForMs(settings.holdMs, 250, decimatedRate) + kReleaseExtraBlocks,
        std::max(minStart, minimumDurationBlocks(settings, decimatedRate)),
        stability.timeConstantSeconds != 0.0f ? 1.0f : 0.45f,
        stability.extraHysteresis,
        plucked ? 1.12f : 1.18f,
        settings.minimumDurationEnabled,
        settings.retrigger,
    };
    const auto release = static_cast<std::uint64_t>(rules.release);

    for (std::int32_t k = 0; k < kNoteCount; ++k) {
        MonoNoteState& s = monoStates[k];
        const float o = periodicityObservations[k];
        s.ended = s.reattack = s.retriggered = false;
        s.confidence = kConfidenceKeep * s.confidence + (1.0f - kConfidenceKeep) * o;

        if (o >= kWeakObservation) {
            s.weakBlocks = 0;
            if (s.strongBlocks == 0 && !s.active) {
                s.exactPitch = pitchObservations[k];
            } else {
                s.exactPitch += (pitchObservations[k] - s.exactPitch) * rules.pitchWeight;
            }
        } else {
            s.weakBlocks = std::min(s.weakBlocks + 1, kMaxRunBlocks);
        }

        if (o >= kStrongObservation) {
            s.strongBlocks = std::min(s.strongBlocks + 1, kMaxRunBlocks);
            if (s.strongBlocks == 1) {
                s.runStart = blockClock;
                if (!s.active) {
                    s.lastLevel = s.peakLevel = rms;
                    s.blocksSinceAttack = s.reattackCountdown = 0;
                    s.dipSeen = false;
                }
            }
        } else {
            s.strongBlocks = 0;
        }

        if ((!s.active || s.releasing) && s.strongBlocks > 0) {
            s.peakLevel = s.strongBlocks == 1 ? rms : std::max(rms, s.peakLevel);
        }
        if (!rules.retrigger) {
            s.lastLevel = s.peakLevel = rms;
            s.reattackCountdown = 0;
            s.dipSeen = false;
        }

        // Release.
        if (s.active && !s.releasing && s.weakBlocks >= rules.release) {
            s.releasing = true;
            s.releaseOnReattack = false;
            s.releaseStamp = blockClock - static_cast<std::uint64_t>(2 * s.weakBlocks - 2); // first weak block
        }
        if (s.releasing) {
            bool ends = false;
            if (!s.releaseOnReattack) {
                if (o >= kWeakObservation && blockClock - s.releaseStamp < 2 * release) {
                    s.releasing = false; // the note carries on
                } else {
                    ends = blockClock >= s.releaseStamp + std::max(2 * release - 2, s.startLatency);
                }
            } else {
                ends = blockClock >= s.releaseStamp + s.startLatency;
            }
            if (ends) {
                s.releasing = false;
                s.active = false;
                s.ended = true;
            }
        }

        // Re-attack on the same pitch: a dip in level followed by a rise.
        if (rules.retrigger && ((s.active && !s.releasing) || (rules.minimumDuration && s.strongBlocks > 0))) {
            s.blocksSinceAttack = std::min(s.blocksSinceAttack + 1, rules.settle);
            if (s.reattackCountdown > 0) {
                --s.reattackCountdown;
            }
            if (rms > 0.0f) {
                s.peakLevel = std::max(rms, s.peakLevel);
                if (!s.dipSeen && 0.75f * s.peakLevel > rms) {
                    s.dipLevel = rms;
                    s.dipSeen = true;
                }
                if (s.dipSeen) {
                    s.dipLevel = std::min(rms, s.dipLevel);
                    if (s.blocksSinceAttack >= rules.settle && rms > 1.5f * s.dipLevel &&
                        rms > rules.reattackRise * s.lastLevel) {
                        s.peakLevel = rms;
                        s.reattackCountdown = rules.attackWindow;
                        s.dipSeen = false;
                    }
                }
                s.lastLevel = rms;
            }
            if (s.reattackCountdown > 0 && o >= kStrongObservation) {
                if (rules.minimumDuration) {
                    if (s.active && !s.releasing) {
                        s.releasing = true;
                        s.releaseOnReattack = true;
                        s.releaseStamp = blockClock;
                    }
                    s.strongBlocks = 1; // the note builds up its strong blocks again
                    s.runStart = blockClock;
                } else {
                    s.retriggered = true;
                    s.noteId = takeMonoNoteId();
                    s.startLatency = 0;
                }
                s.lastLevel = s.dipLevel = s.peakLevel = rms;
                s.blocksSinceAttack = 0;
                s.reattackCountdown = 0;
                s.dipSeen = false;
            }
        }
    }

    // Note starts; a start ends the weakest other sounding pitch unless that one holds out.
    for (std::int32_t k = 0; k < kNoteCount; ++k) {
        const MonoNoteState& s = monoStates[k];
        if ((s.active && !s.releasing) || s.strongBlocks < rules.required) {
            continue;
        }
        std::int32_t weakest = -1;
        for (std::int32_t j = 0; j < kNoteCount; ++j) {
            if (j != k && monoStates[j].active &&
                (weakest < 0 || monoStates[j].confidence < monoStates[weakest].confidence)) {
                weakest = j;
            }
        }
        if (weakest >= 0) {
            if ((rules.extraHysteresis + 1.0f) * periodicityObservations[weakest] >= periodicityObservations[k]) {
                continue;
            }
            MonoNoteState& replaced = monoStates[weakest];
            replaced.active = false;
            replaced.strongBlocks = 0;
            replaced.releasing = false;
        }
        startMonoNote(k, blockClock, levelObservations[k], rules.minimumDuration);
    }

    detected.level = envelope;
    detected.count = 0;
    for (std::int32_t k = 0; k < kNoteCount && detected.count < kMaxNotes; ++k) {
        if (monoStates[k].active) {
            detected.append(makeNoteSlot(k, threshold));
        }
    }
}

} // namespace qvl
