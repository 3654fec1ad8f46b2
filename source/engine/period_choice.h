#pragma once

// The period a block of the monophonic decisions observes, chosen among the periods related to
// the pitch detector's lock.

#include <array>
#include <cstdint>

namespace qvl {

inline constexpr std::int32_t kAnalysisRingSamples = 1024;

/** The correlation of a stretch of length samples, 2 x sum of x d over the sum of x x + d d, with
    the power counted against a floor of 3 % of level. */
float normalisedCorrelation(float product, float power, std::int32_t length, float level) noexcept;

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

    Holds a copy of the ring's newest samples; no allocation after construction. */
class PeriodChoice {
public:
    struct Result {
        float frequency = 0.0f; // Hz; the lock's own period is placed at the stretch's correlation peak
        bool moved = false;     // the frequency is no period of the lock's: the detector is to lock on it
        bool explained = true;  // the frequency's lowest harmonics hold energy: it is a pitch
    };

    /** [audio thread] no allocation. */
    Result choose(const PeriodChoiceInput& input) noexcept;

    // The ring's samples, newest first, for the many correlations of one choice.
    struct RecentSignal {
        void take(const float* ring, std::int32_t ringIndex, std::int32_t ringFill, std::int32_t limit) noexcept;
        float fineCorrelation(float period, float level) const noexcept;
        float refinedPeriod(float period, float level) const noexcept;
        /** Energies at the first harmonics of the period over a whole number of its periods,
            starting from sample `from` back; false when the copy is too short. */
        bool harmonicEnergies(float period, std::int32_t harmonics, std::int32_t from, float* energies,
                              std::int32_t& length) const noexcept;

        std::array<float, kAnalysisRingSamples> samples{};
        std::int32_t count = 0;
    };

private:
    /** A new pitch whose octave below repeats clearly better and holds energy of its own. */
    template <typename Score>
    bool octaveBelowBuilds(const PeriodChoiceInput& input, float chosen, const Score& scoreAt) const noexcept;

    RecentSignal recent;
};

} // namespace qvl
