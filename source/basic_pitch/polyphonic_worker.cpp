#include "basic_pitch/polyphonic_worker.h"

#include "basic_pitch/polyphonic_worker_impl.h"
#include "engine/engine_settings.h"

#include <algorithm>
#include <cmath>

namespace qvl::basic_pitch {
namespace {

std::uint64_t samplesIn(double seconds, double sampleRate) noexcept {
    return static_cast<std::uint64_t>(seconds * sampleRate);
}

float effectiveThreshold(float threshold) noexcept {
    if (!std::isfinite(threshold)) {
        return kMinInputThreshold;
    }
    return std::clamp(threshold, kMinInputThreshold, kMaxInputThreshold);
}

} // namespace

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
    } else {
        state.silentSamples = quiet ? state.silentSamples + 1 : 0;
    }

    if (state.silentSamples >= samplesIn(kStandbySilenceSeconds, state.sampleRate)) {
        return restartWithResetFrame(out);
    }
    const std::uint64_t generation = state.generation.load(std::memory_order_relaxed); // only we store it
    if (state.resetRequestGeneration.load(std::memory_order_acquire) == generation) {
        return restartWithResetFrame(out);
    }
    ++state.samplesSinceRestart;

    if (!state.failed.load(std::memory_order_acquire)) {
        const std::uint64_t deadline =
            state.lastDueSample != 0
                ? state.lastDueSample + samplesIn(kFrameDeadlineSeconds, state.sampleRate)
                : samplesIn(ModelTiming::forQuality(state.highQuality).delaySeconds() + kFrameDeadlineSeconds,
                            state.sampleRate);
        if (state.samplesSinceRestart > deadline) {
            state.droppedFrames.fetch_add(1, std::memory_order_relaxed);
            return restartWithResetFrame(out);
        }

        state.pendingChunk.samples[state.chunkFill++] = sample;
        if (state.chunkFill == kChunkSamples) {
            state.pendingChunk.generation = generation;
            state.pendingChunk.highQuality = state.highQuality;
            state.chunkFill = 0;
            if (!state.inputRing.push(state.pendingChunk)) {
                state.droppedFrames.fetch_add(1, std::memory_order_relaxed);
                return restartWithResetFrame(out);
            }
            if (state.offline) {
                step();
            }
        }
    }

    const ModelFrame* frame = nullptr;
    for (int discarded = 0;; ++discarded) {
        if (discarded == kMaxStaleFrames) {
            return false;
        }
        frame = state.outputRing.front();
        if (frame == nullptr) {
            return false;
        }
        if (frame->generation == generation) {
            break;
        }
        state.outputRing.pop();
    }
    if (frame->dueSample > state.samplesSinceRestart) {
        return false;
    }
    if (state.samplesSinceRestart - frame->dueSample > samplesIn(kLateFrameSeconds, state.sampleRate)) {
        state.outputRing.pop();
        state.droppedFrames.fetch_add(1, std::memory_order_relaxed);
        return restartWithResetFrame(out);
    }
    out = *frame;
    state.lastDueSample = frame->dueSample;
    state.outputRing.pop();
    return true;
}

bool PolyphonicWorker::restartWithResetFrame(ModelFrame& out) noexcept {
    restart();
    out = ModelFrame{};
    return true;
}

void PolyphonicWorker::restart() noexcept {
    Impl& state = *impl;
    state.generation.fetch_add(1, std::memory_order_acq_rel);
    state.samplesSinceRestart = 0;
    state.lastDueSample = 0;
    state.chunkFill = 0;
    state.silentSamples = 0;
    state.standby.store(true, std::memory_order_release);
}

void PolyphonicWorker::setHighQuality(bool on) noexcept {
    const std::uint8_t value = on ? 1 : 0;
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
