// Prints the cost and the results of the polyphonic path: the model's run time per window on
// one thread against the 69.7 ms hop, the whole path's CPU time per second of audio, the delay
// from a chord's onset to its note-ons in real time, and the note F1 on generated chords.

#include "basic_pitch/inference_session.h"
#include "basic_pitch/model_constants.h"
#include "basic_pitch/model_timing.h"
#include "bench/basic_pitch/chord_set.h"
#include "engine/engine_settings.h"
#include "engine/note_engine.h"
#include "engine/note_records.h"
#include "tools/signals/signals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace qvl;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// Notes come about 0.3 s after their onset by design; a match may be that far off.
constexpr double kOnsetTolerance = 0.5;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void modelRunTime() {
    auto session = basic_pitch::makeInferenceSession(basic_pitch::InferenceAccelerator::directMl);
    const int chord[] = {48, 55, 64, 72};
    const signals::Signal audio = signals::pianoChord(chord, 2.5, basic_pitch::kModelSampleRate, 0.25f);
    std::vector<float> window(audio.begin(), audio.begin() + basic_pitch::kModelWindowSamples);
    std::vector<float> outputs(basic_pitch::kModelOutputValues);
    const std::span<const float, basic_pitch::kModelWindowSamples> in(window.data(), window.size());
    const std::span<float, basic_pitch::kModelOutputValues> out(outputs.data(), outputs.size());
    session->run(in, out); // warm-up
    std::vector<double> milliseconds;
    for (int i = 0; i < 40; ++i) {
        const auto start = std::chrono::steady_clock::now();
        session->run(in, out);
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double hopMs = basic_pitch::ModelTiming{}.hopSamples() / basic_pitch::kModelSampleRate * 1000.0;
    const double mean = std::accumulate(milliseconds.begin(), milliseconds.end(), 0.0) / milliseconds.size();
    std::printf("%-52s %10.2f ms\n", "model run per window, median of 40 (1 thread)", median(milliseconds));
    std::printf("%-52s %10.2f ms\n", "model run per window, mean", mean);
    std::printf("%-52s %10.3f\n", "median run / hop (69.7 ms)", median(milliseconds) / hopMs);
    std::printf("%-52s %10s\n", "provider",
                session->accelerator() == basic_pitch::InferenceAccelerator::cpu ? "CPU" : "accelerated");
}

struct PathResult {
    signals::Score score;
    double cpuSecondsPerAudioSecond = 0.0;
    std::uint64_t droppedFrames = 0;
};

// Plays the chords through a prepared engine in blocks; in real time paced by the wall clock.
PathResult playChords(const signals::Rendering& chords, bool offline) {
    NoteEngine engine;
    engine.prepare(kRate, offline);
    EngineSettings settings;
    settings.polyphony = true;
    settings.maximumPolyphony = 12;
    auto batch = std::make_unique<NoteEventBatch>();
    signals::NoteCollector collector;

    const double cpuStart = offline ? threadSeconds() : processSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (std::size_t start = 0; start < chords.audio.size(); start += kBlock) {
        if (!offline) {
            std::this_thread::sleep_until(wallStart +
                                          std::chrono::duration<double>(static_cast<double>(start) / kRate));
        }
        const std::size_t end = std::min(chords.audio.size(), start + kBlock);
        for (std::size_t n = start; n < end; ++n) {
            engine.processSample(chords.audio[n], settings, static_cast<std::int32_t>(n - start), *batch);
            for (std::uint64_t e = 0; e < batch->count; ++e) {
                const NoteEvent& event = batch->events[e];
                const double seconds = static_cast<double>(n) / kRate;
                if (event.isOff != 0) {
                    collector.noteOff(seconds, event.note.noteId, event.note.channel, event.note.pitch);
                } else {
                    collector.noteOn({.pitch = event.note.pitch, .onsetSeconds = seconds, .noteId = event.note.noteId});
                }
            }
        }
    }
    PathResult result;
    const double cpu = (offline ? threadSeconds() : processSeconds()) - cpuStart;
    const double audioSeconds = static_cast<double>(chords.audio.size()) / kRate;
    result.cpuSecondsPerAudioSecond = cpu / audioSeconds;
    result.droppedFrames = engine.droppedPolyphonicFrames();
    collector.finish(audioSeconds);
    const std::vector<signals::DetectedNote> detected = collector.notes();
    result.score = signals::scoreNotes(chords.notes, detected, kOnsetTolerance);
    return result;
}

void printPath(const char* name, const PathResult& r) {
    std::printf("%s\n", name);
    std::printf("  %-50s %10.4f s\n", "CPU time per second of audio", r.cpuSecondsPerAudioSecond);
    std::printf("  %-50s %10.1f ms\n", "median delay, chord onset to note-on", median(r.score.onsetLatencies) * 1000.0);
    if (!r.score.onsetLatencies.empty()) {
        std::printf("  %-50s %10.1f ms\n", "largest delay",
                    *std::max_element(r.score.onsetLatencies.begin(), r.score.onsetLatencies.end()) * 1000.0);
    }
    std::printf("  %-50s %6zu / %zu / %zu\n", "true positives / false positives / false negatives",
                r.score.truePositives, r.score.falsePositives, r.score.falseNegatives);
    std::printf("  %-50s %10.3f\n", "note F1 (onset within 0.5 s)", r.score.f1);
    std::printf("  %-50s %10llu\n", "dropped frames", static_cast<unsigned long long>(r.droppedFrames));
}

} // namespace

int main() {
    std::printf("Polyphonic path at %.0f Hz, blocks of %d\n\n", kRate, kBlock);
    modelRunTime();
    std::printf("\n");
    const signals::Rendering offlineChords = bench::chordSequence(24, kRate);
    printPath("offline (model inline on the calling thread), 24 chords of 2 to 6 notes",
              playChords(offlineChords, true));
    const signals::Rendering realTimeChords = bench::chordSequence(10, kRate);
    printPath("real time (worker thread, paced by the clock), 10 chords; CPU of the whole process",
              playChords(realTimeChords, false));
    return 0;
}
