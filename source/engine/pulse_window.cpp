/*
 * Tracks the positive pulses of an offset signal, one sample at a time, in a ring written
 * backwards from head. A pulse opens when a sample rises above 0, updates its peak and width while
 * it stays above, and closes when a sample drops below the negative hysteresis. When ready is set,
 * the next step shifts every stored index back by half a window and drops pulses that have fallen
 * out. It also moves runningPeak into windowPeak.
 */
#include "engine/pulse_window.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qvl {

namespace {

constexpr int kGainTableSize = 1201; // 0 to 120 dB in 0.1 dB steps

const std::array<float, kGainTableSize>& gainTable() {
    static const std::array<float, kGainTableSize> table = [] {
        std::array<float, kGainTableSize> values{};
        for (int i = 0; i < kGainTableSize; ++i) {
            // Entry i holds 0.1 x i dB as an amplitude, 10^(i / 200); entry 200 (20 dB) holds 10.
            values[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(10.0, i / 200.0));
        }
        return values;
    }();
    return table;
}

// The smallest power of two not below half the window: a window of 1280 samples gives 1024.
std::uint64_t ringCapacityFor(std::uint64_t windowLength) {
    const std::uint64_t needed = windowLength / 2;
    if (needed <= 1) {
        return 1;
    }
    std::uint64_t capacity = 2;
    while (capacity < needed) {
        capacity *= 2;
    }
    return capacity;
}

// A pulse rose out of quiet, as the first pulse of a sound, when neither the trough before it nor
// any pulse since the window started afresh reached this share of its peak.
constexpr float kQuietShare = 0.3f;

} // namespace

float decibelsToGain(float decibels) noexcept {
    if (decibels < 0.0f) {
        // -40 dB gives 1 / 100 = 0.01.
        return 1.0f / decibelsToGain(-decibels);
    }
    // The negated comparison also sends NaN to the ceiling.
    if (!(decibels < 120.0f)) {
        return 1000000.0f;
    }
    const auto& table = gainTable();
    // 6.05 dB gives position 60.5, halfway between entries 60 and 61; below 120 dB, i is at most
    // 1199, so i + 1 stays in the table.
    const float position = 10.0f * decibels;
    const auto i = static_cast<std::size_t>(position);
    return table[i] + (table[i + 1] - table[i]) * (position - static_cast<float>(i));
}

float Pulse::crossingFraction() const noexcept {
    // A pulse opened right after a restart may start above 0 on both sides; without a
    // rising pair there is nothing to interpolate.
    const float rise = after - before;
    // -before / rise is where the line from before to after meets 0, as a share of that step:
    // before -0.1 and after 0.3 give 0.25.
    return rise > 0.0f ? -before / rise : 0.0f;
}

// Both fractions are measured the same way, so the whole-sample rise distance is corrected only by
// their difference.
float span(const Pulse& from, const Pulse& to) noexcept {
    return to.crossingFraction() - from.crossingFraction() +
           static_cast<float>(static_cast<std::int64_t>(to.riseIndex) - from.riseIndex);
}

PulseWindow::PulseWindow(double lowestHz, float sampleRateHz, double hysteresisDb) {
    // For example, 100 Hz at 8000 Hz gives 160 samples, rounded up to 192, a multiple of 64 and at
    // least 128.
    const auto twoPeriods = static_cast<std::int64_t>(static_cast<float>(2.0 / lowestHz) * sampleRateHz);
    windowLength = 64 * static_cast<std::uint64_t>(std::max<std::int64_t>(2, (twoPeriods + 63) / 64));
    // -40 dB becomes a threshold of -0.01.
    hysteresis = -decibelsToGain(static_cast<float>(hysteresisDb));
    ringMask = ringCapacityFor(windowLength) - 1;
    pulses.assign(ringMask + 1, Pulse{});
}

void PulseWindow::restart() noexcept {
    // head and both window peaks survive a restart.
    pulseCount = 0;
    isAbove = false;
    frameIndex = 0;
    lowestSample = 0.0f;
    soundPeak = 0.0f;
}

void PulseWindow::step(float x) noexcept {
    if (ready) {
        // Moving every index back by half a window keeps the overlap: the second half of the old
        // window becomes the first half of the new one.
        const auto half = static_cast<std::int64_t>(windowLength / 2);
        Pulse& latest = newest();
        latest.riseIndex = static_cast<std::int32_t>(latest.riseIndex - half);
        // An open pulse has not fallen yet, so its fallIndex holds nothing to shift.
        if (!isAbove) {
            latest.fallIndex = static_cast<std::int32_t>(latest.fallIndex - half);
        }
        for (std::uint64_t i = 1; i < pulseCount; ++i) {
            Pulse& older = pulses[(head + i) & ringMask];
            older.riseIndex = static_cast<std::int32_t>(older.riseIndex - half);
            older.fallIndex = static_cast<std::int32_t>(older.fallIndex - half);
            // The ring runs from newest to oldest, so the first pulse that fell before the new
            // start cuts off itself and every older one.
            if (older.fallIndex < 0) {
                pulseCount = i;
                break;
            }
        }
        windowPeak = runningPeak;
        runningPeak = 0.0f;
        ready = false;
    }
    // A full ring forgets every pulse and sets frameIndex to 0, which reads as a silent restart.
    if (pulseCount >= capacity()) {
        restart();
    }
    if (x > 0.0f) {
        if (!isAbove) {
            // Writing backwards keeps the newest pulse at head, with the masked decrement wrapping
            // around.
            head = (head - 1) & ringMask;
            pulses[head] = Pulse{.before = previousSample,
                                 .after = x,
                                 .peak = x,
                                 .riseIndex = static_cast<std::int32_t>(frameIndex),
                                 .trough = lowestSample};
            ++pulseCount;
            isAbove = true;
        } else {
            Pulse& open = newest();
            open.peak = std::max(open.peak, x);
            // width is taken once, at the first sample under 0.3 times the peak so far.
            if (open.width == 0.0f && 0.3 * static_cast<double>(open.peak) > static_cast<double>(x)) {
                open.width = static_cast<float>(static_cast<std::int64_t>(frameIndex) - open.riseIndex);
            }
        }
        previousSample = x;
        if (x > runningPeak) {
            runningPeak = x;
        }
        return;
    }
    // A sample between the threshold and 0 leaves the pulse open.
    if (isAbove && x < hysteresis) {
        isAbove = false;
        Pulse& closed = newest();
        closed.fallIndex = static_cast<std::int32_t>(frameIndex);
        // With a peak of 1.0, the pulse counts as rising out of quiet only if no earlier closed
        // pulse since the restart reached 0.3 and its trough stayed above -0.3.
        closed.roseOutOfQuiet = soundPeak < kQuietShare * closed.peak && closed.trough > -kQuietShare * closed.peak;
        soundPeak = std::max(soundPeak, closed.peak);
        // Starts the trough of the next pulse from this sample.
        lowestSample = x;
        if (windowPeak == 0.0f) {
            windowPeak = runningPeak; // the very first window has no previous peak
        }
    }
    lowestSample = std::min(lowestSample, x);
    previousSample = x;
}

} // namespace qvl
