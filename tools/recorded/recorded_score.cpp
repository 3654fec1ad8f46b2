/*
 * Scores a system's detected notes against a melody's ground truth once a fixed delay is taken off
 * them. The delay comes first: collectOnsetDifferences is called for every file of one instrument
 * in one room and appends into one vector, and estimateFixedDelay returns its median.
 * scoreRecording then shifts and sorts one file's played notes, gets F1 from signals::scoreNotes,
 * and sorts every played note by how it overlaps the truth spans: belonging to a truth note
 * (possibly extra) or wrong, with a kind. ScoreTotals::add pools the counts of many files, so f1
 * is computed over all of them together rather than averaged.
 */
#include "tools/recorded/recorded_score.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace qvl::recorded {

namespace {

// The largest p or q tried in a p:q frequency ratio between the previous and the new note.
constexpr int kLargestRatioTerm = 8;
// The divisors tried by atSubharmonic run from this value to kHighestSubharmonic, both included,
// so 2 is an octave below and 4 two octaves below.
constexpr int kLowestSubharmonic = 2;
constexpr int kHighestSubharmonic = 5;
// The tolerance, in semitones, for every interval and pitch comparison in this file.
constexpr double kHalfSemitone = 0.5;

// A time interval in seconds; the zero-overlap test in scoreRecording treats begin as inside it
// and end as outside.
struct Span {
    double begin;
    double end;
};

// Negative when the spans are apart, zero when they only touch or one has no length; e.g. [1, 2]
// and [1.5, 3] give 0.5.
double overlap(Span a, Span b) noexcept { return std::min(a.end, b.end) - std::max(a.begin, b.begin); }

// Each truth note's span runs from its onset to the next truth note's onset, and the last one runs
// to infinity, so its sound counts until a new note takes over.
std::vector<Span> spansOf(std::span<const signals::Note> truth) {
    std::vector<Span> spans;
    for (std::size_t t = 0; t < truth.size(); ++t) {
        const double end = t + 1 < truth.size() ? truth[t + 1].onsetSeconds : std::numeric_limits<double>::infinity();
        // The max keeps a span from ending before it begins when the next onset is earlier; such a
        // span has no length.
        spans.push_back({truth[t].onsetSeconds, std::max(end, truth[t].onsetSeconds)});
    }
    return spans;
}

// Distance in semitones from a frequency given in semitones to that pitch's frequency / divisor.
double semitonesFrom(double pitch, double basePitch, double divisor) {
    // Frequency / divisor lies 12 * log2(divisor) semitones lower; e.g. new note 69, divisor 5: 69
    // - 27.86 = 41.14, so pitch 41 is 0.14 away.
    return std::fabs(pitch - (basePitch - 12.0 * std::log2(divisor)));
}

// Tries each coprime p:q; the interval must be within half a semitone of p:q and the wrong pitch
// within half a semitone of new / q. Example F4 -> A4: interval 65 - 69 = -4, 12 * log2(4/5) =
// -3.86, and 69 - 12 * log2(5) = 41.14, so pitch 41 counts.
bool atCommonFundamental(int pitch, int previousPitch, int newPitch) {
    // previous / new frequency ratio in semitones
    const double interval = static_cast<double>(previousPitch - newPitch);
    for (int q = 2; q <= kLargestRatioTerm; ++q) {
        for (int p = 2; p <= kLargestRatioTerm; ++p) {
            // Pairs sharing a factor repeat a ratio already tried (4:6 is 2:3), and p equal to q
            // is always skipped here, so unison is never tested.
            if (std::gcd(p, q) != 1) {
                continue;
            }
            const double ratio = 12.0 * std::log2(static_cast<double>(p) / q);
            if (std::fabs(interval - ratio) <= kHalfSemitone &&
                semitonesFrom(pitch, newPitch, static_cast<double>(q)) <= kHalfSemitone) {
                return true;
            }
        }
    }
    return false;
}

// E.g. new note 69 and k = 3: 69 - 19.02 = 49.98, so pitch 50 is a subharmonic.
bool atSubharmonic(int pitch, int newPitch) {
    for (int k = kLowestSubharmonic; k <= kHighestSubharmonic; ++k) {
        if (semitonesFrom(pitch, newPitch, static_cast<double>(k)) <= kHalfSemitone) {
            return true;
        }
    }
    return false;
}

} // namespace

// Report text for each kind; "?" for a value outside the four enumerators.
const char* wrongKindName(WrongKind kind) noexcept {
    switch (kind) {
        case WrongKind::PreviousTail: return "previous note's tail";
        case WrongKind::CommonFundamental: return "common fundamental";
        case WrongKind::Subharmonic: return "subharmonic of the new note";
        case WrongKind::Other: return "other";
    }
    return "?";
}

