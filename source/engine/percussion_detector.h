#pragma once

#include <cstdint>

#include "engine/note_records.h"
#include "engine/percussion_kit.h"

namespace qvl {

inline constexpr double kPercussionCaptureRate = 16000.0; // Hz, rate of the preview recordings
inline constexpr double kPercussionPreviewFade = 80.0;    // preview samples faded out at the end

/** Turns percussive hits into one short fixed note per learned pad, trains pads and plays
    their preview recordings.

    This build keeps the kit, the training and preview requests and the preview playback;
    it detects no hits yet, so it never sounds a note and never completes a training.
    Audio thread only, except prepare(); nothing allocates. */
class PercussionDetector {
public:
    /** The learned pads in use. */
    PercussionKit kit;
    /** Pad being trained (1 to 11), -1 none. */
    std::int32_t recordingPad = -1;
    /** Takes recorded for recordingPad, 0 to 12. */
    std::int32_t examplesRecorded = 0;
    /** Next value of the running capture, -1 when none runs. */
    std::int32_t captureIndex = -1;
    /** Pad whose training completed in the last process() call, -1 none. */
    std::int32_t completedPad = -1;
    /** Pad whose preview plays, -1 none. */
    std::int32_t previewPad = -1;
    /** The input has fallen back far enough for the next onset to count. */
    bool armed = true;

    /** Stores the host sample rate and resets the state; keeps the kit. [setup thread] */
    void prepare(double hostSampleRate) noexcept;

    /** Forgets sounding notes without events; stops capture, training and preview. */
    void reset() noexcept;

    /** Analyses one mono input sample; empties events first, then appends this sample's
        note-ons and note-offs, stamped with sampleOffset. enabledPads: bit n = pad n. */
    void process(float sample, float threshold, std::uint16_t enabledPads, bool singleChannel,
                 bool velocityEnabled, std::int32_t shiftOctave, std::int32_t sampleOffset,
                 NoteEventBatch& events) noexcept;

    /** Appends a note-off at sampleOffset for every sounding note and frees it. */
    void releaseAll(std::int32_t sampleOffset, NoteEventBatch& events) noexcept;

    /** The sounding notes in pad order; level is the fast input envelope. */
    NoteList soundingNotes() const noexcept;

    /** Starts training pad 1 to 11 (any preview stops); other pads are ignored. */
    void startRecording(std::int32_t pad) noexcept;
    /** Drops the running training; the kit is not touched. */
    void cancelRecording() noexcept;
    /** Clears pad 0 to 11 from the kit, stopping its preview or training. */
    void forgetPad(std::int32_t pad) noexcept;
    /** Plays the preview of a learned pad 1 to 11 from its start, or stops any preview. */
    void startPreview(std::int32_t pad) noexcept;
    /** The next output sample of the playing preview, 0 when none plays. */
    float nextPreviewSample() noexcept;

private:
    double sampleRate = 48000.0;
    double previewPosition = 0.0; // in 16 kHz preview samples
    float fastEnvelope = 0.0f;
};

} // namespace qvl
