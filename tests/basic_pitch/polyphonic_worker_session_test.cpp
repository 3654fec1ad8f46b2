// The polyphonic worker on real ONNX Runtime sessions: the embedded model's frames for a chord,
// a model whose runs fail inside the runtime once there is sound, and one that cannot warm up.

#include "basic_pitch/inference_session.h"
#include "basic_pitch/onnx_runtime_library.h"
#include "basic_pitch/polyphonic_worker.h"
#include "tests/basic_pitch/test_models.h"
#include "tools/signals/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qvl::basic_pitch {
namespace {

// Passed as the feed threshold for every sample in this file.
constexpr float kThreshold = 0.0025f;

// Builds a worker at 48 kHz with the offline flag set, on a CPU session over the given model
// bytes; if the session cannot run, the exception surfaces here, as the last test expects.
std::unique_ptr<PolyphonicWorker> workerOnTestModel(const std::vector<unsigned char>& model) {
    auto session = std::make_unique<InferenceSession>(InferenceAccelerator::cpu, OnnxRuntimeLibrary::instance(),
                                                      std::span<const unsigned char>(model));
    return std::make_unique<PolyphonicWorker>(48000.0, true, makeSessionModel(std::move(session)));
}

TEST(PolyphonicWorkerSession, TheEmbeddedModelsFramesLightTheChordsNotes) {
    const int chord[] = {48, 52, 55, 59};
    const signals::Signal audio = signals::pianoChord(chord, 1.5, 48000.0, 0.25f);
    // With no model passed, the worker uses the embedded model that the test's name refers to.
    PolyphonicWorker worker(48000.0, true);
    float peak[kModelNoteCount] = {};
    double total[kModelNoteCount] = {};
    int frames = 0;
    for (const float x : audio) {
        ModelFrame frame;
        if (worker.feed(x, frame, kThreshold)) {
            // A generation of 0 marks a reset frame, so every frame here must be a real model
            // frame.
            ASSERT_NE(frame.generation, 0u);
            ++frames;
            for (int k = 0; k < kModelNoteCount; ++k) {
                ASSERT_GE(frame.noteActivation[k], 0.0f);
                ASSERT_LE(frame.noteActivation[k], 1.0f);
                peak[k] = std::max(peak[k], frame.noteActivation[k]);
                total[k] += frame.noteActivation[k];
            }
        }
    }
    EXPECT_GT(frames, 50);
    EXPECT_GT(worker.inferenceCount(), 5u);
    // The four most active pitches, over the whole chord, are the chord's.
    std::vector<int> ranked(kModelNoteCount);
    for (int k = 0; k < kModelNoteCount; ++k) {
        ranked[static_cast<std::size_t>(k)] = k;
    }
    // Ranks the bin indices by summed activation over the whole chord, highest first.
    std::sort(ranked.begin(), ranked.end(), [&](int a, int b) { return total[a] > total[b]; });
    std::vector<int> loudest;
    for (int i = 0; i < 4; ++i) {
        // Bin k stands for MIDI note 40 + k, so bin 8 is note 48, the chord's lowest.
        loudest.push_back(40 + ranked[static_cast<std::size_t>(i)]);
        EXPECT_GT(peak[ranked[static_cast<std::size_t>(i)]], 0.5f);
    }
    std::sort(loudest.begin(), loudest.end());
    // Sorting makes the check independent of rank order; the chord is listed ascending, 48, 52,
    // 55, 59.
    EXPECT_EQ(loudest, std::vector<int>(std::begin(chord), std::end(chord)));
}

TEST(PolyphonicWorkerSession, ARunFailingInTheRuntimeFailsTheWorkerWithOneResetFrame) {
    static const std::vector<unsigned char> model = test::testModel("fails_on_sound_model.onnx");
    std::unique_ptr<PolyphonicWorker> worker = workerOnTestModel(model); // the warm-up window is silent
    std::vector<ModelFrame> frames;
    // Two seconds of a constant 0.5 at 48 kHz, which is sound, so the run after the warm-up fails.
    for (int n = 0; n < 2 * 48000; ++n) {
        ModelFrame frame;
        if (worker->feed(0.5f, frame, kThreshold)) {
            frames.push_back(frame);
        }
    }
    EXPECT_TRUE(worker->hasFailed());
    // Exactly one frame comes out, the reset frame, and no model frame.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].generation, 0u);
    EXPECT_EQ(worker->inferenceCount(), 0u);
}

TEST(PolyphonicWorkerSession, AModelThatCannotRunRefusesTheWorker) {
    static const std::vector<unsigned char> model = test::testModel("failing_run_model.onnx");
    // The exception is thrown by the construction itself.
    EXPECT_THROW(workerOnTestModel(model), Ort::Exception);
}

} // namespace
} // namespace qvl::basic_pitch
