/*
 * Turns one host sample at a time into note events. processSample first applies settings changes
 * (possibly ending every held note), then clamps the sample and feeds decimate(). decimate()
 * low-pass filters and decimates the sample, removes the offset, steps the pitch detector and
 * fills the analysis ring. In monophonic mode it also runs a fast onset check at each half block
 * and analyseBlock at each full block. With Polyphony on, the clamped full-rate sample also goes
 * to the worker, and the tracker turns each finished frame into the detected list. Whenever either
 * path reports a change, emitNoteChanges compares the detected list with the output stage's slots
 * and appends the events.
 */
#include "engine/note_engine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/chord_shapes.h"
#include "engine/note_engine_impl.h"

namespace qvl {

namespace {

// The detector's range reaches from 2 Hz below MIDI 40 to 30 Hz above MIDI 88.
const float kDetectorLowestHz = 440.0f * std::exp2(-2.4166667f) - 2.0f;
const float kDetectorHighestHz = 440.0f * std::exp2(1.5833334f) + 30.0f;
constexpr double kDetectorHysteresisDb = -40.0;

// Compares exact doubles against the table, so 44100.5 is refused.
bool isAcceptedRate(double sampleRate) {
    return std::find(std::begin(NoteEngine::kAcceptedSampleRates), std::end(NoteEngine::kAcceptedSampleRates),
                     sampleRate) != std::end(NoteEngine::kAcceptedSampleRates);
}

// Returns null when chords are off, Polyphony is on or the index lies outside the table (e.g. -1),
// so chord shapes only ever apply to monophonic output.
const ChordShape* chordFor(const EngineSettings& settings) {
    const bool inTable = settings.chordIndex >= 0 && settings.chordIndex < static_cast<std::int32_t>(kChordShapeCount);
    if (!settings.chordEnabled || settings.polyphony || !inTable) {
        return nullptr;
    }
    return &kChordShapes[settings.chordIndex];
}

// A change of highQualityPolyphony forces a restart only when the new settings have Polyphony on.
// Otherwise reactToSettings only passes it on to the worker.
bool restartNeeded(const EngineSettings& previous, const EngineSettings& next) {
    return previous.polyphony != next.polyphony || previous.inputProfile != next.inputProfile ||
           previous.maximumPolyphony != next.maximumPolyphony ||
           (previous.highQualityPolyphony != next.highQualityPolyphony && next.polyphony);
}

// These settings change only how held notes map to output. They are checked only when no restart
// happened, since a restart already empties the slots.
bool outputShapeChanged(const EngineSettings& previous, const EngineSettings& next) {
    return previous.lowestNote != next.lowestNote || previous.highestNote != next.highestNote ||
           previous.scaleMask != next.scaleMask || previous.velocityEnabled != next.velocityEnabled ||
           previous.retrigger != next.retrigger || previous.shiftOctave != next.shiftOctave ||
           previous.chordIndex != next.chordIndex || previous.chordEnabled != next.chordEnabled;
}

} // namespace

//==============================================================================
void NoteEngine::Impl::configure(double sampleRate, bool offline) {
    // The old worker is destroyed before the new one is built, so two workers never exist at once.
    worker.reset();
    worker = std::make_unique<basic_pitch::PolyphonicWorker>(sampleRate, offline);
    configureAnalysis(sampleRate);
}

void NoteEngine::Impl::configureAnalysis(double sampleRate) {
    // With a factor of 4, 48000 Hz gives a decimated rate of 12000 Hz, and the detector, filter
    // and offset corner are all set for that rate.
    decimationFactor = decimationFactorFor(sampleRate);
    decimatedRate = static_cast<float>(sampleRate / decimationFactor);
    pitchDetector.reset();
    pitchDetector.emplace(kDetectorLowestHz, kDetectorHighestHz, decimatedRate, kDetectorHysteresisDb);
    designDecimationFilter(decimationFactor, firTaps);
    offsetFilter.configure(kOffsetCornerHz, decimatedRate);
}

void NoteEngine::Impl::reset() noexcept {
    std::fill(std::begin(delayLine), std::end(delayLine), 0.0f);
    offsetFilter.reset();
    std::fill(std::begin(analysisRing), std::end(analysisRing), 0.0f);
    // All counters restart at 0, so the next block and the next decimated sample begin on a full
    // count.
    delayIndex = ringIndex = ringFill = blockCounter = decimationCounter = 0;
    clearMonoDecisions();
    detected = NoteList{};
    envelope = analysedLevel = energy = previousBlockLevel = 0.0f;
    blockClock = 0;
    outputStage.reset();
    // The next processSample then takes its settings as the first ones: no restart and no output
    // run, only the worker's quality is set.
    hasLastSettings = false;
    if (pitchDetector) {
        // The detector object and its configuration stay; only its current frequency starts from
        // 0.
        pitchDetector->frequency = 0.0f;
    }
    if (worker) {
        worker->restart();
    }
    tracker.reset();
}

void NoteEngine::Impl::restartNotes(std::int32_t sampleOffset, NoteEventBatch& batch) noexcept {
    for (NoteSlot& slot : outputStage.slots) {
        if (slot.noteId < 0) {
            continue;
        }
        // Each held slot gets a note-off stamped with this sample and carrying retrigger 0. The
        // slot is freed only if the batch accepted the event, so a full batch leaves the note
        // held.
        NoteEvent off{1, sampleOffset, slot};
        off.note.retrigger = 0;
        if (batch.append(off)) {
            slot = kDefaultNoteSlot;
        }
    }
    clearMonoDecisions();
    if (worker) {
        worker->restart();
    }
    tracker.reset();
}

// Returns whether the output stage must run because a setting that shapes it changed.
bool NoteEngine::Impl::reactToSettings(const EngineSettings& settings, std::int32_t sampleOffset,
                                       NoteEventBatch& batch) noexcept {
    bool runOutput = false;
    if (hasLastSettings) {
        if (restartNeeded(lastSettings, settings)) {
            restartNotes(sampleOffset, batch);
        } else {
            runOutput = outputShapeChanged(lastSettings, settings);
        }
        // Forwarded even after a restart, because restartNotes only restarts the worker and does
        // not set its quality.
        if (worker && settings.highQualityPolyphony != lastSettings.highQualityPolyphony) {
            worker->setHighQuality(settings.highQualityPolyphony);
        }
    } else if (worker) {
        worker->setHighQuality(settings.highQualityPolyphony);
    }
    if (hasLastSettings && settings.stability != lastSettings.stability) {
        smoother.active = false; // the smoothing starts over
    }
    // Stored only after the comparisons above, which need the previous values.
    lastSettings = settings;
    hasLastSettings = true;
    return runOutput;
}

// Filters one clamped input sample and, every D samples, steps the analysis on the decimated
// sample. Returns whether the output stage must run.
bool NoteEngine::Impl::decimate(float clamped, const EngineSettings& settings) noexcept {
    // Each sample is written at delayIndex and at delayIndex + kFirTaps. After the index advances,
    // delayLine + delayIndex holds the last kFirTaps samples in one unbroken run, oldest first.
    delayLine[delayIndex] = clamped;
    delayLine[static_cast<std::size_t>(delayIndex) + kFirTaps] = clamped;
    delayIndex = (delayIndex + 1) % static_cast<std::int32_t>(kFirTaps);
    // Only every decimationFactor-th call computes the filter output: with a factor of 4, calls 1
    // to 3 return false and call 4 continues.
    if (++decimationCounter < decimationFactor) {
        return false;
    }
    decimationCounter = 0;
    const float* oldest = delayLine + delayIndex; // tap 0 reads the oldest sample
    // Eight running sums, so that the additions do not wait on each other.
    constexpr std::size_t kLanes = 8;
    float lanes[kLanes] = {};
    std::size_t k = 0;
    for (; k + kLanes <= kFirTaps; k += kLanes) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            lanes[lane] += firTaps[k + lane] * oldest[k + lane];
        }
    }
    // The fewer than eight leftover taps go to lanes 0, 1, … in turn.
    for (std::size_t lane = 0; k < kFirTaps; ++k, ++lane) {
        lanes[lane] += firTaps[k] * oldest[k];
    }
    const float filtered =
        ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    // One-pole follower of the rectified output; with coefficient 0.008 it moves 0.8 % of the way
    // each decimated sample.
    envelope += (std::abs(filtered) - envelope) * kEnvelopeCoefficient;
    energy += filtered * filtered;
    // The detector and every correlation that confirms or moves its lock read one signal, without
    // offset or rumble: on an offset every lag correlates. The level keeps the offset.
    const float analysed = offsetFilter.step(filtered, envelope);
    analysedLevel += (std::abs(analysed) - analysedLevel) * kEnvelopeCoefficient;
    pitchDetector->step(analysed);
    analysisRing[ringIndex] = analysed;
    ringIndex = (ringIndex + 1) % kAnalysisRingSamples;
    // ringFill saturates at the ring size and shows how much of the ring holds real samples since
    // reset.
    ringFill = std::min(ringFill + 1, kAnalysisRingSamples);
    ++blockCounter;
    bool runOutput = false;
    // At 64 of 128 decimated samples, monophonic mode gets an extra chance to start a note before
    // the block ends.
    if (blockCounter == kBlockSamples / 2 && !settings.polyphony) {
        runOutput = checkFastOnset(settings);
    }
    if (blockCounter >= kBlockSamples) {
        blockCounter = 0;
        // The polyphonic path has no block analysis, so the energy sum is simply dropped.
        if (settings.polyphony) {
            energy = 0.0f;
        } else {
            analyseBlock(settings);
            runOutput = true;
        }
    }
    return runOutput;
}

