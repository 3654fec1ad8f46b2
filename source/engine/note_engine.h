#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine_settings.h"
#include "engine/note_records.h"

namespace qvl {

/** The processor's analyser of pitched notes.

    Decimates the mono input to about 12 kHz, tracks its period with a bitstream
    autocorrelation pitch detector and decides monophonic notes every 128 decimated
    samples; with Polyphony on it feeds the transcription worker instead and tracks
    its frames. Both paths end in the shared output stage, which turns the held notes
    into note-on and note-off events.

    Used by one thread at a time: prepare() in the host's set-up while processing is
    stopped, everything else on the audio thread (reset() also in activation calls). */
class NoteEngine {
public:
    /** Accepted host sample rates in Hz; prepare() refuses any other. */
    static constexpr double kAcceptedSampleRates[] = {44100.0, 48000.0, 88200.0, 96000.0};

    /** Creates an unprepared engine: processSample() only empties the batch. */
    NoteEngine();
    /** Stops and joins the polyphonic worker first. */
    ~NoteEngine();
    NoteEngine(const NoteEngine&) = delete;
    NoteEngine& operator=(const NoteEngine&) = delete;

    /** Rebuilds the engine from nothing for sampleRate (44100, 48000, 88200 or 96000 Hz).
        Returns false and changes nothing for any other rate. When the polyphonic worker
        cannot be built the exception reaches the caller and the previous engine stays.
        [setup thread] allocates. */
    bool prepare(double sampleRate, bool offline);

    /** Forgets all notes and signal history without producing events; keeps the
        preparation, the note id counters and the filter.
        [audio thread] no allocation, no locks. */
    void reset() noexcept;

    /** A host block of `samples` begins; hostRealTime is false for a block the host marked
        offline or prefetch, which may then wait for the polyphonic worker's frames.
        [audio thread] no allocation, no locks. */
    void beginBlock(std::int32_t samples, bool hostRealTime) noexcept;

    /** Analyses one input sample. Empties batch first, then appends the events of this
        sample, each stamped with sampleOffset (the sample's index in the host block).
        [audio thread] no allocation, no locks. */
    void processSample(float sample, const EngineSettings& settings, std::int32_t sampleOffset,
                       NoteEventBatch& batch) noexcept;

    /** The notes sounding on the output, in slot order; level 0. [audio thread] */
    NoteList outputNotes() const noexcept;

    /** The notes the detectors report now; its level is the input envelope. [audio thread] */
    const NoteList& detectedNotes() const noexcept;

    /** True while a worker exists and is in standby. [audio thread] */
    bool isPolyphonicStandby() const noexcept;
    /** True while a worker exists and has failed. [any thread owning the engine] */
    bool hasPolyphonicFailed() const noexcept;
    /** Model frames the worker dropped; 0 without a worker. */
    std::uint64_t droppedPolyphonicFrames() const noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace qvl
