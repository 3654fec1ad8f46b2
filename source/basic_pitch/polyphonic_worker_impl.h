#pragma once

// The worker's whole state, shared by its audio side (polyphonic_worker.cpp) and its
// thread side (polyphonic_worker_thread.cpp). One 64-byte-aligned allocation.

#include "basic_pitch/audio_chunk.h"
#include "basic_pitch/host_pace.h"
#include "basic_pitch/model_constants.h"
#include "basic_pitch/model_frame.h"
#include "basic_pitch/model_timing.h"
#include "basic_pitch/polyphase_resampler.h"
#include "basic_pitch/polyphonic_worker.h"
#include "basic_pitch/spsc_ring.h"
#include "basic_pitch/window_model.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

namespace qvl::basic_pitch {

inline constexpr std::size_t kInputRingChunks = 256;  // at most 255 chunks wait
inline constexpr std::size_t kOutputRingFrames = 512; // at most 511 frames wait
inline constexpr double kStandbySilenceSeconds = 4.0;
inline constexpr double kFrameDeadlineSeconds = 0.15;
inline constexpr double kLateFrameSeconds = 0.05;
inline constexpr int kMaxStaleFrames = 4; // queued frames discarded per feed() at most
// A host that runs ahead of the wall clock by more than this plus its block may wait.
inline constexpr double kAheadMarginSeconds = 0.1;
// The longest one wait for the worker lasts; a worker that takes longer has stalled.
inline constexpr double kWaitLimitSeconds = 10.0;

struct alignas(64) PolyphonicWorker::Impl {
    Impl(double rate, bool isOffline, std::unique_ptr<WindowModel> windowModel, WallClock wallClock)
        : sampleRate(rate),
          offline(isOffline),
          model(std::move(windowModel)),
          resampler(rate),
          clock(wallClock),
          paceMeter(rate) {}

    const double sampleRate;
    const bool offline; // no thread: the audio thread runs the steps
    std::unique_ptr<WindowModel> model;
    PolyphaseResampler resampler;
    SpscRing<AudioChunk, kInputRingChunks> inputRing;   // audio thread to worker
    SpscRing<ModelFrame, kOutputRingFrames> outputRing; // worker to audio thread

    //--- audio side only
    AudioChunk pendingChunk{};
    std::int32_t chunkFill = 0;
    std::uint8_t highQuality = 0;
    std::uint64_t samplesSinceRestart = 0;
    std::uint64_t lastDueSample = 0; // 0 before the generation's first delivered frame
    std::uint64_t silentSamples = 0;
    std::uint64_t nextDueSample = ModelTiming{}.dueSample(0, sampleRate); // of the generation's next frame
    std::uint64_t framesDelivered = 0;                                    // in this generation
    // The host's blocks: their pace, and the samples of this and the last one, the larger.
    WallClock clock;
    HostPaceMeter paceMeter;
    std::int64_t blockLead = 0;      // samples the host ran ahead of the wall clock at this block's start
    std::int64_t generationLead = 0; // blockLead when the generation left standby
    std::uint64_t blockAllowance = 0;
    std::uint64_t lastBlockSamples = 0;
    std::int64_t waitUntil = 0; // wall time until which this block may wait for the worker; 0: never

    //--- shared
    std::atomic<std::uint64_t> generation{1};             // audio writes; never 0
    std::atomic<std::uint64_t> resetRequestGeneration{0}; // worker writes
    std::atomic<std::uint64_t> droppedFrames{0};
    std::atomic<std::uint64_t> inferenceCount{0};
    std::atomic<bool> standby{true};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> failed{false};
    std::thread thread;

    //--- worker side only
    std::uint64_t workerGeneration = 0;
    std::uint64_t consumedSamples = 0; // model-rate samples the window has moved on by
    ModelTiming timing{};
    float window[kModelWindowSamples] = {};
    float outputs[kModelOutputValues] = {}; // note activations, onset activations, pitch contour
    std::int32_t windowFill = ModelTiming{}.firstFrame() * kModelHopSamples;
};

} // namespace qvl::basic_pitch
