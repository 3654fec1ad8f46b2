// Accuracy and cost of the monophonic note engine on generated melodies.
//
// Reproduce with one command from the repository root:
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench --target qvl_note_engine_bench -j3 && build-bench/bench/engine/qvl_note_engine_bench
//
// For each timbre a melody of 40 notes over E2 to E6 (MIDI 40 to 88) is rendered at each host
// rate and played through NoteEngine::processSample in blocks of 512 samples with the default
// settings. A detected note counts when its pitch is right and its onset lies within 50 ms of
// the true onset (F1@150 repeats the score with 150 ms, and the onset latencies, detected minus
// true onset, are taken over those matches). Cost is the CPU time of processSample per second
// of audio at 48 kHz.
//
// The cost is also given on white noise and on the plucks of every set below.
//
// The single-note sweep plays every pitch from E2 to E6 alone, rising, each for 0.5 s after 1 s of
// silence, once with a 5 ms fade-in and once starting abruptly, through one engine per timbre and
// rate. It counts the notes whose first note-on has a wrong pitch (and those more than a semitone
// off, and those without any note-on) and gives the delay of each note's first right note-on
// after its true onset.
//
// The plucked sweep plays the same single notes as Karplus-Strong strings starting abruptly, in
// sets of one excitation each (noise seeds, brighter and darker loop filters and fills, faster
// and slower decays), each once as the loop filter lets high notes die away sooner and once
// ringing as long at every pitch, as a guitar's high string does, and played harder. It counts per set the notes
// without any note-on, those split into two or more note-ons, those with a note-on more than a
// semitone off, those whose first note-on has another pitch and those cut short (a note of the
// right pitch that ended before 70 % of the time the pluck sounds above the threshold, while it
// was still 20 dB above it); the pitches of each kind follow the counts.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/note_engine.h"
#include "engine/note_engine_impl.h"
#include "tools/signals/engine_events.h"
#include "tools/signals/signals.h"

namespace {

using namespace qvl;
using signals::Timbre;

constexpr std::size_t kHostBlock = 512;
constexpr int kMelodyNotes = 40;

struct Melody {
    const char* name;
    Timbre timbre;
};

const Melody kMelodies[] = {
    {"plucked string", Timbre::Plucked},
    {"bowed + vibrato", Timbre::Bowed},
    {"voice (formants)", Timbre::Voice},
    {"sawtooth", Timbre::Sawtooth},
    {"sine", Timbre::Sine},
};

// Random walk over E2..E6 with varied durations, levels and rests; fixed seed.
signals::Rendering renderMelody(Timbre timbre, double rate, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pitch(kLowestNote, kHighestNote);
    std::uniform_real_distribution<double> duration(0.18, 0.6);
    std::uniform_real_distribution<double> rest(0.0, 0.25);
    std::uniform_real_distribution<float> level(0.15f, 0.6f);
    signals::SequenceBuilder builder;
    builder.rest(0.2);
    for (int i = 0; i < kMelodyNotes; ++i) {
        builder.then(pitch(random), duration(random), level(random), timbre);
        builder.rest(rest(random));
    }
    return builder.render(rate, seed, 0.5);
}

// Runs the engine over the audio, returns the notes it played and the CPU seconds spent.
struct Run {
    std::vector<signals::DetectedNote> notes;
    double cpuSeconds = 0.0;
};

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The public engine when its polyphonic worker can be built here, else the same analysis
// without the worker (the worker is idle with Polyphony off either way).
struct Engine {
    explicit Engine(double rate) {
        try {
            if (publicEngine.prepare(rate, true)) {
                usePublic = true;
                return;
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "note: polyphonic worker unavailable (%s); timing the analysis alone\n", error.what());
        }
        impl = std::make_unique<NoteEngine::Impl>();
        impl->configureAnalysis(rate);
    }

    void process(float sample, const EngineSettings& settings, std::int32_t offset, NoteEventBatch& batch) {
        if (usePublic) {
            publicEngine.processSample(sample, settings, offset, batch);
        } else {
            impl->processSample(sample, settings, offset, batch);
        }
    }

