#pragma once

// The newest samples of the analysis ring, copied newest first, and the correlations measured on them.

#include <array>
#include <cstdint>

namespace qvl {

inline constexpr std::int32_t kAnalysisRingSamples = 1024;
inline constexpr std::int32_t kLongestStretch = 400; // the longest stretch a correlation or the harmonics sum
inline constexpr std::int32_t kMaxHarmonics = 12;
inline constexpr std::int32_t kRefineSteps = 4;      // whole-sample steps a refined period climbs at most
inline constexpr float kLowestObservedHz = 80.06f;   // half a semitone below the lowest note
inline constexpr float kHighestObservedHz = 1357.0f; // half a semitone above the highest note

/** The correlation of a stretch of length samples, 2 x sum of x d over the sum of x x + d d, with
    the power counted against a floor of 3 % of level. */
float normalisedCorrelation(float product, float power, std::int32_t length, float level) noexcept;

// The ring's samples, newest first, for the many correlations of one choice.
struct RecentSignal {
    void take(const float* ring, std::int32_t ringIndex, std::int32_t ringFill, std::int32_t limit) noexcept;
    float fineCorrelation(float period, float level) const noexcept;
    float refinedPeriod(float period, float level) const noexcept;
    /** refinedPeriod where it stays within half a semitone of period, else period itself. */
    float refinedNear(float period, float level) const noexcept;
    /** The other signal less itself period samples before: what does not repeat at period. */
    void cancel(const RecentSignal& from, float period) noexcept;
    /** Energies at the first harmonics of the period over a whole number of its periods,
        starting from sample `from` back; false when the copy is too short. */
    bool harmonicEnergies(float period, std::int32_t harmonics, std::int32_t from, float* energies,
                          std::int32_t& length) const noexcept;

    std::array<float, kAnalysisRingSamples> samples{};
    std::int32_t count = 0;
};

} // namespace qvl
