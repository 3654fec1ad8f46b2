#pragma once

#include "basic_pitch/host_pace.h"
#include "basic_pitch/model_frame.h"
#include "basic_pitch/window_model.h"

#include <cstdint>
#include <memory>

namespace qvl::basic_pitch {

/** Connects the audio thread to the transcription model.

    The audio side gates the input on silence (standby), packs it into chunks for the worker
    thread and releases the model frames that come back when the input reaches their due
    sample. The worker thread resamples the chunks to 22,050 Hz, slides them into the model
    window and runs the model every 1,536 model-rate samples. When the host renders offline
    there is no thread: feed() runs the worker's step itself, model run included.

    With a thread, the host says block by block whether it runs at the audio's pace. Blocks it
    marks otherwise, and blocks of a host that runs ahead of the wall clock, wait for the
    worker's frames and room in its ring, so that they get every frame as an offline set-up
    does; a host at the audio's pace never waits. Its deadlines run on the wall clock and allow
    for the block that carries a frame's audio, since a frame cannot come before the next one.

    Every restart (silence, a late or lost frame, a full ring, a model failure, an explicit
    restart or a quality change) starts a new generation, which makes all queued chunks and
    frames worthless, and hands the tracker a reset frame. */
class PolyphonicWorker {
public:
    /** What the host said of a block's pace. */
    enum class HostPace : std::uint8_t {
        realTime,   // at the audio's pace, unless the wall clock shows it runs ahead
        notRealTime // offline or prefetch: waiting for the worker costs the host nothing
    };

    /** Builds the session of the embedded model (DirectML asked for, CPU on failure), runs
        it once on a silent window and, unless offline, starts the worker thread.
        [setup thread] allocates; throws when the session or its warm-up run fails. */
    PolyphonicWorker(double sampleRate, bool offline);
    /** The same around another model, timed by another clock (tests). */
    PolyphonicWorker(double sampleRate, bool offline, std::unique_ptr<WindowModel> model,
                     WallClock clock = steadyClockNanoseconds);
    /** Stops and joins the worker thread, then releases the model. [setup thread] */
    ~PolyphonicWorker();
    PolyphonicWorker(const PolyphonicWorker&) = delete;
    PolyphonicWorker& operator=(const PolyphonicWorker&) = delete;

    /** A host block of `samples` begins; feed() counts without blocks as before the first.
        Without a thread it changes nothing. [audio thread] no allocation, no lock. */
    void beginBlock(std::int32_t samples, HostPace pace) noexcept;
    /** Takes one input sample (clamped by the engine) with the input threshold. True when
        out now holds a frame for the tracker: a due model frame or a reset frame.
        [audio thread] no allocation, no lock; offline it may run the model, and in a block that
        may wait it sleeps until the worker thread catches up. */
    bool feed(float sample, ModelFrame& out, float threshold) noexcept;
    /** Starts a new generation in standby. [audio thread, or host thread while not processing] */
    void restart() noexcept;
    /** High quality polyphony: a change restarts. [audio thread] */
    void setHighQuality(bool on) noexcept;
    /** True while the path waits for input at or above the threshold. [audio thread] */
    bool isStandby() const noexcept;
    /** True once a model run failed; the path then stays silent for this worker's life. */
    bool hasFailed() const noexcept;
    /** Frames or chunks lost to lateness or full rings (diagnostic). */
    std::uint64_t droppedFrames() const noexcept;
    /** Model runs made; silent windows and the warm-up run do not count (diagnostic). */
    std::uint64_t inferenceCount() const noexcept;

    struct Impl;

private:
    void threadMain() noexcept;
    bool step() noexcept;
    void runModel();
    bool restartWithResetFrame(ModelFrame& out) noexcept;

    std::unique_ptr<Impl> impl;
};

} // namespace qvl::basic_pitch
