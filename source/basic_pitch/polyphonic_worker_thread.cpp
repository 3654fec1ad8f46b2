// The worker side of PolyphonicWorker: construction, the thread, and the step that turns
// chunks into model windows and model runs into timed frames.

#include "basic_pitch/polyphonic_worker.h"

#include "basic_pitch/inference_session.h"
#include "basic_pitch/polyphonic_worker_impl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace qvl::basic_pitch {
namespace {

// A window whose every sample lies below this level counts as silent and skips the model run; its
// frames carry all-zero activations.
constexpr float kSilentWindowLevel = 1e-7f;
constexpr auto kStandbySleep = std::chrono::milliseconds(25);
constexpr auto kIdleSleep = std::chrono::milliseconds(5);

bool isSilent(std::span<const float> window) {
    return std::all_of(window.begin(), window.end(), [](float x) { return std::fabs(x) < kSilentWindowLevel; });
}

// Contour bins m - 1, m, m + 1 lie a third of a semitone below, on and above the note; ties
// keep the centre, then the lower neighbour.
float refinedPitch(int note, const float* contour) {
    // Contour bins run three per semitone. For example, note bin 5 gives centre 16; if bin 17
    // beats bins 16 and 15, the result lies a third of a semitone above kFirstModelNote + note.
    const int centre = 3 * (kFirstModelNoteBin + note) + 1;
    int chosen = centre;
    if (contour[centre - 1] > contour[chosen]) {
        chosen = centre - 1;
    }
    if (contour[centre + 1] > contour[chosen]) {
        chosen = centre + 1;
    }
    return static_cast<float>(kFirstModelNote + note) + static_cast<float>(chosen - centre) / 3.0f;
}

} // namespace

PolyphonicWorker::PolyphonicWorker(double sampleRate, bool offline)
    : PolyphonicWorker(sampleRate, offline, makeSessionModel(makeInferenceSession(InferenceAccelerator::directMl))) {}

PolyphonicWorker::PolyphonicWorker(double sampleRate, bool offline, std::unique_ptr<WindowModel> model, WallClock clock)
    : impl(std::make_unique<Impl>(sampleRate, offline, std::move(model), clock)) {
    // Warm-up on the silent window: the first run is slow, and a failing model fails here.
    impl->model->run(impl->window, impl->outputs);
    // Clears the warm-up's outputs, so nothing from that run reaches the first frames.
    std::fill(std::begin(impl->outputs), std::end(impl->outputs), 0.0f);
    if (!offline) {
        // The thread captures this, so the destructor must join it before impl is released.
        impl->thread = std::thread([this] { threadMain(); });
    }
}

PolyphonicWorker::~PolyphonicWorker() {
    // Release pairs with the acquire in threadMain's loop; the thread leaves once its current step
    // or sleep ends.
    impl->stopRequested.store(true, std::memory_order_release);
    if (impl->thread.joinable()) {
        impl->thread.join();
    }
}

void PolyphonicWorker::threadMain() noexcept {
    while (!impl->stopRequested.load(std::memory_order_acquire)) {
        if (!step()) {
            // An empty ring means the worker polls again later, and more slowly while the audio
            // side is in standby, since no chunks arrive then.
            std::this_thread::sleep_for(impl->standby.load(std::memory_order_acquire) ? kStandbySleep : kIdleSleep);
        }
    }
}

