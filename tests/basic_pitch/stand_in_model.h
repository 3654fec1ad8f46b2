#pragma once

// A stand-in for the transcription model that the worker tests control: it counts its runs,
// keeps the windows it was given, fills the outputs with a chosen pattern, can hold a run
// until the test lets it go (to stall or pace the worker thread) and can fail a chosen run.

#include "basic_pitch/model_constants.h"
#include "basic_pitch/window_model.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

namespace qvl::basic_pitch::test {

// Index of a value in the model's output array.
inline std::size_t noteIndex(int frame, int bin) { return static_cast<std::size_t>(frame * kModelNoteBins + bin); }
inline std::size_t onsetIndex(int frame, int bin) { return kModelNoteValues + noteIndex(frame, bin); }
inline std::size_t contourIndex(int frame, int bin) {
    return 2 * kModelNoteValues + static_cast<std::size_t>(frame * kModelContourBins + bin);
}

// Note activations that name their frame (frame / 1000), onsets 0.25, a flat contour.
inline void fillFrameNumbers(int /*run*/, std::span<float, kModelOutputValues> outputs) {
    for (int frame = 0; frame < kModelFramesPerWindow; ++frame) {
        for (int bin = 0; bin < kModelNoteBins; ++bin) {
            outputs[noteIndex(frame, bin)] = static_cast<float>(frame) / 1000.0f;
            outputs[onsetIndex(frame, bin)] = 0.25f;
        }
        for (int bin = 0; bin < kModelContourBins; ++bin) {
            outputs[contourIndex(frame, bin)] = 0.5f;
        }
    }
}

// Shared between the test and the stand-in that the worker owns. Run 0 is the worker's
// warm-up run in its constructor.
class ModelControl {
public:
    using Filler = std::function<void(int run, std::span<float, kModelOutputValues>)>;

    Filler fill = fillFrameNumbers;
    int failingRun = -1;         // this run throws std::runtime_error
    std::size_t keptWindows = 4; // windows of the first runs kept for inspection

    // Runs with an index at or above this wait until allowed.
    void holdRunsFrom(int run) {
        std::lock_guard lock(mutex);
        allowedRuns = run;
    }
    void allowRuns(int count) {
        std::lock_guard lock(mutex);
        allowedRuns = count;
        changed.notify_all();
    }
    void releaseAll() { allowRuns(std::numeric_limits<int>::max()); }

    // Waits until count runs have started (the last of them may still be held).
    void waitForRunsStarted(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }
    int runsStarted() {
        std::lock_guard lock(mutex);
        return started;
    }
    std::vector<float> window(std::size_t run) {
        std::lock_guard lock(mutex);
        return run < windows.size() ? windows[run] : std::vector<float>{};
    }

    void run(std::span<const float, kModelWindowSamples> window, std::span<float, kModelOutputValues> outputs) {
        int index = 0;
        {
            std::unique_lock lock(mutex);
            index = started++;
            if (windows.size() < keptWindows) {
                windows.emplace_back(window.begin(), window.end());
            }
            changed.notify_all();
            changed.wait(lock, [&] { return index < allowedRuns; });
        }
        fill(index, outputs);
        if (index == failingRun) {
            throw std::runtime_error("stand-in model failure");
        }
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int allowedRuns = std::numeric_limits<int>::max();
    std::vector<std::vector<float>> windows;
};

class StandInModel final : public WindowModel {
public:
    explicit StandInModel(std::shared_ptr<ModelControl> controlToUse) : control(std::move(controlToUse)) {}
    void run(std::span<const float, kModelWindowSamples> window,
             std::span<float, kModelOutputValues> outputs) override {
        control->run(window, outputs);
    }

private:
    std::shared_ptr<ModelControl> control;
};

} // namespace qvl::basic_pitch::test
