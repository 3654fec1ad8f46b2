#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/note_records.h"
#include "engine/percussion_kit.h"

namespace qvl {

inline constexpr double kPercussionCaptureRate = 16000.0;      // Hz, capture and preview recordings
inline constexpr std::size_t kPercussionClassifySamples = 512; // capture classified (32 ms), feature window
inline constexpr double kPercussionFastSeconds = 0.001;        // fast envelope time constant
inline constexpr double kPercussionSlowSeconds = 0.03;         // slow envelope time constant
inline constexpr float kPercussionOnsetRatio = 1.8f;           // fast envelope above this x slow at an onset
inline constexpr float kPercussionRearmRatio = 1.1f;           // re-arming level relative to the slow envelope
inline constexpr float kPercussionRearmThresholdFactor = 0.5f; // re-arming level relative to the threshold
inline constexpr double kPercussionRefractorySeconds = 0.08;   // no onset this soon after the last one
inline constexpr double kPercussionQuietSeconds = 0.05;        // quiet that re-arms while training
inline constexpr double kPercussionNoteSeconds = 0.05;         // length of every percussion note
inline constexpr int kPercussionBaseNote = 60;                 // pitch of every note, before the pad offset
inline constexpr float kPercussionMinVelocity = 0.01f;         // lowest velocity with Velocity on
inline constexpr float kPercussionStartQuietLevel = 0.0001f;   // input this quiet arms a new training at once
inline constexpr double kPercussionPreviewFade = 80.0;         // preview samples faded out at the end
inline constexpr float kPercussionAcceptDistance = 0.45f;      // largest accepted mean squared distance
inline constexpr float kPercussionMinMargin = 0.015f;          // the next pad must be this much farther
inline constexpr std::size_t kPercussionNearest = 3;           // stored examples per pad in the mean
inline constexpr std::size_t kPercussionBands = 20;            // mel bands of the feature vector

/** 20 mel band shares followed by 4 quarter energies of one hit. */
using PercussionFeatures = std::array<float, kPercussionFeatures>;

/** True when the squares of the features add up to a finite 1.2 .. 1.3, as those of a real
    hit do (1.25); silence and captures with an empty spectrum or no energy fail. */
bool isValidFeatureVector(const PercussionFeatures& features) noexcept;

/** Turns percussive hits into one short fixed note per learned pad, trains pads from the
    user's own sounds and plays their preview recordings.

    It follows the rectified input with a fast and a slow envelope; an onset starts a 16 kHz
    capture, whose first 32 ms are described by 24 features and matched against the learned
    pads (nearest examples, with closeness and margin limits). A recognised hit sounds a 50 ms
    note when its capture completes, 32 ms after the onset. While a pad trains, each hit after
    a quiet spell is captured for 128 ms and kept as one of the pad's twelve examples.

    Every buffer is a fixed member array: prepare() in the host's set-up, everything else on
    the audio thread, and nothing allocates or locks. */
class PercussionDetector {
public:
    //==============================================================================
    // State the processor reads between calls (display values, requests).

    /** The learned pads in use. */
    PercussionKit kit;
    /** Pad being trained (1 to 11), -1 none. */
    std::int32_t recordingPad = -1;
    /** Takes recorded for recordingPad, 0 to 12. */
    std::int32_t examplesRecorded = 0;
    /** Next value of the running capture, -1 when none runs. */
    std::int32_t captureIndex = -1;
    /** Pad whose training completed in the last process() call, -1 none; the processor sets
        it back to -1 when it has taken it. */
    std::int32_t completedPad = -1;
    /** Pad whose preview plays, -1 none. */
    std::int32_t previewPad = -1;
    /** The input has fallen back far enough for the next onset to count. */
    bool armed = true;

    PercussionDetector() noexcept;

    //==============================================================================
    // Set-up and notes

    /** Stores the host sample rate, builds the envelope coefficients and the feature tables,
        then resets; keeps the kit, the note ids and the current training's takes.
        [setup thread] */
    void prepare(double hostSampleRate) noexcept;

    /** Forgets sounding notes without events; stops capture, training and preview. */
    void reset() noexcept;

