#pragma once

#include <cstdint>

namespace qvl::basic_pitch {

/** Nanoseconds of a monotonic clock; tests pass their own. [any thread] no allocation, no lock. */
using WallClock = std::int64_t (*)() noexcept;
std::int64_t steadyClockNanoseconds() noexcept;

/** How far a host's blocks run ahead of the wall clock, in input samples.

    A host at the audio's pace calls each block about when its audio falls due, so the samples
    it has handed over keep level with the clock; one that renders a bounce as fast as it can
    runs ahead. The lead grows by each block's samples and shrinks by the wall time between two
    block starts, with 1% to spare so that an audio device whose clock runs a little fast never
    adds up to a lead; it never drops below 0, so a pause does not have to be made up for.
    [audio thread] no allocation, no lock. */
class HostPaceMeter {
public:
    explicit HostPaceMeter(double sampleRate) noexcept;

    /** A block of `samples` starts at wall time `now`; returns the lead at its start, that is
        without its own samples. */
    std::int64_t beginBlock(std::int64_t now, std::int32_t samples) noexcept;

    /** Nanoseconds in which the audio's pace plays `samples`. */
    std::int64_t nanosecondsOf(std::int64_t samples) const noexcept;

private:
    double samplesPerNanosecond;
    std::int64_t lastStart = 0;
    std::int32_t lastSamples = 0;
    bool started = false;
    double lead = 0.0;
};

} // namespace qvl::basic_pitch