void NoteEngine::Impl::processSample(float sample, const EngineSettings& settings, std::int32_t sampleOffset,
                                     NoteEventBatch& batch) noexcept {
    batch.count = 0;
    // Unprepared engines stop here, after the batch was emptied.
    if (!pitchDetector) {
        return;
    }
    bool runOutput = reactToSettings(settings, sampleOffset, batch);
    // NaN and infinities become 0, and the sample is then limited to ±4.
    const float finite = std::isfinite(sample) ? sample : 0.0f;
    const float clamped = std::clamp(finite, -kInputClamp, kInputClamp);
    // decimate is written first so that it runs on every sample, even when a settings change
    // already requires an output run.
    runOutput = decimate(clamped, settings) || runOutput;
    if (settings.polyphony) {
        basic_pitch::ModelFrame frame{};
        if (worker && worker->feed(clamped, frame, settings.inputThreshold)) {
            detected = tracker.update(frame, settings);
            runOutput = true;
        }
        // The detected list's level follows the full-rate envelope on every sample, not only when
        // a frame arrives.
        detected.level = envelope;
    }
    if (runOutput) {
        emitNoteChanges(outputStage, detected, settings.scaleMask, sampleOffset, batch, settings.lowestNote,
                        settings.highestNote, settings.retrigger, settings.velocityEnabled, settings.shiftOctave,
                        chordFor(settings));
    }
}

