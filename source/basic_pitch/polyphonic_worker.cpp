/*
 * The audio-thread side of the polyphonic worker. feed takes one input sample at a time, gathers
 * the samples into chunks pushed onto the input ring, and returns a model frame from the output
 * ring once that frame's due sample is reached. Every restart increments the generation, so chunks
 * and frames tagged with an older one are discarded, and hands the caller a reset frame
 * (generation 0). beginBlock must run before a block's feed calls: it measures how far the host
 * runs ahead of the wall clock and sets how long feed may sleep for the worker. After a restart
 * the worker stays in standby until a sample is not quiet.
 */
#include "basic_pitch/polyphonic_worker.h"

#include "basic_pitch/polyphonic_worker_impl.h"
#include "engine/engine_settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace qvl::basic_pitch {
namespace {

constexpr auto kWaitPoll = std::chrono::microseconds(200);

// Truncates: 0.5 s at 48,000 Hz gives 24,000.
std::uint64_t samplesIn(double seconds, double sampleRate) noexcept {
    return static_cast<std::uint64_t>(seconds * sampleRate);
}

// A non-finite threshold falls back to the minimum, so NaN never makes every sample loud.
float effectiveThreshold(float threshold) noexcept {
    if (!std::isfinite(threshold)) {
        return kMinInputThreshold;
    }
    return std::clamp(threshold, kMinInputThreshold, kMaxInputThreshold);
}

// Samples of the generation by the wall clock: those fed, less what the host ran ahead of
// the clock since the generation began. The same as those fed at the audio's pace.
std::uint64_t paceSamples(const PolyphonicWorker::Impl& state) noexcept {
    // Counts only the lead gained since the generation began, clipped at 0; e.g. 10,000 fed with
    // 3,000 ahead gives 7,000. The min keeps the subtraction from wrapping.
    const auto ahead = static_cast<std::uint64_t>(std::max<std::int64_t>(state.blockLead - state.generationLead, 0));
    return state.samplesSinceRestart - std::min(ahead, state.samplesSinceRestart);
}

// waitUntil 0 means the block has no time for waiting; offline runs never wait.
bool mayWait(const PolyphonicWorker::Impl& state) noexcept { return state.waitUntil != 0 && !state.offline; }

enum class WaitResult : std::uint8_t { ready, notReady, stalled };

// Asks ready() once; in a block that may wait, sleeps until it holds, the worker fails or asks
// for a restart, or the block's time for waiting is used up; a worker that makes no progress
// for the wait's whole limit has stalled.
template <class Ready>
WaitResult waitForWorker(PolyphonicWorker::Impl& state, std::uint64_t generation, Ready ready) noexcept {
    // Checked before any clock read, so a ready condition never sleeps.
    if (ready()) {
        return WaitResult::ready;
    }
    if (!mayWait(state)) {
        return WaitResult::notReady;
    }
    // The clock counts nanoseconds, as the seconds are scaled by 1e9 here.
    const std::int64_t stallAt = state.clock() + static_cast<std::int64_t>(kWaitLimitSeconds * 1e9);
    for (;;) {
        // Checked on each pass, so a failure or a reset request ends the wait within one poll.
        if (state.failed.load(std::memory_order_acquire) ||
            state.resetRequestGeneration.load(std::memory_order_acquire) == generation) {
            return WaitResult::notReady;
        }
        const std::int64_t now = state.clock();
        if (now >= stallAt) {
            return WaitResult::stalled;
        }
        // The block's own time for waiting ends before the stall limit can be reached.
        if (now >= state.waitUntil) {
            return WaitResult::notReady;
        }
        std::this_thread::sleep_for(kWaitPoll);
        if (ready()) {
            return WaitResult::ready;
        }
    }
}

// The generation's next frame at the front of the output ring, discarding at most maxDiscards
// frames of older generations on the way; nullptr when none is there yet.
const ModelFrame* currentFrame(PolyphonicWorker::Impl& state, std::uint64_t generation, int maxDiscards) noexcept {
    // Stops at an empty ring or the first frame of this generation; a frame of any other
    // generation is popped.
    for (int discarded = 0; discarded < maxDiscards; ++discarded) {
        const ModelFrame* frame = state.outputRing.front();
        if (frame == nullptr || frame->generation == generation) {
            return frame;
        }
        state.outputRing.pop();
    }
    return nullptr;
}

} // namespace

void PolyphonicWorker::beginBlock(std::int32_t samples, HostPace pace) noexcept {
    Impl& state = *impl;
    if (state.offline || samples <= 0) {
        return;
    }
    const std::int64_t now = state.clock();
    state.blockLead = state.paceMeter.beginBlock(now, samples);
    const auto blockSamples = static_cast<std::uint64_t>(samples);
    // The larger of this and the previous block size, so slack for a frame carried by the previous
    // block survives a block that shrinks.
    state.blockAllowance = std::max(blockSamples, state.lastBlockSamples);
    state.lastBlockSamples = blockSamples;
    if (pace == HostPace::notRealTime) {
        // A host that is not real-time may be waited for without a time limit, up to the stall
        // limit.
        state.waitUntil = std::numeric_limits<std::int64_t>::max();
        return;
    }
    const auto margin =
        static_cast<std::int64_t>(samplesIn(kAheadMarginSeconds, state.sampleRate) + state.blockAllowance);
    // Waits only when the lead is larger than the margin (the ahead margin plus the allowance);
    // the time allowed is that excess, converted to nanoseconds.
    state.waitUntil = state.blockLead > margin ? now + state.paceMeter.nanosecondsOf(state.blockLead - margin) : 0;
}

