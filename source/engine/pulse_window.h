#pragma once

#include <climits>
#include <cstdint>
#include <vector>

namespace qvl {

/** 10^(dB / 20) by linear interpolation in a table of 0.1 dB steps from 0 to 120 dB;
    negative arguments give the reciprocal, 120 dB and above give 1,000,000. */
float decibelsToGain(float decibels) noexcept;

/** One positive pulse of the offset signal. */
struct Pulse {
    float before = 0.0f;                // input sample just before `after`
    float after = 0.0f;                 // first input sample above 0
    float peak = 0.0f;                  // largest sample of the pulse so far
    std::int32_t riseIndex = INT32_MIN; // window position of `after`
    std::int32_t fallIndex = INT32_MIN; // window position of the fall below the hysteresis
    float width = 0.0f;                 // samples from the rise to the first sample below 0.3 x peak
    float trough = 0.0f;                // lowest input sample between the previous fall and the rise
    bool roseOutOfQuiet = false;        // known at the fall: the first pulse of a sound after quiet

    /** Fraction of a sample before riseIndex at which the signal crossed 0. */
    float crossingFraction() const noexcept;
};

/** Samples from the interpolated zero crossing of `from` to that of the later pulse `to`. */
float span(const Pulse& from, const Pulse& to) noexcept;

/** Records the positive pulses of a signal, with hysteresis, inside a window of about two
    periods of the lowest frequency; consecutive windows overlap by half.
    The ring of pulses is allocated in the constructor; step() allocates nothing. */
struct PulseWindow {
    PulseWindow(double lowestHz, float sampleRateHz, double hysteresisDb);

    /** Feeds one offset sample (the caller has already subtracted half the hysteresis). */
    void step(float x) noexcept;
    /** Forgets every pulse and starts the window again. */
    void restart() noexcept;

    std::uint64_t capacity() const noexcept { return ringMask + 1; }
    /** Pulse i, 0 the oldest, pulseCount - 1 the newest. */
    Pulse& pulse(std::uint64_t i) noexcept { return pulses[(head + pulseCount - 1 - i) & ringMask]; }
    const Pulse& pulse(std::uint64_t i) const noexcept { return pulses[(head + pulseCount - 1 - i) & ringMask]; }
    Pulse& newest() noexcept { return pulses[head]; }

    float previousSample = 0.0f;
    float hysteresis = -0.01f; // negative linear amplitude
    bool isAbove = false;      // a pulse is open
    std::uint64_t pulseCount = 0;
    std::uint64_t windowLength = 0;
    std::uint64_t ringMask = 0;
    std::uint64_t head = 0; // newest pulse; the ring is written backwards
    std::vector<Pulse> pulses;
    std::uint64_t frameIndex = 0;
    bool ready = false; // a window has just been completed
    float runningPeak = 0.0f;
    float windowPeak = 0.0f;
    float lowestSample = 0.0f; // since the last fall or restart: the next pulse's trough
    float soundPeak = 0.0f;    // largest peak of the pulses closed since the last restart
};

} // namespace qvl