// Compares each wrong note's duration, offset minus onset, with seconds.
std::size_t RecordingScore::wrongAtLeast(double seconds) const noexcept {
    return static_cast<std::size_t>(
        std::count_if(wrong.begin(), wrong.end(), [&](const WrongNote& w) { return w.seconds() >= seconds; }));
}

std::size_t RecordingScore::wrongOfKind(WrongKind kind) const noexcept {
    return static_cast<std::size_t>(
        std::count_if(wrong.begin(), wrong.end(), [&](const WrongNote& w) { return w.kind == kind; }));
}

// For each truth note, scans every played note and keeps the signed difference of smallest size
// among those of the same pitch within kDelaySearchSeconds; on equal sizes the first one found
// stays. A truth note with no candidate adds nothing. Differences are appended, so one vector can
// collect several files.
void collectOnsetDifferences(std::span<const signals::Note> truth, std::span<const signals::DetectedNote> played,
                             std::vector<double>& differences) {
    for (const signals::Note& t : truth) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const signals::DetectedNote& p : played) {
            const double difference = p.onsetSeconds - t.onsetSeconds;
            if (p.pitch == t.pitch && std::fabs(difference) <= kDelaySearchSeconds &&
                std::fabs(difference) < std::fabs(nearest)) {
                nearest = difference;
            }
        }
        if (std::isfinite(nearest)) {
            differences.push_back(nearest);
        }
    }
}

// Taken by value because nth_element reorders it.
double estimateFixedDelay(std::vector<double> differences) {
    if (differences.empty()) {
        return 0.0;
    }
    // For an odd count the element at size / 2 is the median.
    const auto middle = differences.begin() + static_cast<std::ptrdiff_t>(differences.size() / 2);
    std::nth_element(differences.begin(), middle, differences.end());
    if (differences.size() % 2 == 1) {
        return *middle;
    }
    // After nth_element every element before middle is no greater than it, so their maximum is the
    // lower middle value; e.g. {0.08, 0.02, 0.05, 0.11}: middle 0.08, lower 0.05, delay 0.065.
    return 0.5 * (*middle + *std::max_element(differences.begin(), middle));
}

