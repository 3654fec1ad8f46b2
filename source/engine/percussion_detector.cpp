/*
 * Finds onsets in one input signal sample by sample and turns each into a training example for the
 * pad being recorded or a classified pad note. process first ends due notes, then updates a fast
 * and a slow envelope; an onset, gated by a refractory count and an armed flag, starts a capture
 * that box-averages the input into captureBuffer. When the capture is full, its features go to
 * takeTrainingExample, or to classify and startNote.
 */
#include "engine/percussion_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvl {

namespace {

// Whole samples in seconds at sampleRate, truncated or rounded up; 0 for a rate that gives
// no representable count.
std::int32_t samplesIn(double seconds, double sampleRate, bool roundUp) noexcept {
    // The negated range test also turns NaN and negative products into 0; for example, 0.5 s at
    // 44100 Hz gives 22050 either way.
    const double samples = roundUp ? std::ceil(sampleRate * seconds) : std::trunc(sampleRate * seconds);
    if (!(samples >= 0.0 && samples <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return 0;
    return static_cast<std::int32_t>(samples);
}

// The one-pole smoothing coefficient of a time constant, in 32-bit float arithmetic.
float smoothingCoefficient(double seconds, double sampleRate) noexcept {
    // exp(-1/τ) with τ in samples: τ 441 gives about 0.99773, and a rate of 0 gives τ 0 and a
    // coefficient of 0.
    const auto timeConstantSamples = static_cast<float>(sampleRate * seconds);
    return std::exp(-1.0f / timeConstantSamples);
}

} // namespace

PercussionDetector::PercussionDetector() noexcept {
    for (NoteSlot& note : sounding)
        note = kDefaultNoteSlot;
}

// The closing reset frees sounding notes without note-offs; releaseAll is the call that emits
// them.
void PercussionDetector::prepare(double hostSampleRate) noexcept {
    sampleRate = hostSampleRate;
    fastCoefficient = smoothingCoefficient(kPercussionFastSeconds, sampleRate);
    slowCoefficient = smoothingCoefficient(kPercussionSlowSeconds, sampleRate);
    refractoryLength = samplesIn(kPercussionRefractorySeconds, sampleRate, false);
    quietLength = samplesIn(kPercussionQuietSeconds, sampleRate, true);
    noteLength = samplesIn(kPercussionNoteSeconds, sampleRate, false);
    buildFeatureTables();
    reset();
}

void PercussionDetector::reset() noexcept {
    recordingPad = -1;
    completedPad = -1;
    previewPad = -1;
    captureIndex = -1;
    clearCapture();
    fastEnvelope = 0.0f;
    slowEnvelope = 0.0f;
    refractorySamples = 0;
    quietSamples = 0;
    examplesRecorded = 0;
    armed = true;
    previewPosition = 0.0;
    for (std::size_t pad = 0; pad < kPercussionPads; ++pad) {
        sounding[pad] = kDefaultNoteSlot;
        noteSamplesLeft[pad] = 0;
    }
}

void PercussionDetector::process(float sample, float threshold, std::uint16_t enabledPads, bool singleChannel,
                                 bool velocityEnabled, std::int32_t shiftOctave, std::int32_t sampleOffset,
                                 NoteEventBatch& events) noexcept {
    // The batch starts anew every sample, so its events have to be taken before the next call.
    events.count = 0;
    endDueNotes(enabledPads, sampleOffset, events);

    const float x = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
    const float a = std::fabs(x);
    fastEnvelope = (1.0f - fastCoefficient) * a + fastCoefficient * fastEnvelope;
    slowEnvelope = (1.0f - slowCoefficient) * a + slowCoefficient * slowEnvelope;
    if (refractorySamples > 0)
        --refractorySamples;

    const bool training = recordingPad >= 0;
    float onsetSignal = fastEnvelope;
    if (training) {
        // A new take needs the input below the threshold for a while without a break.
        if (captureIndex < 0 && fastEnvelope < threshold) {
            if (quietSamples < quietLength)
                ++quietSamples;
            // The count stops at quietLength; a louder sample or a running capture starts it over.
            if (quietSamples >= quietLength)
                armed = true;
        } else {
            quietSamples = 0;
        }
        onsetSignal = fastEnvelope - slowEnvelope;
    } else if (std::max(kPercussionRearmRatio * slowEnvelope, kPercussionRearmThresholdFactor * threshold) >
               fastEnvelope) {
        // Outside training no quiet stretch is needed: the detector re-arms once the fast envelope
        // drops under the larger of the two scaled levels.
        armed = true;
    }

    // While no capture runs, only an onset starts one, and that onset sample is already its first
    // input.
    if (captureIndex < 0 && !detectOnset(onsetSignal, threshold))
        return;
    if (!advanceCapture(x, a, onsetSignal))
        return;

    captureIndex = -1;
    if (training && captureSignalMax < threshold)
        return; // the take never reached the threshold now in force
    const PercussionFeatures features =
        extractFeatures(std::span<const float, kPercussionClassifySamples>(captureBuffer, kPercussionClassifySamples));
    if (!isValidFeatureVector(features))
        return;
    if (training) {
        takeTrainingExample(features);
        return;
    }
    // Only learned, learnable pads compete; a negative result, or a pad cleared in enabledPads,
    // gives no note.
    const std::int32_t pad = classify(features, static_cast<std::uint16_t>(kit.learnedMask & kPercussionLearnablePads));
    if (pad < 0 || (enabledPads & (1u << pad)) == 0)
        return;
    startNote(pad, singleChannel, velocityEnabled, shiftOctave, sampleOffset, events);
}

void PercussionDetector::endDueNotes(std::uint16_t enabledPads, std::int32_t sampleOffset,
                                     NoteEventBatch& events) noexcept {
    // Each sounding pad counts down once per call, so a note started with noteLength 3 ends three
    // calls later; a disabled pad or an active recording ends it at once, before any note-on of
    // this sample.
    for (std::size_t pad = 0; pad < kPercussionPads; ++pad) {
        if (sounding[pad].noteId < 0)
            continue;
        --noteSamplesLeft[pad];
        if (noteSamplesLeft[pad] <= 0 || (enabledPads & (1u << pad)) == 0 || recordingPad >= 0) {
            events.append(NoteEvent{1, sampleOffset, sounding[pad]});
            sounding[pad].noteId = -1;
        }
    }
}

bool PercussionDetector::detectOnset(float onsetSignal, float threshold) noexcept {
    // Needs the refractory count run out, the armed flag, an onset signal at or above the
    // threshold (the negated test fails on NaN) and the fast envelope above kPercussionOnsetRatio
    // times the slow one.
    if (refractorySamples != 0 || !armed || !(onsetSignal >= threshold) ||
        !(fastEnvelope > kPercussionOnsetRatio * slowEnvelope))
        return false;
    refractorySamples = refractoryLength;
    captureIndex = 0;
    clearCapture();
    armed = false;
    quietSamples = 0;
    return true;
}

void PercussionDetector::clearCapture() noexcept {
    capturePhase = 0.0;
    captureSum = 0.0f;
    capturePeak = 0.0f;
    captureSignalMax = 0.0f;
    captureCount = 0;
}

// Box-averages the input down to 16 kHz; true when the capture is complete.
bool PercussionDetector::advanceCapture(float x, float a, float onsetSignal) noexcept {
    captureSignalMax = std::max(onsetSignal, captureSignalMax);
    // Each input adds the capture rate to the phase, and each full sampleRate of phase writes the
    // mean of the inputs summed since; at a capture rate of a third of sampleRate, every third
    // sample writes the mean of the last three.
    capturePhase += kPercussionCaptureRate;
    captureSum += x;
    capturePeak = std::max(a, capturePeak);
    ++captureCount;
    const auto limit =
        static_cast<std::int32_t>(recordingPad >= 0 ? kPercussionPreviewSamples : kPercussionClassifySamples);
    while (capturePhase >= sampleRate && captureIndex < limit) {
        capturePhase -= sampleRate;
        captureBuffer[captureIndex] = captureSum / static_cast<float>(captureCount);
        ++captureIndex;
    }
    // A phase under one step means a value was just written, so the next mean starts from fresh
    // sums.
    if (capturePhase < kPercussionCaptureRate) {
        captureSum = 0.0f;
        captureCount = 0;
    }
    return captureIndex >= limit;
}

void PercussionDetector::startNote(std::int32_t pad, bool singleChannel, bool velocityEnabled, std::int32_t shiftOctave,
                                   std::int32_t sampleOffset, NoteEventBatch& events) noexcept {
    const std::int32_t id = nextNoteId;
    nextNoteId = id == std::numeric_limits<std::int32_t>::max() ? kPercussionFirstNoteId : id + 1;
    // On one channel each pad gets its own pitch, base plus pad plus whole octaves of shift (shift
    // 1, pad 3: base + 15); otherwise every pad plays the base note on the channel of its pad
    // number.
    const int pitch =
        singleChannel ? kPercussionBaseNote + 12 * std::clamp(shiftOctave, -2, 2) + pad : kPercussionBaseNote;
    NoteSlot& note = sounding[pad];
    note.noteId = id;
    note.pitch = static_cast<std::int16_t>(pitch);
    note.exactPitch = static_cast<float>(pitch);
    note.confidence = 1.0f;
    // Velocity is the capture's peak magnitude, held between kPercussionMinVelocity and 1.
    note.velocity = velocityEnabled ? std::clamp(capturePeak, kPercussionMinVelocity, 1.0f) : kFixedVelocity;
    note.retrigger = 1;
    note.reattack = 0;
    note.channel = static_cast<std::uint8_t>(singleChannel ? 0 : pad);
    noteSamplesLeft[pad] = noteLength;
    events.append(NoteEvent{0, sampleOffset, note});
}

void PercussionDetector::releaseAll(std::int32_t sampleOffset, NoteEventBatch& events) noexcept {
    for (std::size_t pad = 0; pad < kPercussionPads; ++pad) {
        if (sounding[pad].noteId >= 0) {
            events.append(NoteEvent{1, sampleOffset, sounding[pad]});
            sounding[pad].noteId = -1;
        }
        noteSamplesLeft[pad] = 0;
    }
}

NoteList PercussionDetector::soundingNotes() const noexcept {
    // Lists the sounding pads in pad order with the fast envelope as level; append keeps at most
    // twelve.
    NoteList notes;
    for (const NoteSlot& note : sounding)
        if (note.noteId >= 0)
            notes.append(note);
    notes.level = fastEnvelope;
    return notes;
}

} // namespace qvl