    NoteEngine publicEngine;
    std::unique_ptr<NoteEngine::Impl> impl;
    bool usePublic = false;
};

Run runEngine(const signals::Signal& audio, double rate) {
    Engine engine(rate);
    const EngineSettings settings{};
    NoteEventBatch batch;
    Run run;
    signals::NoteCollector collector;
    double spent = 0.0;
    for (std::size_t blockStart = 0; blockStart < audio.size(); blockStart += kHostBlock) {
        const std::size_t end = std::min(audio.size(), blockStart + kHostBlock);
        const double blockBegin = cpuNow();
        for (std::size_t n = blockStart; n < end; ++n) {
            engine.process(audio[n], settings, static_cast<std::int32_t>(n - blockStart), batch);
            signals::collectEngineEvents(collector, batch, static_cast<double>(n) / rate);
        }
        spent += cpuNow() - blockBegin; // bookkeeping above is included; it is tiny next to the engine
    }
    collector.finish(static_cast<double>(audio.size()) / rate);
    run.notes = collector.notes();
    run.cpuSeconds = spent;
    return run;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

const Melody kSweepTimbres[] = {
    {"sine", Timbre::Sine},
    {"square", Timbre::Square},
    {"sawtooth", Timbre::Sawtooth},
    {"plucked string", Timbre::Plucked},
    {"voice (formants)", Timbre::Voice},
};

void printSingleNoteSweep(const char* onset, double attackSeconds) {
    std::printf("\nSingle notes E2..E6 after 1 s of silence, %s: first note-on of each note\n\n", onset);
    std::printf("%-18s %7s %6s %6s %6s %6s %9s %9s %9s\n", "timbre", "rate", "notes", "wrong", ">1 st", "none",
                "right p50", "right p90", "right max");
    for (const Melody& timbre : kSweepTimbres) {
        for (double rate : NoteEngine::kAcceptedSampleRates) {
            const signals::Rendering sweep = signals::singleNoteSweep(timbre.timbre, kLowestNote, kHighestNote, rate,
                                                                      {.attackSeconds = attackSeconds});
            const Run run = runEngine(sweep.audio, rate);
            std::size_t wrong = 0;
            std::size_t farOff = 0;
            std::size_t none = 0;
            std::vector<double> delays;
            for (const signals::FirstNoteOn& first : signals::firstNoteOns(sweep.notes, run.notes)) {
                wrong += first.wrong() ? 1 : 0;
                farOff += first.found() && std::abs(first.pitch - first.truePitch) > 1 ? 1 : 0;
                none += first.found() ? 0 : 1;
                if (first.rightDelaySeconds >= 0.0) {
                    delays.push_back(first.rightDelaySeconds);
                }
            }
            std::printf("%-18s %7.0f %6zu %6zu %6zu %6zu %6.1f ms %6.1f ms %6.1f ms\n", timbre.name, rate,
                        sweep.notes.size(), wrong, farOff, none, 1000.0 * percentile(delays, 0.5),
                        1000.0 * percentile(delays, 0.9), 1000.0 * percentile(delays, 1.0));
        }
    }
}

std::string pitchList(const std::vector<int>& pitches) {
    std::string text;
    for (const int pitch : pitches) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(pitch);
    }
    return text.empty() ? "-" : text;
}

void printPluckedSweep() {
    std::printf(
        "\nPlucked single notes E2..E6 after 1 s of silence, abrupt: notes missing, split into two or more,\n"
        "with a note-on more than a semitone off, with a wrong first note-on, cut short while loud\n\n");
    std::printf("%-24s %7s %6s %5s %5s %5s %5s %5s  %s\n", "set", "rate", "notes", "miss", "split", ">1 st", "first",
                "short", "pitches: missing / split / >1 st / first / short");
    int totals[5] = {0, 0, 0, 0, 0};
    for (const signals::PluckSet& set : signals::pluckSets()) {
        for (double rate : NoteEngine::kAcceptedSampleRates) {
            const signals::Rendering sweep = signals::pluckedSweep(set.shape, kLowestNote, kHighestNote, rate, set.seed,
                                                                   {.attackSeconds = 0.0, .level = set.level});
            const Run run = runEngine(sweep.audio, rate);
            const signals::SweepFaults faults =
                signals::sweepFaults(sweep.notes, run.notes, {sweep.audio, rate, EngineSettings{}.inputThreshold});
            totals[0] += static_cast<int>(faults.missing.size());
            totals[1] += static_cast<int>(faults.split.size());
            totals[2] += static_cast<int>(faults.farOff.size());
            totals[3] += static_cast<int>(faults.wrongFirst.size());
            totals[4] += static_cast<int>(faults.cutShort.size());
            std::printf("%-24s %7.0f %6zu %5zu %5zu %5zu %5zu %5zu  %s / %s / %s / %s / %s\n", set.name, rate,
                        sweep.notes.size(), faults.missing.size(), faults.split.size(), faults.farOff.size(),
                        faults.wrongFirst.size(), faults.cutShort.size(), pitchList(faults.missing).c_str(),
                        pitchList(faults.split).c_str(), pitchList(faults.farOff).c_str(),
                        pitchList(faults.wrongFirst).c_str(), pitchList(faults.cutShort).c_str());
        }
    }
    std::printf("%-24s %7s %6s %5d %5d %5d %5d %5d\n", "all sets", "", "", totals[0], totals[1], totals[2], totals[3],
                totals[4]);
}

} // namespace