//==============================================================================
NoteEngine::NoteEngine() : impl(std::make_unique<Impl>()) {}

NoteEngine::~NoteEngine() = default;

bool NoteEngine::prepare(double sampleRate, bool offline) {
    if (!isAcceptedRate(sampleRate)) {
        return false;
    }
    auto fresh = std::make_unique<Impl>();
    // configure may throw; the swap below is then never reached.
    fresh->configure(sampleRate, offline); // a failure leaves the previous engine in place
    std::swap(impl, fresh);
    return true; // the previous implementation object goes with `fresh`
}

void NoteEngine::reset() noexcept { impl->reset(); }

void NoteEngine::beginBlock(std::int32_t samples, bool hostRealTime) noexcept {
    if (impl->worker) {
        using Pace = basic_pitch::PolyphonicWorker::HostPace;
        impl->worker->beginBlock(samples, hostRealTime ? Pace::realTime : Pace::notRealTime);
    }
}

void NoteEngine::processSample(float sample, const EngineSettings& settings, std::int32_t sampleOffset,
                               NoteEventBatch& batch) noexcept {
    impl->processSample(sample, settings, sampleOffset, batch);
}

NoteList NoteEngine::outputNotes() const noexcept {
    NoteList notes{};
    for (const NoteSlot& slot : impl->outputStage.slots) {
        // Slots with a negative id are free and are skipped.
        if (slot.noteId >= 0) {
            notes.append(slot);
        }
    }
    return notes;
}

const NoteList& NoteEngine::detectedNotes() const noexcept { return impl->detected; }

// Each worker query has a fixed answer without a worker: false, false and 0.
bool NoteEngine::isPolyphonicStandby() const noexcept { return impl->worker && impl->worker->isStandby(); }

bool NoteEngine::hasPolyphonicFailed() const noexcept { return impl->worker && impl->worker->hasFailed(); }

std::uint64_t NoteEngine::droppedPolyphonicFrames() const noexcept {
    return impl->worker ? impl->worker->droppedFrames() : 0;
}

} // namespace qvl
