/*
 * Turns the per-window periods of PeriodDetector into a locked, median-smoothed frequency in Hz.
 * step feeds each sample to the period detector. When a window completes, step either locks, which
 * needs periodicity of 0.9 or more, or hands the new estimate to correctOctave. correctOctave
 * folds harmonics through foldFrequency and, for a doubtful jump, weighs an early period
 * prediction. frequency, both medians and windowsSinceConfirm carry state across windows; a window
 * that ends silent clears the first three.
 */
#include "engine/pitch_detector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qvl {

namespace {

constexpr float kLockPeriodicity = 0.9f;
constexpr float kReliablePeriodicity = 0.8f;
// At 200 Hz the tolerance is 6.25 Hz, so an estimate of 203 Hz is taken as the same pitch.
constexpr float kFoldTolerance = 0.03125f; // 1/32 of the current frequency
// Folding onto harmonics waits until more than two windows have passed since the last
// confirmation.
constexpr std::uint64_t kWindowsBeforeFolding = 2;

} // namespace

float ThreePointMedian::push(float v) noexcept {
    // Picks the middle of three values: newest 100, v 200, older 150 gives max(100, min(200, 150))
    // = 150.
    median = std::max(std::min(newest, v), std::min(std::max(newest, v), older));
    older = newest;
    newest = v;
    return median;
}

PitchDetector::PitchDetector(double lowestHz, double highestHz, float sampleRateHz, double hysteresisDb)
    : periodDetector(lowestHz, highestHz, sampleRateHz, hysteresisDb), sampleRate(sampleRateHz) {
    if (lowestHz >= highestHz) {
        throw std::runtime_error("Error: highest_freq <= lowest_freq.");
    }
}

bool PitchDetector::step(float s) noexcept {
    if (!periodDetector.step(s)) {
        if (periodDetector.wentSilent()) {
            // The next sound locks afresh, not against the one that ended, nor does the median
            // hold a value of it against the next one.
            frequency = 0.0f;
            frequencyMedian = ThreePointMedian{};
            predictionMedian = ThreePointMedian{};
        }
        return false;
    }
    const float p = periodDetector.period;
    if (frequency == 0.0f) {
        if (periodDetector.periodicity >= kLockPeriodicity && p != -1.0f) {
            const float f = sampleRate / p;
            if (f > 0.0f) {
                // newest is 0 only before any push, that is after construction or a silent reset.
                if (frequencyMedian.newest == 0.0f) {
                    frequencyMedian = {f, f, f}; // after silence: one odd window cannot move the lock
                }
                lockOn(f);
            }
        }
        return true;
    }
    // A weak window restarts the count, so harmonic folding is held back again.
    if (periodDetector.periodicity < kReliablePeriodicity) {
        windowsSinceConfirm = 0;
    }
    if (p != -1.0f) {
        const float f = sampleRate / p;
        if (f > 0.0f) {
            correctOctave(f);
        }
    }
    return true;
}

void PitchDetector::lockOn(float f) noexcept {
    frequencyMedian.push(f);
    frequency = f;
    windowsSinceConfirm = 0;
}

float PitchDetector::foldFrequency(float current, float incoming, bool& shifted) const noexcept {
    const float tolerance = current * kFoldTolerance;
    // Within tolerance the incoming value replaces the current one without folding.
    if (tolerance > std::abs(current - incoming)) {
        return incoming;
    }
    if (windowsSinceConfirm > kWindowsBeforeFolding) {
        if (current > incoming) {
            // For example, current 300 and incoming 100 give m = 3; 3 x 100 lands on 300, so 300
            // is returned.
            const float m = std::round(current / incoming);
            if (m > 1.0f && tolerance > std::abs(current - m * incoming)) {
                return m * incoming; // a sub-harmonic
            }
        } else {
            // For example, current 100 and incoming 200 give m = 2, and 200 / 2 = 100 is returned.
            const float m = std::round(incoming / current);
            if (m > 1.0f && tolerance > std::abs(current - incoming / m)) {
                return incoming / m; // a harmonic
            }
        }
    }
    // An unfolded jump counts as a pitch change only on a window above 0.8 periodicity; otherwise
    // the current value stands.
    if (periodDetector.periodicity > kReliablePeriodicity) {
        shifted = true; // a genuine change of pitch
        return incoming;
    }
    return current;
}

void PitchDetector::correctOctave(float incoming) noexcept {
    ++windowsSinceConfirm;
    bool shifted = false;
    const float folded = foldFrequency(frequency, incoming, shifted);
    if (!shifted) {
        frequency = frequencyMedian.push(folded);
        return;
    }
    // The incoming value resets the counter only when the median chooses it, so one odd window
    // cannot confirm itself.
    if (periodDetector.periodicity >= kLockPeriodicity) {
        const float m = frequencyMedian.push(incoming);
        if (m == incoming) {
            windowsSinceConfirm = 0;
        }
        frequency = m;
        return;
    }
    const float predicted = periodDetector.predictPeriod();
    // predictPeriod gives -1 when there is no prediction, which also lands here, and the folded
    // value is used.
    if (predicted < static_cast<float>(periodDetector.minLag)) {
        frequency = frequencyMedian.push(folded);
        return;
    }
    float predictedFrequency = sampleRate / predicted;
    // A prediction equal to the current frequency skips its own median and is used as it is.
    if (predictedFrequency != frequency) {
        predictedFrequency = predictionMedian.push(predictedFrequency);
    }
    if (predictedFrequency <= 0.0f) {
        frequency = frequencyMedian.push(folded);
        return;
    }
    bool predictionShifted = false;
    const float refolded = foldFrequency(frequency, predictedFrequency, predictionShifted);
    // Here folded equals the shifted incoming value; whichever of it and the folded prediction
    // lies closer to the current frequency enters the median.
    if (predictionShifted) {
        const float f = frequency;
        frequency = frequencyMedian.push(std::abs(f - folded) < std::abs(f - refolded) ? folded : refolded);
    } else {
        frequency = frequencyMedian.push(refolded);
    }
}

} // namespace qvl
