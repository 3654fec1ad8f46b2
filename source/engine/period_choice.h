#pragma once

// The period a block of the monophonic decisions observes, chosen among the periods related to
// the pitch detector's lock.

#include <cstdint>

#include "engine/recent_signal.h"
#include "engine/risen_pitch.h"

namespace qvl {

/** What a choice starts from: the detector's lock and window, and the note the lock belongs to. */
struct PeriodChoiceInput {
    const float* ring = nullptr; // kAnalysisRingSamples decimated samples
    std::int32_t ringIndex = 0;  // where the next sample goes
    std::int32_t ringFill = 0;
    float rate = 0.0f;              // decimated sample rate, Hz
    float level = 0.0f;             // the envelope of what the ring holds
    float lock = 0.0f;              // the detector's frequency, Hz
    float windowPeriod = -1.0f;     // the detector's last window, samples, -1 when none
    float windowPeriodicity = 0.0f; // of that window
    std::int32_t note = -1;         // MIDI note the lock belongs to, -1 when none
    float notePitch = 0.0f;         // that note's fractional MIDI pitch
    bool noteSounding = false;      // the note has started, not only built up strong blocks
};

/** The frequency a block observes: the shortest period that explains the sound, among those
    related to the detector's lock.

    The candidates are the lock, its fractions and multiples, the window's period and the note
    the lock belongs to; each is scored by the correlation at the period and at twice it, with
    the fractional lag placed by four-point interpolation, and the shortest that repeats clearly
    within a margin of the best is where the choice starts (a lock that repeats about perfectly
    is, with only its octave and twelfth below beside it). The energies at the first harmonics,
    over a whole number of periods, then settle between a period and its relatives: a shorter
    relative takes over where the harmonics it lacks hold almost none of the energy, a longer one
    where they hold energy of their own, above what the period itself leaves unexplained. At an
    onset what rose since the stretch before is judged instead, so the previous note's ringing
    counts for nothing. A pitch whose three lowest harmonics hold almost nothing, or whose
    harmonics two relatives two to five times shorter explain all but a trace of, as the common
    period of two sounding notes or the octave below a note beside another's harmonic, explains
    no sound of its own; nor does a new pitch beside the sounding note whose octave below repeats
    clearly better with energy of its own, as at a slur before the new note's fundamental sounds.

    A new note that starts over a note still ringing as loud is no relative of the lock's: it is
    found once the ringing note's period is taken out of the signal (RisenPitch), its harmonics
    settle it against its shorter relatives there, and it is observed while the ring as a whole
    repeats at it worse than what is left does.

    Holds a copy of the ring's newest samples; no allocation after construction. */
class PeriodChoice {
public:
    struct Result {
        float frequency = 0.0f; // Hz; the lock's own period is placed at the stretch's correlation peak
        bool moved = false;     // the frequency is no period of the lock's: the detector is to lock on it
        bool explained = true;  // the frequency's lowest harmonics hold energy: it is a pitch
        // How well a new note repeats beside the ringing one it started over, which the ring as
        // a whole does not tell; 0 when the frequency is no such note's.
        float risenScore = 0.0f;
    };

    /** [audio thread] no allocation. */
    Result choose(const PeriodChoiceInput& input) noexcept;

    using RecentSignal = qvl::RecentSignal;

private:
    /** A new pitch whose octave below repeats clearly better and holds energy of its own. */
    template <typename Score>
    bool octaveBelowBuilds(const PeriodChoiceInput& input, float chosen, const Score& scoreAt) const noexcept;

    RecentSignal recent;
    RisenPitch risen;
    float previous = 0.0f;      // the last choice's frequency
    float previousScore = 0.0f; // how well the ring repeated at it
};

} // namespace qvl
