#pragma once

namespace qvl::plugin {

/** The "Input threshold" parameter in dB: normalised 0 to 1 (clamped) maps linearly onto
    -52.04 dB (an amplitude of 0.0025) to -12 dB. */
double thresholdToDecibels(double normalized) noexcept;

/** The "Input threshold" parameter as a linear amplitude, 0.0025 to 0.25118864;
    0 or less gives exactly 0.0025. */
float thresholdToGain(double normalized) noexcept;

} // namespace qvl::plugin