bool PolyphonicWorker::step() noexcept {
    Impl& state = *impl;
    // Takes at most one chunk per call and returns true whenever it took one, even one it
    // discards, so threadMain polls again at once.
    const AudioChunk* queued = state.inputRing.front();
    if (queued == nullptr) {
        return false;
    }
    // The slot is ours until pop(); copied so that a run may take its time.
    const AudioChunk chunk = *queued;
    state.inputRing.pop();

    if (state.failed.load(std::memory_order_relaxed)) { // only we store it
        return true;
    }
    if (chunk.generation != state.generation.load(std::memory_order_acquire)) {
        return true; // the audio side restarted since
    }
    // The first chunk of a new generation resets the timing to its quality and resets the
    // resampler. The window is zeroed and filled up to firstFrame hops, so it begins with silent
    // context.
    if (chunk.generation != state.workerGeneration) {
        state.workerGeneration = chunk.generation;
        state.timing = ModelTiming::forQuality(chunk.highQuality);
        state.resampler.reset();
        std::fill(std::begin(state.window), std::end(state.window), 0.0f);
        state.windowFill = state.timing.firstFrame() * kModelHopSamples;
        state.consumedSamples = 0;
    }
    try {
        for (const float x : chunk.samples) {
            const std::optional<float> resampled = state.resampler.push(x);
            if (!resampled) {
                continue;
            }
            // Each resampled sample is appended to the window; a full window runs the model, which
            // slides the window and lowers windowFill.
            state.window[state.windowFill++] = *resampled;
            if (state.windowFill == kModelWindowSamples) {
                runModel();
                // A restart during the run drops the rest of this chunk; the next chunk's new
                // generation resets the window.
                if (state.generation.load(std::memory_order_acquire) != state.workerGeneration) {
                    return true;
                }
            }
        }
    } catch (...) {
        // Request first, so that the audio side never sees the failure without its restart.
        state.resetRequestGeneration.store(state.workerGeneration, std::memory_order_release);
        state.failed.store(true, std::memory_order_release);
    }
    return true;
}

void PolyphonicWorker::runModel() {
    Impl& state = *impl;
    if (isSilent(state.window)) {
        std::fill(std::begin(state.outputs), std::end(state.outputs), 0.0f);
    } else {
        state.model->run(state.window, state.outputs);
        state.inferenceCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (state.generation.load(std::memory_order_acquire) != state.workerGeneration) {
        return; // restarted during the run: the window starts afresh with the next chunk
    }

    const ModelTiming& timing = state.timing;
    const float* notes = state.outputs;
    const float* onsets = state.outputs + kModelNoteValues;
    const float* contours = state.outputs + 2 * kModelNoteValues;
    ModelFrame frame;
    for (int j = 0; j < timing.hopFrames; ++j) {
        // Frames before firstFrame serve as context only. Each run emits hopFrames frames from
        // there, numbered by the hops already consumed, and each frame's due sample comes from
        // that number.
        const int f = timing.firstFrame() + j;
        frame.generation = state.workerGeneration;
        frame.dueSample = timing.dueSample(state.consumedSamples / kModelHopSamples + static_cast<std::uint64_t>(j),
                                           state.sampleRate);

        float sum = 0.0f;
        for (int s = 0; s < kModelHopSamples; ++s) {
            sum += std::fabs(state.window[kModelHopSamples * f + s]);
        }
        // The frame's amplitude is the mean absolute value of the model-rate samples in its hop.
        frame.amplitude = sum * (1.0f / kModelHopSamples);

        // The outputs are frame-major. Notes and onsets hold kModelNoteBins values per frame, of
        // which the kModelNoteCount starting at kFirstModelNoteBin are passed on; the contour
        // holds kModelContourBins per frame.
        const float* frameNotes = notes + f * kModelNoteBins + kFirstModelNoteBin;
        const float* frameOnsets = onsets + f * kModelNoteBins + kFirstModelNoteBin;
        const float* frameContour = contours + f * kModelContourBins;
        for (int k = 0; k < kModelNoteCount; ++k) {
            frame.noteActivation[k] = frameNotes[k];
            frame.onsetActivation[k] = frameOnsets[k];
            frame.pitch[k] = refinedPitch(k, frameContour);
            // A non-finite activation throws out of step(), which marks the worker failed; frames
            // pushed earlier in this run stay queued.
            if (!std::isfinite(frame.noteActivation[k]) || !std::isfinite(frame.onsetActivation[k])) {
                throw std::runtime_error("Non-finite polyphonic prediction");
            }
        }
        // A full output ring drops the rest of this run's frames and asks the audio side to
        // restart this generation.
        if (!state.outputRing.push(frame)) {
            state.droppedFrames.fetch_add(1, std::memory_order_relaxed);
            state.resetRequestGeneration.store(state.workerGeneration, std::memory_order_release);
            break;
        }
    }

    // The window slides by one hop, and the rest stays as context, so the next run needs only
    // hopSamples new samples.
    const int kept = kModelWindowSamples - timing.hopSamples();
    std::memmove(state.window, state.window + timing.hopSamples(), sizeof(float) * static_cast<std::size_t>(kept));
    state.consumedSamples += static_cast<std::uint64_t>(timing.hopSamples());
    state.windowFill = kept;
}

} // namespace qvl::basic_pitch
