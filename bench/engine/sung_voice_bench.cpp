// Held sung notes through the monophonic note engine: which come out an octave low, wrong or
// split.
//
// Reproduce from the repository root:
//   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target qvl_sung_voice_bench -j3 && build/bench/engine/qvl_sung_voice_bench
//
// Every set is a row of held notes, each alone after 0.5 s of silence, played through one
// engine with the default settings (Polyphony off). First the cases on which a period choice has
// been seen to give octave-low notes, then the sweep of "ah", "ee" and "oo" over G2..E5. Per set
// it prints the notes sung and the notes with each fault, then their pitches:
//   oct-low  an output note an octave low (within a semitone) lasting 0.1 s or more
//   wrong    any other output note two or more semitones off
//   split    two or more note-ons at the sung pitch (within a semitone)
//   missing  no output note at the sung pitch
// A note's output notes are those whose note-ons lie between the middles of the silences before
// and after it.
//
// Options:
//   --cases | --sweep  only the cases, or only the sweep
//   --step N           the sweep sings every N-th note only
//   --set TEXT         only sets whose name holds TEXT
//   --show MIDI        also list the output notes of every note sung at that pitch, with their
//                      times from the sung onset
//   --jobs N           sets run on N threads (3)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/note_engine_impl.h"
#include "tools/signals/engine_events.h"
#include "tools/signals/plugin_defaults.h"
#include "tools/signals/sung_voices.h"

namespace {

using namespace qvl;
using signals::DetectedNote;
using signals::SungSet;

struct Options {
    bool cases = true;
    bool sweep = true;
    int step = 1;
    std::string setFilter;
    int showPitch = -1;
    int jobs = 3;
};

struct SetResult {
    signals::Rendering rendering;
    std::vector<DetectedNote> notes;
    signals::HeldNoteFaults faults;
};

std::vector<DetectedNote> playThroughEngine(const signals::Signal& audio, double rate) {
    auto impl = std::make_unique<NoteEngine::Impl>();
    impl->configureAnalysis(rate);
    const EngineSettings settings = signals::pluginDefaultSettings();
    NoteEventBatch batch{};
    signals::NoteCollector collector;
    for (std::size_t n = 0; n < audio.size(); ++n) {
        impl->processSample(audio[n], settings, 0, batch);
        signals::collectEngineEvents(collector, batch, static_cast<double>(n) / rate);
    }
    collector.finish(static_cast<double>(audio.size()) / rate);
    return collector.notes();
}

std::string pitchesOf(const std::vector<std::size_t>& indices, const std::vector<signals::Note>& truth) {
    std::string text;
    for (const std::size_t i : indices) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(truth[i].pitch);
    }
    return text.empty() ? "-" : text;
}

void printShown(const SetResult& result, int pitch) {
    const std::vector<signals::Note>& truth = result.rendering.notes;
    for (std::size_t t = 0; t < truth.size(); ++t) {
        if (truth[t].pitch != pitch) {
            continue;
        }
        const auto [begin, end] = signals::heldNoteSpan(truth, t);
        std::printf("    note %zu, sung %.3f..%.3f s:", t, truth[t].onsetSeconds,
                    truth[t].onsetSeconds + truth[t].durationSeconds);
        bool any = false;
        for (const DetectedNote& d : result.notes) {
            if (d.onsetSeconds >= begin && d.onsetSeconds < end) {
                std::printf("  %d %+.3f..%+.3f (%.3f s)", d.pitch, d.onsetSeconds - truth[t].onsetSeconds,
                            d.offsetSeconds - truth[t].onsetSeconds, d.offsetSeconds - d.onsetSeconds);
                any = true;
            }
        }
        std::printf("%s\n", any ? "" : "  none");
    }
}

void runSets(const char* title, const std::vector<SungSet>& sets, const Options& options) {
    std::vector<const SungSet*> chosen;
    for (const SungSet& set : sets) {
        if (set.name.find(options.setFilter) != std::string::npos) {
            chosen.push_back(&set);
        }
    }
    if (chosen.empty()) {
        return;
    }
    std::vector<SetResult> results(chosen.size());
    std::atomic<std::size_t> nextSet{0};
    auto work = [&] {
        for (std::size_t i = nextSet++; i < chosen.size(); i = nextSet++) {
            SetResult& result = results[i];
            result.rendering = signals::renderSungSet(*chosen[i]);
            result.notes = playThroughEngine(result.rendering.audio, chosen[i]->sampleRate);
            result.faults = signals::heldNoteFaults(result.rendering.notes, result.notes);
        }
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < std::max(options.jobs, 1); ++j) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::printf("\n%s\n\n%-52s %6s %7s %6s %6s %7s  %s\n", title, "set", "notes", "oct-low", "wrong", "split",
                "missing", "pitches: oct-low / wrong / split / missing");
    std::size_t totals[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const SetResult& r = results[i];
        const signals::HeldNoteFaults& f = r.faults;
        const std::vector<signals::Note>& truth = r.rendering.notes;
        totals[0] += truth.size();
        totals[1] += f.octaveLow.size();
        totals[2] += f.wrong.size();
        totals[3] += f.split.size();
        totals[4] += f.missing.size();
        std::printf("%-52s %6zu %7zu %6zu %6zu %7zu  %s / %s / %s / %s\n", chosen[i]->name.c_str(), truth.size(),
                    f.octaveLow.size(), f.wrong.size(), f.split.size(), f.missing.size(),
                    pitchesOf(f.octaveLow, truth).c_str(), pitchesOf(f.wrong, truth).c_str(),
                    pitchesOf(f.split, truth).c_str(), pitchesOf(f.missing, truth).c_str());
        if (options.showPitch >= 0) {
            printShown(r, options.showPitch);
        }
    }
    std::printf("%-52s %6zu %7zu %6zu %6zu %7zu\n", "all", totals[0], totals[1], totals[2], totals[3], totals[4]);
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--cases") {
            options.sweep = false;
        } else if (arg == "--sweep") {
            options.cases = false;
        } else if (arg == "--step" && hasValue) {
            options.step = std::atoi(argv[++i]);
        } else if (arg == "--set" && hasValue) {
            options.setFilter = argv[++i];
        } else if (arg == "--show" && hasValue) {
            options.showPitch = std::atoi(argv[++i]);
        } else if (arg == "--jobs" && hasValue) {
            options.jobs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--cases | --sweep] [--step N] [--set TEXT] [--show MIDI] [--jobs N]\n"
                         "unknown or incomplete option: %s\n",
                         argv[0], argv[i]);
            return false;
        }
    }
    return options.step >= 1 && options.jobs >= 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        return 2;
    }
    std::printf("Held sung notes through the note engine, default settings, 1.5 s each after 0.5 s of silence\n");
    if (options.cases) {
        runSets("Octave cases", signals::sungOctaveCases(), options);
    }
    if (options.sweep) {
        char title[96];
        std::snprintf(title, sizeof title,
                      "Sweep: jitter 0.5 %%, shimmer 2.5 %%, breath 0.1; notes G2..E5 in steps of %d semitones",
                      options.step);
        runSets(title, signals::sungSweepSets(options.step), options);
    }
    return 0;
}
