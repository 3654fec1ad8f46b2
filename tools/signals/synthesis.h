#pragma once

// Building blocks shared by the generators' source files.

#include "tools/signals/signals.h"

#include <cstdint>
#include <numbers>

namespace qvl::signals::detail {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Partials are kept below this share of the sample rate so that nothing aliases.
inline constexpr double kHighestPartialShare = 0.45;

// splitmix64: small, fast and the same on every platform (unlike the standard distributions).
class Random {
public:
    explicit Random(std::uint64_t seed) noexcept : state(seed) {}

    std::uint64_t next() noexcept {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [-1, 1).
    double bipolar() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }

private:
    std::uint64_t state;
};

// Scales the signal so that its largest magnitude is peak (a silent signal stays silent).
void normaliseTo(Signal& signal, float peak) noexcept;

// Linear fade-in over attackSeconds and fade-out over releaseSeconds at the ends.
void applyEdges(Signal& signal, double sampleRate, double attackSeconds, double releaseSeconds) noexcept;

// Fundamental phase (in cycles) per sample for a tone of hz with sinusoidal vibrato.
std::vector<double> vibratoPhase(double hz, std::size_t count, double sampleRate, Vibrato vibrato);

} // namespace qvl::signals::detail
