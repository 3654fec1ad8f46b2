// Prints the cost and the results of the polyphonic path: the model's run time per window on
// one thread against the 69.7 ms hop (the embedded model beside the plain translation of the
// same graph), the whole path's CPU time per second of audio, the delay from a chord's onset to
// its note-ons in real time, and the note F1 on generated chords.

#include "basic_pitch/inference_session.h"
#include "basic_pitch/model_constants.h"
#include "basic_pitch/model_timing.h"
#include "bench/basic_pitch/chord_set.h"
#include "engine/engine_settings.h"
#include "engine/note_engine.h"
#include "engine/note_records.h"
#include "tools/signals/engine_events.h"
#include "tools/signals/signals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qvl;

// Host sample rate for rendering the chords and preparing the engine; it also turns a sample index
// into seconds for the collected events, so sample 24000 is 0.5 s.
constexpr double kRate = 48000.0;
// Samples per host block; the last block of a rendering may be shorter, since each block ends at
// the smaller of the audio's end and start + kBlock.
constexpr int kBlock = 512;
// Notes come about 0.3 s after their onset by design; a match may be that far off.
constexpr double kOnsetTolerance = 0.5;

// CPU time of the calling thread alone. The offline run reads this clock, and its label says the
// model runs inline on that thread, so the time of other threads is left out.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU time summed over every thread of the process, so the runs set up in real time also count any
// work done off the calling thread.
double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Takes the values by copy so the sort leaves the caller's vector untouched. For an even count it
// returns the upper of the two middle values: 4 values give index 2. An empty vector gives 0,
// which printPath shows as 0.0 ms when nothing matched.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the whole file as raw bytes. A file that cannot be opened throws, and nothing here or in
// main catches it, so the benchmark stops there.
std::vector<unsigned char> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The embedded model against the plain translation of the same graph: runs alternate between
// the two, so that both see the same load from other programs on the machine.
void modelRunTime() {
    // The plain model comes from the file named by QVL_BENCH_PLAIN_MODEL_FILE; the embedded one
    // needs no file.
    const std::vector<unsigned char> plainModel = readFile(QVL_BENCH_PLAIN_MODEL_FILE);
    auto plain = std::make_unique<basic_pitch::InferenceSession>(basic_pitch::InferenceAccelerator::directMl,
                                                                 basic_pitch::OnnxRuntimeLibrary::instance(),
                                                                 std::span<const unsigned char>(plainModel));
    auto embedded = basic_pitch::makeInferenceSession(basic_pitch::InferenceAccelerator::directMl);
    // Index 0 is the plain session and index 1 the embedded one; milliseconds, all and the printed
    // columns use the same order.
    basic_pitch::InferenceSession* const sessions[] = {plain.get(), embedded.get()};

    const int chord[] = {48, 55, 64, 72};
    const signals::Signal audio = signals::pianoChord(chord, 2.5, basic_pitch::kModelSampleRate, 0.25f);
    // One model window from the start of the 2.5 s chord; the audio must hold at least
    // kModelWindowSamples samples for this copy.
    std::vector<float> window(audio.begin(), audio.begin() + basic_pitch::kModelWindowSamples);
    std::vector<float> outputs(basic_pitch::kModelOutputValues);
    // Fixed-extent spans require the vectors to hold exactly the window and output sizes, which
    // their construction guarantees.
    const std::span<const float, basic_pitch::kModelWindowSamples> in(window.data(), window.size());
    const std::span<float, basic_pitch::kModelOutputValues> out(outputs.data(), outputs.size());
    // Runs each session once untimed, so the first run's setup is not counted in the medians.
    for (auto* session : sessions) {
        session->run(in, out); // warm-up
    }

    // Each round makes 20 runs per session, so 5 rounds give 100 timed runs each, and 200 in all.
    constexpr int kRounds = 5;
    constexpr int kRunsPerRound = 20;
    std::vector<double> all[2];
    std::printf("model run per window (1 thread), plain translation and embedded model alternating\n");
    std::printf("  %-50s %10s %10s %8s\n", "", "plain", "embedded", "ratio");
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> milliseconds[2];
        for (int i = 0; i < kRunsPerRound; ++i) {
            // The two sessions take turns run by run, rather than one finishing all its runs
            // before the other starts.
            for (int s = 0; s < 2; ++s) {
                const auto start = std::chrono::steady_clock::now();
                sessions[s]->run(in, out);
                milliseconds[s].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
        char label[64];
        std::snprintf(label, sizeof label, "round %d of %d runs, median", round + 1, kRunsPerRound);
        const double plainMs = median(milliseconds[0]);
        const double embeddedMs = median(milliseconds[1]);
        // A ratio above 1 means the plain translation took longer than the embedded model in that
        // round.
        std::printf("  %-50s %7.2f ms %7.2f ms %8.2f\n", label, plainMs, embeddedMs, plainMs / embeddedMs);
        for (int s = 0; s < 2; ++s) {
            all[s].insert(all[s].end(), milliseconds[s].begin(), milliseconds[s].end());
        }
    }
    // Hop length in milliseconds: hop samples divided by the model's sample rate, times 1000.
    const double hopMs = basic_pitch::ModelTiming{}.hopSamples() / basic_pitch::kModelSampleRate * 1000.0;
    const double plainMs = median(all[0]);
    const double embeddedMs = median(all[1]);
    std::printf("  %-50s %7.2f ms %7.2f ms %8.2f\n", "median of all runs", plainMs, embeddedMs, plainMs / embeddedMs);
    // Below 1.0 a window's run finishes in less time than one hop of audio.
    std::printf("  %-50s %10.3f %10.3f\n", "median run / hop (69.7 ms)", plainMs / hopMs, embeddedMs / hopMs);
    // Reports only whether the embedded session ended up on the CPU, not which accelerator it used
    // otherwise.
    std::printf("  %-50s %10s\n", "provider",
                embedded->accelerator() == basic_pitch::InferenceAccelerator::cpu ? "CPU" : "accelerated");
}

struct PathResult {
    signals::Score score;
    double cpuSecondsPerAudioSecond = 0.0;
    double audioSecondsPerWallSecond = 0.0;
    std::uint64_t droppedFrames = 0;
};

// How the host calls: set up offline, or in real time at the audio's pace, or in real time and
// then as fast as it can with blocks left alone or marked offline.
enum class HostRun : std::uint8_t { offline, atAudioPace, fullSpeedUnmarked, fullSpeedMarkedOffline };

// Plays the chords through a prepared engine in blocks.
PathResult playChords(const signals::Rendering& chords, HostRun run) {
    // The offline flag chooses both how the engine is prepared and which CPU clock is read.
    const bool offline = run == HostRun::offline;
    NoteEngine engine;
    engine.prepare(kRate, offline);
    EngineSettings settings;
    settings.polyphony = true;
    // Twelve voices leaves room above the largest voicing in the chord set, which has six notes.
    settings.maximumPolyphony = 12;
    auto batch = std::make_unique<NoteEventBatch>();
    signals::NoteCollector collector;

    const double cpuStart = offline ? threadSeconds() : processSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (std::size_t start = 0; start < chords.audio.size(); start += kBlock) {
        if (run == HostRun::atAudioPace) {
            // Sleeps until the block's own time in the audio has passed: the block at sample 48000
            // waits until 1 s after wallStart, which paces the run at the audio's speed.
            std::this_thread::sleep_until(wallStart +
                                          std::chrono::duration<double>(static_cast<double>(start) / kRate));
        }
        const std::size_t end = std::min(chords.audio.size(), start + kBlock);
        // The second argument is false only for the run marked offline; the other three runs pass
        // true.
        engine.beginBlock(static_cast<std::int32_t>(end - start), run != HostRun::fullSpeedMarkedOffline);
        for (std::size_t n = start; n < end; ++n) {
            // The offset is the sample's position inside its block. The batch is reused for every
            // sample, and its events are collected right after each call, stamped at the absolute
            // time n / kRate.
            engine.processSample(chords.audio[n], settings, static_cast<std::int32_t>(n - start), *batch);
            signals::collectEngineEvents(collector, *batch, static_cast<double>(n) / kRate);
        }
    }
    PathResult result;
    // Uses the same clock as cpuStart, so the difference is meaningful.
    const double cpu = (offline ? threadSeconds() : processSeconds()) - cpuStart;
    const double audioSeconds = static_cast<double>(chords.audio.size()) / kRate;
    result.cpuSecondsPerAudioSecond = cpu / audioSeconds;
    result.audioSecondsPerWallSecond =
        audioSeconds / std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    result.droppedFrames = engine.droppedPolyphonicFrames();
    // Closes any notes still sounding when the audio ends, before the notes are read.
    collector.finish(audioSeconds);
    const std::vector<signals::DetectedNote> detected = collector.notes();
    // A detected note may start up to kOnsetTolerance after its chord and still match.
    result.score = signals::scoreNotes(chords.notes, detected, kOnsetTolerance);
    return result;
}

void printPath(const char* name, const PathResult& r) {
    std::printf("%s\n", name);
    std::printf("  %-50s %10.4f s\n", "CPU time per second of audio", r.cpuSecondsPerAudioSecond);
    std::printf("  %-50s %10.1f\n", "seconds of audio per second of wall time", r.audioSecondsPerWallSecond);
    std::printf("  %-50s %10.1f ms\n", "median delay, chord onset to note-on", median(r.score.onsetLatencies) * 1000.0);
    // Guards max_element, whose result cannot be dereferenced when no onset matched.
    if (!r.score.onsetLatencies.empty()) {
        std::printf("  %-50s %10.1f ms\n", "largest delay",
                    *std::max_element(r.score.onsetLatencies.begin(), r.score.onsetLatencies.end()) * 1000.0);
    }
    std::printf("  %-50s %6zu / %zu / %zu\n", "true positives / false positives / false negatives",
                r.score.truePositives, r.score.falsePositives, r.score.falseNegatives);
    std::printf("  %-50s %10.3f\n", "note F1 (onset within 0.5 s)", r.score.f1);
    // Cast so the value fits the %llu format on every platform.
    std::printf("  %-50s %10llu\n", "dropped frames", static_cast<unsigned long long>(r.droppedFrames));
}

} // namespace