bool PolyphonicWorker::feed(float sample, ModelFrame& out, float threshold) noexcept {
    Impl& state = *impl;
    // One NaN in the window would make every output NaN and fail the worker for good.
    if (!std::isfinite(sample)) {
        sample = 0.0f;
    }
    const bool quiet = std::fabs(sample) < effectiveThreshold(threshold);

    if (state.standby.load(std::memory_order_acquire)) {
        // Frames left from before the restart.
        for (int discarded = 0; discarded < kMaxStaleFrames && !state.outputRing.empty(); ++discarded) {
            state.outputRing.pop();
        }
        if (quiet) {
            return false;
        }
        state.standby.store(false, std::memory_order_release);
        state.silentSamples = 0;
        // Records the lead at the generation's start, so paceSamples counts only the lead gained
        // after it.
        state.generationLead = state.blockLead;
    } else {
        state.silentSamples = quiet ? state.silentSamples + 1 : 0;
    }

    // Long silence restarts, which also puts the worker back into standby.
    if (state.silentSamples >= samplesIn(kStandbySilenceSeconds, state.sampleRate)) {
        return restartWithResetFrame(out);
    }
    const std::uint64_t generation = state.generation.load(std::memory_order_relaxed); // only we store it
    if (state.resetRequestGeneration.load(std::memory_order_acquire) == generation) {
        return restartWithResetFrame(out);
    }
    ++state.samplesSinceRestart;

    if (!state.failed.load(std::memory_order_acquire)) {
        // Waits only once the next frame is due; a stalled worker counts a dropped frame and
        // restarts.
        if (mayWait(state) && state.samplesSinceRestart >= state.nextDueSample &&
            waitForWorker(state, generation, [&] {
                return currentFrame(state, generation, std::numeric_limits<int>::max()) != nullptr;
            }) == WaitResult::stalled) {
            state.droppedFrames.fetch_add(1, std::memory_order_relaxed);
            return restartWithResetFrame(out);
        }
        // A frame cannot come before the block after the one that carries its audio.
        const std::uint64_t deadline =
            state.blockAllowance +
            (state.lastDueSample != 0
                 ? state.lastDueSample + samplesIn(kFrameDeadlineSeconds, state.sampleRate)
                 : samplesIn(ModelTiming::forQuality(state.highQuality).delaySeconds() + kFrameDeadlineSeconds,
                             state.sampleRate));
        if (paceSamples(state) > deadline) {
            state.droppedFrames.fetch_add(1, std::memory_order_relaxed);
            return restartWithResetFrame(out);
        }

        state.pendingChunk.samples[state.chunkFill++] = sample;
        if (state.chunkFill == kChunkSamples) {
            state.pendingChunk.generation = generation;
            state.pendingChunk.highQuality = state.highQuality;
            state.chunkFill = 0;
            // A push that cannot succeed in the time allowed (ring full) drops and restarts rather
            // than lose a chunk.
            if (waitForWorker(state, generation, [&] { return state.inputRing.push(state.pendingChunk); }) !=
                WaitResult::ready) {
                state.droppedFrames.fetch_add(1, std::memory_order_relaxed);
                return restartWithResetFrame(out);
            }
            // Offline there is no time to wait, so step() runs on this thread to produce the
            // frames.
            if (state.offline) {
                step();
            }
        }
    }

    const ModelFrame* frame = currentFrame(state, generation, kMaxStaleFrames);
    if (frame == nullptr) {
        return false;
    }
    // Not due yet; it stays at the front for a later sample.
    if (frame->dueSample > state.samplesSinceRestart) {
        return false;
    }
    const std::uint64_t pace = paceSamples(state);
    // A frame that lags the wall clock by more than the late limit plus one block restarts the
    // generation.
    if (pace > frame->dueSample &&
        pace - frame->dueSample > samplesIn(kLateFrameSeconds, state.sampleRate) + state.blockAllowance) {
        state.outputRing.pop();
        state.droppedFrames.fetch_add(1, std::memory_order_relaxed);
        return restartWithResetFrame(out);
    }
    out = *frame;
    state.lastDueSample = frame->dueSample;
    state.outputRing.pop();
    ++state.framesDelivered;
    // framesDelivered is now the index of the next frame, so this is that frame's due sample.
    state.nextDueSample = ModelTiming::forQuality(state.highQuality).dueSample(state.framesDelivered, state.sampleRate);
    return true;
}

bool PolyphonicWorker::restartWithResetFrame(ModelFrame& out) noexcept {
    restart();
    out = ModelFrame{};
    return true;
}

void PolyphonicWorker::restart() noexcept {
    Impl& state = *impl;
    // Incrementing the generation orphans every queued chunk and frame of the old one.
    state.generation.fetch_add(1, std::memory_order_acq_rel);
    state.samplesSinceRestart = 0;
    state.lastDueSample = 0;
    state.framesDelivered = 0;
    state.nextDueSample = ModelTiming::forQuality(state.highQuality).dueSample(0, state.sampleRate);
    state.chunkFill = 0;
    state.silentSamples = 0;
    state.standby.store(true, std::memory_order_release);
}

void PolyphonicWorker::setHighQuality(bool on) noexcept {
    const std::uint8_t value = on ? 1 : 0;
    // An unchanged setting keeps the running generation.
    if (value == impl->highQuality) {
        return;
    }
    impl->highQuality = value;
    restart();
}

bool PolyphonicWorker::isStandby() const noexcept { return impl->standby.load(std::memory_order_acquire); }

bool PolyphonicWorker::hasFailed() const noexcept { return impl->failed.load(std::memory_order_acquire); }

std::uint64_t PolyphonicWorker::droppedFrames() const noexcept {
    return impl->droppedFrames.load(std::memory_order_relaxed);
}

std::uint64_t PolyphonicWorker::inferenceCount() const noexcept {
    return impl->inferenceCount.load(std::memory_order_relaxed);
}

} // namespace qvl::basic_pitch
