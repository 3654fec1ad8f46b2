#pragma once

// Drives a PercussionDetector sample by sample and records its onsets, events and completed
// trainings; builds hit sequences and training takes from the shared signal generators.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/percussion_detector.h"
#include "tools/signals/signals.h"

namespace qvl::testing {

using signals::HitKind;
using signals::HitSound;
using signals::Signal;

inline constexpr float kDefaultThreshold = 0.0025f; // the lowest input threshold
inline constexpr double kTakeSpacingSeconds = 0.45; // onset to onset while training
inline constexpr double kHitSeconds = 0.25;

// Three sounds a user might teach: a kick-like and a tom-like thump and a snare-like burst.
inline const HitSound kKick{HitKind::Thump, 70.0, 0.06};
inline const HitSound kBlock{HitKind::Thump, 600.0, 0.03};
inline const HitSound kSnare{HitKind::NoiseBurst, 0.0, 0.03};

struct RecordedPercussionEvent {
    std::int64_t sample = 0;
    NoteEvent event{};
};

class PercussionDriver {
public:
    explicit PercussionDriver(double sampleRate, float inputThreshold = kDefaultThreshold)
        : rate(sampleRate), threshold(inputThreshold), detector(std::make_unique<PercussionDetector>()) {
        detector->prepare(sampleRate);
    }

    void play(const Signal& signal) {
        for (float sample : signal)
            step(sample);
    }

    void step(float sample) {
        const bool capturing = detector->captureIndex >= 0;
        detector->process(sample, threshold, enabledPads, singleChannel, velocityEnabled, shiftOctave, 0, batch);
        if (!capturing && detector->captureIndex >= 0)
            onsets.push_back(position);
        for (std::uint64_t i = 0; i < batch.count; ++i)
            events.push_back({position, batch.events[i]});
        if (detector->completedPad >= 0) {
            completedPads.push_back(detector->completedPad);
            detector->completedPad = -1;
        }
        ++position;
    }

    // Trains pad from twelve takes of sound (seeds firstSeed on), after a short silence.
    void train(std::int32_t pad, const HitSound& sound, std::uint32_t firstSeed, double variation = 0.1);

    std::vector<RecordedPercussionEvent> noteOns() const { return filtered(false); }
    std::vector<RecordedPercussionEvent> noteOffs() const { return filtered(true); }

    double rate;
    float threshold;
    std::unique_ptr<PercussionDetector> detector;
    std::uint16_t enabledPads = kPercussionLearnablePads;
    bool singleChannel = false;
    bool velocityEnabled = false;
    std::int32_t shiftOctave = 0;
    NoteEventBatch batch{};
    std::int64_t position = 0;
    std::vector<std::int64_t> onsets;
    std::vector<RecordedPercussionEvent> events;
    std::vector<std::int32_t> completedPads;

private:
    std::vector<RecordedPercussionEvent> filtered(bool offs) const {
        std::vector<RecordedPercussionEvent> out;
        for (const auto& record : events)
            if ((record.event.isOff != 0) == offs)
                out.push_back(record);
        return out;
    }
};

// The hits one after another, onsets spacingSeconds apart, after leadSeconds of silence and
// with spacingSeconds of silence after the last.
Signal hitSequence(const std::vector<Signal>& hits, double spacingSeconds, double sampleRate, double leadSeconds = 0.1);

// count takes of sound with seeds firstSeed, firstSeed + 1, ..., spaced for training.
Signal trainingTakes(const HitSound& sound, double sampleRate, std::uint32_t firstSeed, double variation = 0.1,
                     int count = 12);

inline void PercussionDriver::train(std::int32_t pad, const HitSound& sound, std::uint32_t firstSeed,
                                    double variation) {
    detector->startRecording(pad);
    play(trainingTakes(sound, rate, firstSeed, variation));
}

inline Signal hitSequence(const std::vector<Signal>& hits, double spacingSeconds, double sampleRate,
                          double leadSeconds) {
    Signal out = signals::silence(leadSeconds + spacingSeconds * static_cast<double>(hits.size() + 1), sampleRate);
    for (std::size_t i = 0; i < hits.size(); ++i)
        signals::mixInto(out, hits[i],
                         signals::sampleCount(leadSeconds + spacingSeconds * static_cast<double>(i), sampleRate));
    return out;
}

inline Signal trainingTakes(const HitSound& sound, double sampleRate, std::uint32_t firstSeed, double variation,
                            int count) {
    std::vector<Signal> takes;
    for (int i = 0; i < count; ++i)
        takes.push_back(signals::percussionHit(sound, kHitSeconds, sampleRate, 0.5f,
                                               firstSeed + static_cast<std::uint32_t>(i), variation));
    return hitSequence(takes, kTakeSpacingSeconds, sampleRate);
}

} // namespace qvl::testing