int main() {
    std::printf("Polyphonic path at %.0f Hz, blocks of %d\n\n", kRate, kBlock);
    modelRunTime();
    std::printf("\n");
    // With chordSequence's defaults the lead-in, chords and rests span 0.5 + 24 × (1.0 + 0.6) =
    // 38.9 s. The same rendering feeds three runs, so their differences come only from how the
    // host calls.
    const signals::Rendering offlineChords = bench::chordSequence(24, kRate);
    printPath("offline (model inline on the calling thread), 24 chords of 2 to 6 notes",
              playChords(offlineChords, HostRun::offline));
    printPath("set up in real time, as fast as it goes, blocks marked offline, the same 24 chords; CPU of the process",
              playChords(offlineChords, HostRun::fullSpeedMarkedOffline));
    printPath("set up in real time, as fast as it goes, blocks left alone, the same 24 chords; CPU of the process",
              playChords(offlineChords, HostRun::fullSpeedUnmarked));
    // 0.5 + 10 × 1.6 = 16.5 s of chords and rests; the paced run takes about that long in wall
    // time.
    const signals::Rendering realTimeChords = bench::chordSequence(10, kRate);
    printPath("real time (worker thread, paced by the clock), 10 chords; CPU of the whole process",
              playChords(realTimeChords, HostRun::atAudioPace));
    return 0;
}