    /** Analyses one mono input sample; empties events first, then appends this sample's
        note-offs and at most one note-on, stamped with sampleOffset.
        threshold: the input threshold as a linear amplitude. enabledPads: bit n = pad n.
        shiftOctave moves single-channel notes by octaves (clamped to -2 .. 2).
        [audio thread] */
    void process(float sample, float threshold, std::uint16_t enabledPads, bool singleChannel, bool velocityEnabled,
                 std::int32_t shiftOctave, std::int32_t sampleOffset, NoteEventBatch& events) noexcept;

    /** Appends a note-off at sampleOffset for every sounding note and frees it; changes
        nothing else. [audio thread] */
    void releaseAll(std::int32_t sampleOffset, NoteEventBatch& events) noexcept;

    /** The sounding notes in pad order; level is the fast input envelope. */
    NoteList soundingNotes() const noexcept;

    //==============================================================================
    // Features and classification

    /** The feature vector of a 512-value 16 kHz capture. A real hit's values have a sum of
        squares of 1.25; silence gives all zeros. [audio thread] */
    PercussionFeatures extractFeatures(std::span<const float, kPercussionClassifySamples> capture) noexcept;

    /** The learned pad among candidates (bit n = pad n) whose three nearest examples lie
        nearest to features on average, if close enough and clearly nearer than the next pad;
        -1 for none. */
    std::int32_t classify(const PercussionFeatures& features, std::uint16_t candidates) const noexcept;

    //==============================================================================
    // Training and preview [audio thread]

    /** Starts training pad 1 to 11 (any preview stops); other pads are ignored. The kit
        keeps the pad's old data until the new training completes. */
    void startRecording(std::int32_t pad) noexcept;
    /** Drops the running training; the kit is not touched. */
    void cancelRecording() noexcept;
    /** Clears pad 0 to 11 from the kit, stopping its preview or training. */
    void forgetPad(std::int32_t pad) noexcept;
    /** Plays the preview of a learned pad 1 to 11 from its start while no pad trains, or
        stops any preview. */
    void startPreview(std::int32_t pad) noexcept;
    /** The next output sample of the playing preview, 0 when none plays. */
    float nextPreviewSample() noexcept;

private:
    struct Complex {
        float re = 0.0f;
        float im = 0.0f;
    };

    void endDueNotes(std::uint16_t enabledPads, std::int32_t sampleOffset, NoteEventBatch& events) noexcept;
    bool detectOnset(float onsetSignal, float threshold) noexcept;
    void clearCapture() noexcept;
    bool advanceCapture(float x, float a, float onsetSignal) noexcept;
    void startNote(std::int32_t pad, bool singleChannel, bool velocityEnabled, std::int32_t shiftOctave,
                   std::int32_t sampleOffset, NoteEventBatch& events) noexcept;
    void buildFeatureTables() noexcept;
    void transformSpectrum() noexcept;
    void takeTrainingExample(const PercussionFeatures& features) noexcept;

    float trainingFeatures[kPercussionExamples][kPercussionFeatures] = {};
    float bestTake[kPercussionPreviewSamples] = {};
    float bestTakePeak = -1.0f;
    float captureBuffer[kPercussionPreviewSamples] = {};
    float window[kPercussionClassifySamples] = {};
    Complex spectrum[kPercussionClassifySamples] = {};
    Complex twiddles[kPercussionClassifySamples / 2] = {};
    std::int32_t bandOfBin[kPercussionClassifySamples / 2 + 1] = {};
    NoteSlot sounding[kPercussionPads];
    std::int32_t noteSamplesLeft[kPercussionPads] = {};
    double sampleRate = 48000.0;
    double capturePhase = 0.0;
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float fastCoefficient = 0.0f;
    float slowCoefficient = 0.0f;
    float captureSum = 0.0f;
    float capturePeak = 0.0f;
    float captureSignalMax = 0.0f;
    std::int32_t captureCount = 0;
    std::int32_t refractorySamples = 0;
    std::int32_t quietSamples = 0;
    double previewPosition = 0.0; // in 16 kHz preview samples
    std::int32_t nextNoteId = kPercussionFirstNoteId;
    // Sample counts of the host rate, from prepare().
    std::int32_t refractoryLength = 0;
    std::int32_t quietLength = 0;
    std::int32_t noteLength = 0;
};

} // namespace qvl
