/*
 * Measures how far a host's blocks run ahead of the wall clock. Each beginBlock adds the previous
 * block's samples to the lead, subtracts the wall time since that block started (stretched by
 * kClockTolerance), and clamps the result at zero.
 */
#include "basic_pitch/host_pace.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qvl::basic_pitch {
namespace {

constexpr double kClockTolerance = 1.01;

} // namespace

std::int64_t steadyClockNanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

HostPaceMeter::HostPaceMeter(double sampleRate) noexcept : samplesPerNanosecond(sampleRate * 1e-9) {}

std::int64_t HostPaceMeter::beginBlock(std::int64_t now, std::int32_t samples) noexcept {
    if (started) {
        // At 48 kHz samplesPerNanosecond is 4.8e-5, so 512 samples followed 5 ms later by the next
        // block give played = 5e6 × 4.8e-5 × 1.01 = 242.4 and a lead 269.6 higher.
        const double played = static_cast<double>(now - lastStart) * samplesPerNanosecond * kClockTolerance;
        lead = std::max(0.0, lead + static_cast<double>(lastSamples) - played);
    }
    started = true;
    lastStart = now;
    lastSamples = std::max<std::int32_t>(samples, 0);
    return std::llround(lead);
}

std::int64_t HostPaceMeter::nanosecondsOf(std::int64_t samples) const noexcept {
    return std::llround(static_cast<double>(samples) / samplesPerNanosecond);
}

} // namespace qvl::basic_pitch
