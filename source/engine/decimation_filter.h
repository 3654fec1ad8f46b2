#pragma once

#include <cstddef>
#include <cstdint>

namespace qvl {

inline constexpr double kAnalysisRate = 12000.0; // Hz the monophonic path decimates to
inline constexpr std::size_t kFirTaps = 127;

/** Input samples per decimated sample: sampleRate / 12000 rounded, halves away from zero. */
std::int32_t decimationFactorFor(double sampleRate) noexcept;

/** Hamming-windowed sinc low-pass with its cutoff at 0.42 of the decimated rate,
    normalised to unit gain at DC. */
void designDecimationFilter(std::int32_t decimationFactor, float (&taps)[kFirTaps]) noexcept;

} // namespace qvl