// Expects truth sorted by onset.
RecordingScore scoreRecording(std::span<const signals::Note> truth, std::span<const signals::DetectedNote> played,
                              double fixedDelaySeconds) {
    // Subtracting the delay from onset and offset puts the played notes on the truth's time line.
    std::vector<signals::DetectedNote> shifted(played.begin(), played.end());
    for (signals::DetectedNote& note : shifted) {
        note.onsetSeconds -= fixedDelaySeconds;
        note.offsetSeconds -= fixedDelaySeconds;
    }
    // In onset order, so that the first of a split note is the one that is not extra.
    std::stable_sort(
        shifted.begin(), shifted.end(),
        [](const signals::DetectedNote& a, const signals::DetectedNote& b) { return a.onsetSeconds < b.onsetSeconds; });
    RecordingScore result;
    // F1 uses signals::scoreNotes with a 50 ms onset tolerance.
    result.score = signals::scoreNotes(truth, shifted, kOnsetToleranceSeconds);

    const std::vector<Span> spans = spansOf(truth);
    // Counted in onset order, so the first own-pitch note of a truth note is kept and later ones
    // become extra.
    std::vector<std::size_t> atPitch(truth.size(), 0); // own-pitch notes belonging to each
    std::vector<bool> heard(truth.size(), false);      // an own-pitch note overlaps its span
    // First pass: find the owner, a truth note within a semitone whose span this note overlaps
    // longest, and mark every truth note it overlaps at its exact pitch as heard.
    for (const signals::DetectedNote& note : shifted) {
        // An offset before the onset gives a note of no length instead of a negative span.
        const Span span{note.onsetSeconds, std::max(note.offsetSeconds, note.onsetSeconds)};
        std::size_t owner = truth.size();
        double longest = -std::numeric_limits<double>::infinity();
        for (std::size_t t = 0; t < truth.size(); ++t) {
            const double shared = overlap(span, spans[t]);
            // A note of no length overlaps a span it lies in.
            if (shared < 0.0 || (shared == 0.0 && !(span.begin >= spans[t].begin && span.begin < spans[t].end))) {
                continue;
            }
            if (note.pitch == truth[t].pitch) {
                // Heard is set for every overlapped truth note of the same pitch, whether or not
                // it becomes the owner.
                heard[t] = true;
            }
            // Strict > keeps the earlier truth note on equal overlap.
            if (std::abs(note.pitch - truth[t].pitch) <= 1 && shared > longest) {
                longest = shared;
                owner = t;
            }
        }
        if (owner < truth.size()) {
            // Short-circuit: only exact-pitch owned notes are counted, so an owned note a semitone
            // off is neither extra nor wrong.
            if (note.pitch == truth[owner].pitch && ++atPitch[owner] > 1) {
                result.extra.push_back(note);
            }
            continue;
        }

        // Starts as Other with no new or previous pitch.
        WrongNote wrong{note, WrongKind::Other, -1, -1};
        // The new note: the one whose span it overlaps longest, or the next one when that
        // starts within the onset tolerance after it, so that a wrong note starting at a change
        // is judged against the change.
        std::size_t current = truth.size();
        double most = -std::numeric_limits<double>::infinity();
        // A tie goes to the later span when the note starts at or after its begin; e.g. a note of
        // no length at 1.0 s overlaps [0, 1) and [1, 2) by zero and goes to the second. With no
        // overlap at all, the least negative overlap picks the nearest span.
        for (std::size_t t = 0; t < truth.size(); ++t) {
            const double shared = overlap(span, spans[t]);
            if (shared > most || (shared == most && span.begin >= spans[t].begin)) {
                most = shared;
                current = t;
            }
        }
        // E.g. a wrong note at 0.97 s with the next truth onset at 1.00 s is judged against that
        // change.
        if (current + 1 < truth.size() && truth[current + 1].onsetSeconds > span.begin &&
            truth[current + 1].onsetSeconds - span.begin <= kOnsetToleranceSeconds) {
            ++current;
        }
        if (current < truth.size()) {
            wrong.newPitch = truth[current].pitch;
        }
        // There is a previous pitch only when the new note is not the first truth note.
        if (current > 0 && current < truth.size()) {
            wrong.previousPitch = truth[current - 1].pitch;
        }
        // The tests run in precedence order: a note within a semitone of the previous pitch is
        // PreviousTail even if it also matches a common fundamental; CommonFundamental needs both
        // pitches, Subharmonic only the new one.
        if (wrong.previousPitch >= 0 && std::abs(note.pitch - wrong.previousPitch) <= 1) {
            wrong.kind = WrongKind::PreviousTail;
        } else if (wrong.newPitch >= 0 && wrong.previousPitch >= 0 &&
                   atCommonFundamental(note.pitch, wrong.previousPitch, wrong.newPitch)) {
            wrong.kind = WrongKind::CommonFundamental;
        } else if (wrong.newPitch >= 0 && atSubharmonic(note.pitch, wrong.newPitch)) {
            wrong.kind = WrongKind::Subharmonic;
        }
        result.wrong.push_back(wrong);
    }
    // Missing is judged by overlap, not by scoreNotes' onset matching, so a truth note matched
    // there can still be missing here when its only same-pitch note starts early and ends before
    // its span.
    for (std::size_t t = 0; t < truth.size(); ++t) {
        if (!heard[t]) {
            result.missing.push_back(truth[t]);
        }
    }
    return result;
}

// Truth count is true positives plus false negatives and played count true positives plus false
// positives, summed so f1 is pooled over files.
void ScoreTotals::add(const RecordingScore& score) {
    truthNotes += score.score.truePositives + score.score.falseNegatives;
    playedNotes += score.score.truePositives + score.score.falsePositives;
    matched += score.score.truePositives;
    wrong += score.wrong.size();
    wrongLong += score.wrongAtLeast(kLongWrongSeconds);
    for (const WrongNote& w : score.wrong) {
        // Indexed by the enumerator's value; the array has one entry for each of the four kinds.
        ++wrongByKind[static_cast<int>(w.kind)];
        if (w.kind == WrongKind::CommonFundamental && w.seconds() >= kLongWrongSeconds) {
            ++commonFundamentalLong;
        }
    }
    extra += score.extra.size();
    missing += score.missing.size();
}

// 2 * matched / (truth + played), the harmonic mean of precision and recall; e.g. 10 truth, 12
// played, 9 matched: 18 / 22 = 0.818. Nothing expected and nothing played scores 1.
double ScoreTotals::f1() const noexcept {
    if (truthNotes == 0 && playedNotes == 0) {
        return 1.0;
    }
    const double sum = static_cast<double>(truthNotes + playedNotes);
    return sum > 0.0 ? 2.0 * static_cast<double>(matched) / sum : 0.0;
}

} // namespace qvl::recorded
