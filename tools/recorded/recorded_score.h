#pragma once

// Scores the notes a system played on a recording against the notes the recording plays.
//
// Times are the system's own; each system has a fixed delay (its analysis takes time), taken
// off its notes before they are compared: estimateFixedDelay gives it from the onset
// differences of every file of one instrument in one room, scoreRecording takes it off.
//
// Definitions, with a truth note's span running from its note-on to the next truth note's
// note-on (to the end for the last note): its sound rings on after its note-off, in a rest
// and in a room, until a new note takes over:
// - F1 within 50 ms: a played note matches an unmatched truth note of the same pitch whose
//   onset is within 50 ms of its own (signals::scoreNotes, nearest first).
// - A wrong note is a played note two or more semitones from every truth note whose span
//   overlaps it (also one overlapping no span at all). Its kind is judged against the new note,
//   the truth note whose span it overlaps longest (the nearest when it overlaps none) or the
//   next one when that starts within 50 ms after the wrong note, and the truth note before the
//   new one, in this order:
//   - PreviousTail: within a semitone of the previous note: that note on its release tail;
//   - CommonFundamental: the previous and the new note's frequencies are within half a
//     semitone of p:q, coprime, 2 <= p, q <= 8, and the wrong note is within half a semitone
//     of the new note's frequency / q, their common fundamental (e.g. F4 -> A4, 4:5, F2);
//   - Subharmonic: within half a semitone of the new note's frequency / k, k = 2..5;
//   - Other: anything else.
// - A played note that is not wrong belongs to the truth note within a semitone whose span it
//   overlaps longest. Extra notes: of those belonging to one truth note at its exact pitch,
//   all but the first (a held note split into several).
// - A missing note is a truth note that no played note of its exact pitch overlaps within its
//   span.

#include "tools/signals/signals.h"

#include <cstddef>
#include <span>
#include <vector>

namespace qvl::recorded {

inline constexpr double kOnsetToleranceSeconds = 0.05;
inline constexpr double kDelaySearchSeconds = 0.3;
inline constexpr double kLongWrongSeconds = 0.2;

enum class WrongKind { PreviousTail, CommonFundamental, Subharmonic, Other };
const char* wrongKindName(WrongKind kind) noexcept;

struct WrongNote {
    signals::DetectedNote note; // delay taken off
    WrongKind kind = WrongKind::Other;
    int newPitch = -1;      // the note being played when it started, -1 when none
    int previousPitch = -1; // the one before that, -1 when none
    double seconds() const noexcept { return note.offsetSeconds - note.onsetSeconds; }
};

struct RecordingScore {
    signals::Score score; // F1 within 50 ms, delay taken off
    std::vector<WrongNote> wrong;
    std::vector<signals::DetectedNote> extra; // delay taken off
    std::vector<signals::Note> missing;

    std::size_t wrongAtLeast(double seconds) const noexcept;
    std::size_t wrongOfKind(WrongKind kind) const noexcept;
};

// For each truth note, the onset difference (played minus true) to the nearest played note of
// its pitch within 0.3 s; appended to differences.
void collectOnsetDifferences(std::span<const signals::Note> truth, std::span<const signals::DetectedNote> played,
                             std::vector<double>& differences);
// The median of the differences (the fixed delay), 0 when there are none.
double estimateFixedDelay(std::vector<double> differences);

// Needs truth sorted by onset and not overlapping by more than a legato join (one melody line).
RecordingScore scoreRecording(std::span<const signals::Note> truth, std::span<const signals::DetectedNote> played,
                              double fixedDelaySeconds);

// Sums of the scores of several files.
struct ScoreTotals {
    std::size_t truthNotes = 0;
    std::size_t playedNotes = 0;
    std::size_t matched = 0;
    std::size_t wrong = 0;
    std::size_t wrongLong = 0; // lasting 0.2 s or more
    std::size_t wrongByKind[4] = {};
    std::size_t commonFundamentalLong = 0;
    std::size_t extra = 0;
    std::size_t missing = 0;

    void add(const RecordingScore& score);
    double f1() const noexcept;
};

} // namespace qvl::recorded