// Cost at 48 kHz on input that keeps the correlations busy: white noise, where no lock holds,
// and plucks of every set, whose locks are checked against their fractions and multiples.
void printInputCosts() {
    constexpr double kRate = 48000.0;
    const signals::Signal noise = signals::whiteNoise(60.0, kRate, 0.3f, 99);
    signals::Signal plucks;
    for (const signals::PluckSet& set : signals::pluckSets()) {
        const signals::Rendering sweep = signals::pluckedSweep(set.shape, kLowestNote, kHighestNote, kRate, set.seed,
                                                               {.attackSeconds = 0.0, .level = set.level});
        plucks.insert(plucks.end(), sweep.audio.begin(), sweep.audio.end());
    }
    const std::pair<const char*, const signals::Signal*> inputs[] = {{"white noise", &noise}, {"plucks", &plucks}};
    for (const auto& [name, audio] : inputs) {
        const double seconds = static_cast<double>(audio->size()) / kRate;
        std::printf("Cost at 48 kHz on %s: %.3f ms CPU per second of audio (%.1f s of audio)\n", name,
                    1000.0 * runEngine(*audio, kRate).cpuSeconds / seconds, seconds);
    }
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--plucked") {
        printPluckedSweep(); // the plucked sweep alone
        return 0;
    }
    std::printf("Monophonic note engine: %d-note melodies over E2..E6, onset tolerance 50 ms, blocks of %zu\n\n",
                kMelodyNotes, kHostBlock);
    std::printf("%-18s %7s %6s %6s %6s %6s %6s %7s %9s %9s\n", "melody", "rate", "notes", "found", "prec", "recall",
                "F1", "F1@150", "lat p50", "lat p90");
    double audioSeconds48 = 0.0;
    double cpuSeconds48 = 0.0;
    for (const Melody& melody : kMelodies) {
        for (double rate : NoteEngine::kAcceptedSampleRates) {
            const signals::Rendering rendering = renderMelody(melody.timbre, rate, 1234);
            const Run run = runEngine(rendering.audio, rate);
            const signals::Score score = signals::scoreNotes(rendering.notes, run.notes, 0.05);
            const signals::Score late = signals::scoreNotes(rendering.notes, run.notes, 0.15);
            std::printf("%-18s %7.0f %6zu %6zu %6.3f %6.3f %6.3f %7.3f %6.1f ms %6.1f ms\n", melody.name, rate,
                        rendering.notes.size(), run.notes.size(), score.precision, score.recall, score.f1, late.f1,
                        1000.0 * percentile(late.onsetLatencies, 0.5), 1000.0 * percentile(late.onsetLatencies, 0.9));
            if (rate == 48000.0) {
                audioSeconds48 += static_cast<double>(rendering.audio.size()) / rate;
                cpuSeconds48 += run.cpuSeconds;
            }
        }
    }
    const double perSecond = cpuSeconds48 / audioSeconds48;
    std::printf("\nCost at 48 kHz: %.3f ms CPU per second of audio (%.1f s of audio), %.0fx faster than real time\n",
                1000.0 * perSecond, audioSeconds48, 1.0 / perSecond);
    printInputCosts();
    printSingleNoteSweep("5 ms fade-in", 0.005);
    printSingleNoteSweep("abrupt onset", 0.0);
    printPluckedSweep();
    return 0;
}
