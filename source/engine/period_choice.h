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
};

/** The frequency a block observes: one choice among the periods related to the detector's lock
    (the lock, its fractions and multiples, the window's period and the note the lock belongs
    to), each scored at the period and at twice it by the correlation with the fractional lag
    placed by four-point interpolation; the note's own period when it scores within a margin of
    the best, else the shortest that does and repeats clearly, else the best.

    Holds a copy of the ring's newest samples; no allocation after construction. */
class PeriodChoice {
public:
    struct Result {
        float frequency = 0.0f; // Hz
        bool moved = false;     // the frequency is not the lock's: the detector is to lock on it
    };

    /** [audio thread] no allocation. */
    Result choose(const PeriodChoiceInput& input) noexcept;

private:
    // The ring's samples, newest first, for the many correlations of one choice.
    struct RecentSignal {
        void take(const float* ring, std::int32_t ringIndex, std::int32_t ringFill, std::int32_t limit) noexcept;
        float fineCorrelation(float period, float level) const noexcept;
        float refinedPeriod(float period, float level) const noexcept;

        std::array<float, kAnalysisRingSamples> samples{};
        std::int32_t count = 0;
    };

    RecentSignal recent;
};

} // namespace qvl
