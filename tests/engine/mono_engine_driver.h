#pragma once

// Drives the note engine's implementation object sample by sample (without the polyphonic
// worker) and records every event with the decision state at that moment.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/note_engine_impl.h"
#include "tools/signals/engine_events.h"
#include "tools/signals/signals.h"

namespace qvl::testing {

using signals::Signal;

struct RecordedEvent {
    double seconds = 0.0;
    NoteEvent event{};
    std::int32_t blockCounter = 0; // decimated samples since the last block end
    MonoNoteState state{};         // state of the event's pitch, when it is an analysed pitch
};

class MonoEngineDriver {
public:
    explicit MonoEngineDriver(double sampleRate) : rate(sampleRate), impl(std::make_unique<NoteEngine::Impl>()) {
        impl->configureAnalysis(sampleRate);
    }

    void play(const Signal& signal, const EngineSettings& settings) {
        for (float sample : signal) {
            step(sample, settings);
        }
    }

    void step(float sample, const EngineSettings& settings) {
        impl->processSample(sample, settings, 0, batch);
        record();
        ++position;
    }

    std::vector<RecordedEvent> ons() const { return filtered(false); }
    /** The notes played so far, each from its note-on to its note-off (or to now). */
    std::vector<signals::DetectedNote> notes() const {
        signals::NoteCollector collector;
        for (const RecordedEvent& e : events) {
            signals::collectEngineEvent(collector, e.event, e.seconds);
        }
        collector.finish(seconds());
        return collector.notes();
    }
    std::vector<RecordedEvent> offs() const { return filtered(true); }
    double seconds() const { return static_cast<double>(position) / rate; }

    double rate;
    std::unique_ptr<NoteEngine::Impl> impl;
    NoteEventBatch batch{};
    std::vector<RecordedEvent> events;
    std::uint64_t position = 0;
    std::uint64_t batchEvents = 0; // events seen in all batches, to catch unexpected output

private:
    void record() {
        batchEvents += batch.count;
        for (std::uint64_t i = 0; i < batch.count; ++i) {
            RecordedEvent recorded{seconds(), batch.events[i], impl->blockCounter, {}};
            const int k = batch.events[i].note.pitch - kLowestNote;
            if (k >= 0 && k < kNoteCount) {
                recorded.state = impl->monoStates[k];
            }
            events.push_back(recorded);
        }
    }

    std::vector<RecordedEvent> filtered(bool off) const {
        std::vector<RecordedEvent> selected;
        for (const RecordedEvent& e : events) {
            if ((e.event.isOff != 0) == off) {
                selected.push_back(e);
            }
        }
        return selected;
    }
};

inline Signal concat(std::initializer_list<Signal> parts) {
    Signal joined;
    for (const Signal& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// A sine whose pitch moves linearly in semitones from fromMidi to toMidi, phase-continuous.
inline Signal glide(double fromMidi, double toMidi, double seconds, double rate, float level) {
    Signal out(signals::sampleCount(seconds, rate));
    double phase = 0.0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double midi = fromMidi + (toMidi - fromMidi) * static_cast<double>(n) / static_cast<double>(out.size());
        phase += 2.0 * std::numbers::pi * signals::midiToHz(midi) / rate;
        out[n] = level * static_cast<float>(std::sin(phase));
    }
    return out;
}

// A sine of constant pitch whose level follows (seconds, level) breakpoints linearly.
struct LevelPoint {
    double seconds;
    float level;
};

inline Signal shapedSine(double hz, std::initializer_list<LevelPoint> points, double rate) {
    const std::vector<LevelPoint> shape(points);
    Signal out(signals::sampleCount(shape.back().seconds, rate));
    std::size_t segment = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        while (segment + 2 < shape.size() && t >= shape[segment + 1].seconds) {
            ++segment;
        }
        const LevelPoint& a = shape[segment];
        const LevelPoint& b = shape[segment + 1];
        const double weight = (t - a.seconds) / (b.seconds - a.seconds);
        const double level = a.level + (b.level - a.level) * std::clamp(weight, 0.0, 1.0);
        out[n] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * hz * t));
    }
    return out;
}

} // namespace qvl::testing
