#include "engine/period_choice.h"

#include <algorithm>
#include <cmath>

namespace qvl {

namespace {

constexpr std::int32_t kMaxPeriodMultiple = 16; // the longest lag searched holds 16 of the shortest
// The lock, the window's period and the note's, the lock's fractions and multiples and the
// fractions of two more.
constexpr std::int32_t kMaxCandidates = 3 + 4 * (kMaxPeriodMultiple - 1);
constexpr float kChoiceMargin = 0.05f;   // a score this close to the best repeats as well
constexpr float kSamePeriod = 0.002f;    // candidates closer than this are one period
constexpr float kRefineReach = 0.03f;    // half a semitone
constexpr float kClearScore = 0.9f;      // a period repeating this well repeats clearly
constexpr float kMoveScore = 0.4f;       // the lock moves only to a period that repeats at least this well
constexpr float kClearWindow = 0.9f;     // a window this periodic proposes its own period
constexpr float kHarmonicTop = 0.4f;     // of the rate: harmonics are measured up to the decimation filter's corner
constexpr std::int32_t kMaxRelative = 8; // a shorter relative holds up to this many periods of a candidate
constexpr std::int32_t kWalkSteps = 3;
// Energy of a period's own, at harmonics that a relative lacks, counts from these shares of what
// its harmonics hold: for a period that is not the sounding note's, for the sounding note's, for
// what rose at an onset and for a longer relative that would take the lock over.
constexpr float kOwnShare = 0.04f;
constexpr float kNoteOwnShare = 0.01f;
constexpr float kRisingOwnShare = 0.01f;
constexpr float kLongerShare = 0.3f;
constexpr float kMostOwnShare = 0.5f; // energy of its own that always counts
// Own energy counts from this many times what the period itself leaves unexplained; a longer
// relative needs twice as much to take a lock over.
constexpr float kOwnFactor = 1.0f;
constexpr float kLongerFactor = 2.0f;
constexpr float kLowestShare = 0.01f; // a pitch's three lowest harmonics hold at least this share
// A fundamental holding less than this share holds only what a filter or a room leaves: the
// common period of a note and another's ringing harmonic.
constexpr float kTraceShare = 0.002f;
// A period repeating this well leaves too little unexplained for a longer relative to hold
// energy of its own beside it.
constexpr float kExplainingScore = 0.98f;
constexpr float kRepeatMargin = 0.05f;        // a shorter relative repeating this close to a period repeats as well
constexpr float kOnsetShare = 0.3f;           // energy rising by this share of what sounds is an onset
constexpr float kQuietHarmonics = 0.2f;       // harmonics this far below the mean level are the tail of a sound
constexpr float kHighestRelativeHz = 2000.0f; // a relative above every note is found, and no note observed
constexpr float kNearMultiple = 0.12f;        // two semitones

std::int32_t noteOf(float frequency) {
    return static_cast<std::int32_t>(std::lround(12.0f * std::log2(frequency / 440.0f) + 69.0f));
}

} // namespace

// The energies at the first harmonics of one frequency, now and in the stretch before, and the
// share of them that a relative or the lowest harmonics hold.
struct HarmonicShares {
    /** withRise: measures the stretch before too, to judge what rose at an onset. */
    bool measure(const PeriodChoice::RecentSignal& recent, float rate, float level, float f, bool withRise) noexcept;
    // The share of the judged energy at harmonics that are multiples neither of k nor of j.
    float ownBeside(std::int32_t k, std::int32_t j) const noexcept {
        float sum = 0.0f;
        for (std::int32_t h = 1; h <= count; ++h) {
            sum += h % k != 0 && h % j != 0 ? judged[static_cast<std::size_t>(h - 1)] : 0.0f;
        }
        return sum / judgedTotal;
    }
    // The share of the energy at harmonics that are no multiples of k.
    float own(std::int32_t k) const noexcept { return ownBeside(k, k); }
    // The least share left beside another relative j = 2 .. 5 times shorter, no relative of k's.
    float ownBesideAnother(std::int32_t k) const noexcept {
        float least = own(k);
        for (std::int32_t j = 2; j <= 5; ++j) {
            least = j % k == 0 || k % j == 0 ? least : std::min(least, ownBeside(k, j));
        }
        return least;
    }
    // The share a period k times a shorter one's holds of its own. What rose at an onset beside
    // the sounding note, all at the multiples of another relative, is a new note: the period is
    // the common one of the two.
    float ownOfLonger(std::int32_t k, bool shorterIsNote) const noexcept {
        return rising && shorterIsNote ? ownBesideAnother(k) : own(k);
    }
    // The share of the energy now at harmonics that are multiples neither of k nor of j.
    float ownNowBeside(std::int32_t k, std::int32_t j) const noexcept {
        float sum = 0.0f;
        for (std::int32_t h = 1; h <= count; ++h) {
            sum += h % k != 0 && h % j != 0 ? now[static_cast<std::size_t>(h - 1)] : 0.0f;
        }
        return sum / nowTotal;
    }
    // The share of the energy now, not only what rose, at harmonics that are no multiples of k.
    float ownNow(std::int32_t k) const noexcept { return ownNowBeside(k, k); }
    // The share of the energy now at the fundamental.
    float fundamental() const noexcept { return now[0] / nowTotal; }
    // The share of the energy now at the three lowest harmonics.
    float lowest() const noexcept { return (now[0] + now[1] + now[2]) / nowTotal; }
    // The least share of the energy now that two shorter relatives, j and k times shorter,
    // leave unexplained, over the pairs up to five: what two notes would not explain. The octave
    // pairs only with the fifth harmonic: the octave and the twelfth are all that one tone whose
    // odd harmonics sound only at the third (as a double reed's) holds, while a tone with no odd
    // harmonic but the fifth is rather a note's octave beside another note's harmonic.
    float pairless() const noexcept { return pairlessBeside(0); }
    // The same, with the pair of the octave and the twelfth too for a pitch that is the common
    // period of a sounding note 2 or 3 times shorter and one a fifth from it.
    float pairlessBeside(std::int32_t noteRelative) const noexcept {
        float least = noteRelative == 2 || noteRelative == 3 ? ownNowBeside(2, 3) : 1.0f;
        constexpr std::int32_t kPairs[][2] = {{2, 5}, {3, 4}, {3, 5}, {4, 5}};
        for (const auto& pair : kPairs) {
            if (pair[1] > count) {
                continue;
            }
            least = std::min(least, ownNowBeside(pair[0], pair[1]));
        }
        return least;
    }

    std::array<float, kMaxHarmonics> now{};
    std::array<float, kMaxHarmonics> before{}; // in the stretch before, where there is one
    std::array<float, kMaxHarmonics> judged{}; // now, or at an onset what rose
    float nowTotal = 0.0f;
    float judgedTotal = 0.0f;
    float frequency = 0.0f;
    std::int32_t count = 0;
    bool valid = false;
    bool rising = false; // judged is what rose

    // What is left once a note of period is taken out holds each harmonic of the frequency times
    // 2 |sin(pi h period f / rate)|: undone, the harmonics are the new note's own. Those it took
    // almost wholly out tell nothing, and without the fundamental no shorter relative is told.
    void undoTakenOut(float period, float rate) noexcept {
        constexpr float kPi = 3.14159265f;
        constexpr float kLeastGain = 0.1f; // of the power
        nowTotal = 0.0f;
        for (std::int32_t h = 0; h < count; ++h) {
            const float gain = 2.0f * std::sin(kPi * static_cast<float>(h + 1) * period * frequency / rate);
            const auto i = static_cast<std::size_t>(h);
            valid = valid && (h > 0 || gain * gain >= kLeastGain);
            known[i] = gain * gain >= kLeastGain;
            now[i] = known[i] ? now[i] / (gain * gain) : 0.0f;
            nowTotal += now[i];
        }
        valid = valid && nowTotal > 0.0f;
    }
    // The two lowest harmonics that a relative k times shorter lacks, which tell most of what
    // is its own, were not taken out.
    bool knowsLowestLacking(std::int32_t k) const noexcept {
        std::int32_t told = 0;
        for (std::int32_t h = 1; h <= count && told < 2; ++h) {
            if (h % k != 0) {
                if (!known[static_cast<std::size_t>(h - 1)]) {
                    return false;
                }
                ++told;
            }
        }
        return true;
    }
    std::array<bool, kMaxHarmonics> known{}; // as undoTakenOut left them
};

bool HarmonicShares::measure(const PeriodChoice::RecentSignal& recent, float rate, float level, float f,
                             bool withRise) noexcept {
    frequency = f;
    count = std::min(kMaxHarmonics, static_cast<std::int32_t>(kHarmonicTop * rate / f));
    const float period = rate / f;
    std::int32_t length = 0;
    valid = count >= 2 && recent.harmonicEnergies(period, count, 0, now.data(), length);
    if (!valid) {
        return false;
    }
    nowTotal = 0.0f;
    for (std::int32_t h = 0; h < count; ++h) {
        nowTotal += now[static_cast<std::size_t>(h)];
    }
    // Harmonics far below the level, as in the tail of a sound that stopped, tell nothing.
    const float floor = kQuietHarmonics * level * static_cast<float>(length);
    valid = nowTotal > floor * floor;
    judged = now;
    judgedTotal = nowTotal;
    rising = false;
    before = now;
    if (valid && withRise && recent.harmonicEnergies(period, count, length, before.data(), length)) {
        float rise = 0.0f;
        std::array<float, kMaxHarmonics> rose{};
        for (std::size_t h = 0; h < static_cast<std::size_t>(count); ++h) {
            rose[h] = std::max(0.0f, now[h] - before[h]);
            rise += rose[h];
        }
        if (rise >= kOnsetShare * nowTotal) {
            judged = rose;
            judgedTotal = rise;
            rising = true;
        }
    }
    return valid;
}

// A period holds energy of its own, at harmonics its relative k times shorter lacks, when that
// energy stands above both a floor and what the period itself leaves unexplained.
namespace {

bool holdsOwn(float own, float unexplained, float floor, float factor) {
    return own >= std::clamp(factor * unexplained, floor, kMostOwnShare);
}

} // namespace

// At a slur a brass note's fundamental builds up after its second harmonic: the lock finds the
// octave above first, which repeats less than clearly while its octave below repeats clearly
// better, with energy of its own at the odd harmonics since the stretch before. Such a new pitch
// beside the sounding note is no pitch yet. The sounding note's own period near a multiple of
// the octave below repeats there too, and a period that repeats clearly is one.
template <typename Score>
bool PeriodChoice::octaveBelowBuilds(const PeriodChoiceInput& input, float chosen,
                                     const Score& scoreAt) const noexcept {
    const float half = 0.5f * chosen;
    if (!input.noteSounding || noteOf(chosen) == input.note || !(scoreAt(chosen) < kClearScore) ||
        !(scoreAt(half) > scoreAt(chosen) + kChoiceMargin)) {
        return false;
    }
    const float ratio = 440.0f * std::exp2((input.notePitch - 69.0f) / 12.0f) / half;
    if (ratio > 0.5f && std::abs(ratio - std::round(ratio)) <= kNearMultiple * ratio) {
        return false;
    }
    HarmonicShares halfShares;
    return halfShares.measure(recent, input.rate, input.level, half, true) && halfShares.own(2) >= kOwnShare;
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
    // refined, over the longest stretch; the harmonics are measured over two stretches of at most
    // that length. A new note over a ringing one is judged against the oldest stretch the ring
    // holds, from before its onset.
    recent.take(input.ring, input.ringIndex, input.ringFill, kAnalysisRingSamples);
    // Every period measured once: a candidate's twice is often another candidate.
    std::array<float, 2 * kMaxCandidates> measuredAt; // written before read
    std::array<float, 2 * kMaxCandidates> measured;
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
    // A new note that started over a ringing one is no relative of the lock's: it is found with
    // the ringing note's period taken out, and observed while the ring as a whole repeats worse
    // at it than what is left does.
    const RisenPitch::Found found =
        risen.follow(recent, rate, level, {previous, previousScore, previous > 0.0f ? scoreAt(previous) : 0.0f});
    if (found.frequency > 0.0f) {
        // Its harmonics settle between its period and a shorter relative, as for the lock's.
        float frequency = found.frequency;
        HarmonicShares left;
        if (left.measure(risen.left(), rate, level, frequency, false) &&
            (left.undoTakenOut(risen.takenOutPeriod(), rate), left.valid)) {
            for (std::int32_t k = std::min(kMaxRelative, left.count); k >= 2; --k) {
                const float relative = frequency * static_cast<float>(k);
                if (relative <= kHighestObservedHz && left.knowsLowestLacking(k) &&
                    !holdsOwn(left.ownNow(k), 1.0f - found.score, kOwnShare, kOwnFactor) &&
                    risen.left().fineCorrelation(rate / relative, level) >= found.score - kRepeatMargin) {
                    frequency = relative;
                    risen.settle(rate / relative);
                    break;
                }
            }
        }
        if (!(scoreAt(frequency) >= found.score - kRepeatMargin) && !(scoreAt(lock) >= found.score)) {
            previous = frequency;
            previousScore = scoreAt(frequency);
            return {frequency, std::abs(frequency - lock) >= kSamePeriod * lock, true, found.score};
        }
        risen.forget();
    }
    std::array<float, kMaxCandidates> candidates;
    std::array<float, kMaxCandidates> scores;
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
    // A lock that repeats about perfectly is where the choice starts; no longer period can
    // repeat better by more than the margin.
    float start = lock;
    if (scores[0] >= 1.0f - kChoiceMargin) {
        // A lock on the second or third harmonic of a tone with weak odd harmonics repeats about
        // perfectly too, but it leaves what those hold unexplained.
        if (scores[0] < kExplainingScore) {
            add(0.5f * lock);
            add(lock / 3.0f);
        }
        for (std::int32_t i = 1; i < count; ++i) {
            if (scores[static_cast<std::size_t>(i)] > scores[0]) {
                start = scores[static_cast<std::size_t>(i)] >= best ? candidates[static_cast<std::size_t>(i)] : start;
            }
        }
    } else if (input.note >= 0 && (add(440.0f * std::exp2((input.notePitch - 69.0f) / 12.0f)), count > 1) &&
               scores[static_cast<std::size_t>(count - 1)] >= 1.0f - kChoiceMargin) {
        // The sounding note's pitch that repeats about perfectly starts the choice likewise; the
        // harmonics below still move it to a shorter relative that explains the sound as well.
        start = candidates[static_cast<std::size_t>(count - 1)];
    } else {
        const float rawPeriod = input.windowPeriod;
        for (std::int32_t k = 2; k <= kMaxPeriodMultiple; ++k) {
            add(lock * static_cast<float>(k));
            add(lock / static_cast<float>(k));
        }
        if (input.windowPeriodicity >= kClearWindow && rawPeriod > 0.0f &&
            std::abs(rate / rawPeriod - lock) >= kSamePeriod * lock) {
            // The window's period comes from a few crossings; its correlation peak places it.
            add(rate / recent.refinedNear(rawPeriod, level));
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
        // While nothing repeats clearly, as at an onset, the margin cannot tell a period from its
        // relatives: the best is taken then.
        start = bestFrequency;
        for (std::int32_t i = 0; i < count; ++i) {
            const float score = scores[static_cast<std::size_t>(i)];
            if (score >= best - kChoiceMargin && score >= kClearScore) {
                start = std::max(start, candidates[static_cast<std::size_t>(i)]);
            }
        }
    }
    float chosen = lock;
    if (start != lock && best > kMoveScore) {
        // A fraction or a multiple carries the lock's error; the nearest correlation peak places
        // it. A peak further than that error can reach is no period of the candidate's (a smooth
        // stretch correlates ever better at ever shorter lags), and the lock stays.
        const float refined = rate / recent.refinedPeriod(rate / start, level);
        if (std::abs(refined - start) <= kRefineReach * start) {
            chosen = refined;
        }
    }

    // The shortest period that explains the sound: a period whose harmonics that a shorter
    // relative lacks hold almost none of its energy is that relative's multiple, as the common
    // period of two notes is once one of them has faded, or a note's period taken twice. At an
    // onset the energy that rose is what the periods must explain, not the previous note's.
    HarmonicShares shares;
    // Only a period that is not the sounding note's is judged by what rose: the note's own
    // harmonics swell and fade with its vibrato.
    const auto notNote = [&](float f) { return noteOf(f) != input.note; };
    if (shares.measure(recent, rate, level, chosen, notNote(chosen))) {
        // A longer relative of the lock takes it over only with energy of its own, at its lowest
        // harmonics: the common period of the previous note and the lock's does not.
        const float ratio = std::round(lock / chosen);
        const bool onNote = noteOf(chosen) == input.note;
        const float unexplained = 1.0f - scoreAt(chosen);
        if (ratio >= 2.0f && std::abs(lock - ratio * chosen) <= kRefineReach * lock && scoreAt(lock) > kMoveScore &&
            (!onNote || scoreAt(lock) >= scoreAt(chosen) - kRepeatMargin) &&
            (!holdsOwn(shares.ownOfLonger(static_cast<std::int32_t>(ratio), noteOf(lock) == input.note), unexplained,
                       onNote ? kNoteOwnShare : kLongerShare, kLongerFactor) ||
             shares.lowest() < kLowestShare)) {
            shares.measure(recent, rate, level, lock, notNote(lock));
            chosen = lock;
        }
    }
    // A longer relative whose own harmonics hold energy takes over: a lock on the second or third
    // harmonic. At an onset only what rose counts, so a ringing previous note gives its common
    // period with the new one nothing of its own.
    bool tookLonger = false;
    const bool explainsAll = scoreAt(chosen) >= kExplainingScore;
    for (std::int32_t k = 2; k <= 3 && !explainsAll && shares.valid && shares.frequency == chosen && !tookLonger; ++k) {
        const float longer = chosen / static_cast<float>(k);
        if (longer < kLowestObservedHz || !(scoreAt(longer) > kMoveScore) ||
            !(scoreAt(longer) >= scoreAt(chosen) - kRepeatMargin)) {
            continue;
        }
        // The sounding note's own period is judged by what sounds, not by what rose: a swell of
        // the note raises its even harmonics alone, and would leave its odd ones nothing.
        const bool soundingNote = input.noteSounding && noteOf(longer) == input.note;
        HarmonicShares longerShares;
        if (!longerShares.measure(recent, rate, level, longer, !soundingNote)) {
            continue;
        }
        // The sounding note's own period that repeats at least as well as the lock, with its
        // fundamental sounding, takes the lock back by the bar that keeps it: a swell of an
        // ensemble's even harmonics leaves its odd ones a few percent of the energy, which is
        // still the note's own.
        const bool keepsNote =
            soundingNote && scoreAt(longer) >= scoreAt(chosen) && !(longerShares.fundamental() < kTraceShare);
        const float floor = keepsNote                      ? kNoteOwnShare
                            : longerShares.rising          ? kRisingOwnShare
                            : noteOf(longer) == input.note ? kOwnShare
                                                           : kLongerShare;
        if (holdsOwn(longerShares.ownOfLonger(k, noteOf(chosen) == input.note), 1.0f - scoreAt(longer), floor,
                     keepsNote ? kOwnFactor : kLongerFactor) &&
            !(longerShares.lowest() < kLowestShare)) {
            const float refined = rate / recent.refinedPeriod(rate / longer, level);
            chosen = std::abs(refined - longer) <= kRefineReach * longer ? refined : longer;
            shares = longerShares;
            shares.measure(recent, rate, level, chosen, false);
            tookLonger = true;
        }
    }
    for (std::int32_t step = 0;
         step < kWalkSteps && !tookLonger && shares.valid && shares.frequency == chosen && scoreAt(chosen) > kMoveScore;
         ++step) {
        for (std::int32_t k = std::min(kMaxRelative, shares.count); k >= 2; --k) {
            const float relative = chosen * static_cast<float>(k);
            // It must repeat about as well, but for what rose at an onset, which the previous
            // note still blurs.
            const bool onNote = noteOf(chosen) == input.note;
            const bool byRise = shares.rising && !onNote;
            const float needed = byRise ? kMoveScore : scoreAt(chosen) - kRepeatMargin;
            const float floor = onNote ? kNoteOwnShare : kOwnShare;
            if (relative > kHighestRelativeHz ||
                holdsOwn(byRise ? shares.own(k) : shares.ownNow(k), 1.0f - scoreAt(chosen), floor, kOwnFactor) ||
                !(scoreAt(relative) >= needed)) {
                continue;
            }
            const float refined = rate / recent.refinedPeriod(rate / relative, level);
            chosen = std::abs(refined - relative) <= kRefineReach * relative ? refined : relative;
            shares.measure(recent, rate, level, chosen, notNote(chosen));
            break;
        }
    }
    // A pitch is observed only where it holds energy of its own: at its lowest harmonics, and
    // beyond what two notes two to five times shorter would explain. The common period of two
    // sounding notes a third or a fourth apart explains each of them only at its multiples.
    // A new pitch 2 or 3 times longer than the sounding note's is besides the common period of
    // that note and one a fifth from it.
    const float noteRatio = input.noteSounding && noteOf(chosen) != input.note
                                ? 440.0f * std::exp2((input.notePitch - 69.0f) / 12.0f) / chosen
                                : 0.0f;
    const std::int32_t noteRelative = std::abs(noteRatio - std::round(noteRatio)) <= kNearMultiple * noteRatio
                                          ? static_cast<std::int32_t>(std::lround(noteRatio))
                                          : 0;
    const bool explained =
        !octaveBelowBuilds(input, chosen, scoreAt) &&
        (!(shares.valid && shares.frequency == chosen) || shares.count <= 3 ||
         (!(shares.lowest() < kLowestShare) && !(shares.pairlessBeside(noteRelative) < kLowestShare)));
    const bool moved = std::abs(chosen - lock) >= kSamePeriod * lock;
    // The lock is an earlier window's period, a few crossings' estimate that a vibrato has since
    // moved on from: observed as it is, it can stray further from the note than the vibrato does.
    // The stretch's own correlation peak places it; the detector keeps its lock. At an onset the
    // stretch still holds the previous note, whose peak would draw the new one back: it stays.
    if (!moved && !(shares.valid && shares.frequency == chosen && shares.rising) && scoreAt(chosen) > kMoveScore) {
        const float refined = rate / recent.refinedPeriod(rate / chosen, level);
        if (std::abs(refined - chosen) <= kRefineReach * chosen) {
            chosen = refined;
        }
    }
    previous = chosen;
    previousScore = scoreAt(chosen);
    return {chosen, moved, explained};
}

} // namespace qvl
