// The monophonic note engine and aubionotes side by side on sampled instruments.
//
// Reproduce with one command from the repository root:
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench --target qvl_recorded_instruments_bench -j3 && build-bench/bench/engine/qvl_recorded_instruments_bench
//
// Seeded melodies of 24 notes in each instrument's range (legato, detached notes, rests,
// repeated notes, varied velocities) are rendered by fluidsynth with the FluidR3 General MIDI
// sound font, dry and in a reverberant room, at 44.1 and 48 kHz. Every file goes through the
// engine's processSample with the default settings and the instrument's input profile
// (Plucked for guitars and basses), and through `aubionotes -i FILE` with its defaults. Both
// note lists are scored alike (tools/recorded/recorded_score.h defines every column): each
// system's fixed delay is estimated once per instrument and room from all its files, and taken
// off before scoring. Cost is the engine's CPU time per second of audio on these files.
//
// Options: --instrument NAME (repeatable), --room dry|room, --rate 44100|48000, --melodies N
// (seeds 1..N, 4 by default), --named (the short fixtures of named changes instead of the
// melodies), --show (every wrong, extra and missing note), --truth (every file's notes and what
// each system played, delay off), --no-aubio, --jobs N (3), --cache DIR, --held-out (the
// instruments the tests never play), --soundfont FILE (another General MIDI font, such as
// /usr/share/sounds/sf3/MuseScore_General.sf3), --first-seed K (seeds K..K+N-1).
// Renderings are cached in $QVL_RECORDED_CACHE or /tmp/qvl_recorded_cache.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/note_engine_impl.h"
#include "tools/recorded/aubio_notes.h"
#include "tools/recorded/fluid_render.h"
#include "tools/recorded/recorded_score.h"
#include "tools/signals/engine_events.h"
#include "tools/signals/plugin_defaults.h"

namespace {

using namespace qvl;
using recorded::Room;

// Samples per host block for the engine; the last block of a file may be shorter.
constexpr std::size_t kHostBlock = 512;

// Command-line settings, filled by parse; their defaults are the run without options.
struct Options {
    std::vector<std::string> instruments;
    // Empty room and rate accept every room and every render rate in jobsOf.
    std::optional<Room> room;
    std::optional<double> rate;
    int melodies = 4;
    // Seeds run from firstSeed to firstSeed + melodies - 1: the defaults give seeds 1 to 4.
    int firstSeed = 1;
    bool heldOut = false;
    // Left empty, the heading names FluidR3 GM as the sound font.
    std::filesystem::path soundFont;
    bool named = false;
    bool show = false;
    bool truth = false;
    bool aubio = true;
    int jobs = 3;
    std::filesystem::path cache = recorded::defaultCacheFolder();
};

// One melody in one room at one rate. A single worker thread fills its recording and both note
// lists; error is set when any of those steps threw.
struct Job {
    recorded::Melody melody;
    Room room;
    double rate;
    recorded::Recording recording;
    std::vector<signals::DetectedNote> engineNotes;
    std::vector<signals::DetectedNote> aubioNotes;
    // Only the engine's processing, as measured in runEngine; rendering and aubionotes are not
    // counted.
    double cpuSeconds = 0.0;
    std::string error;
};

// Per-thread CPU clock: jobs run in parallel, so a process clock would also add the work of the
// other workers.
double threadCpuNow() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The engine's analysis without the polyphonic worker, idle with Polyphony off.
std::vector<signals::DetectedNote> runEngine(const std::vector<float>& audio, double rate, std::uint8_t profile,
                                             double& cpuSeconds) {
    // The analysis is built directly, without the public engine, and configured for this file's
    // rate.
    auto impl = std::make_unique<NoteEngine::Impl>();
    impl->configureAnalysis(rate);
    // Default settings adjusted by the instrument's input profile.
    const EngineSettings settings = signals::pluginDefaultSettings(profile);
    NoteEventBatch batch;
    signals::NoteCollector collector;
    double spent = 0.0;
    // Only the block loop is timed, and each block's time is added to spent, so work outside the
    // loop is not counted.
    for (std::size_t blockStart = 0; blockStart < audio.size(); blockStart += kHostBlock) {
        const std::size_t end = std::min(audio.size(), blockStart + kHostBlock);
        const double begin = threadCpuNow();
        for (std::size_t n = blockStart; n < end; ++n) {
            impl->processSample(audio[n], settings, static_cast<std::int32_t>(n - blockStart), batch);
            signals::collectEngineEvents(collector, batch, static_cast<double>(n) / rate);
        }
        spent += threadCpuNow() - begin;
    }
    // Closes notes still open at the end of the file.
    collector.finish(static_cast<double>(audio.size()) / rate);
    cpuSeconds = spent;
    return collector.notes();
}

// Every room other than Dry prints as "room".
const char* roomName(Room room) { return room == Room::Dry ? "dry" : "room"; }

// MIDI numbering with 60 as C4: 60 % 12 = 0 gives "C" and 60 / 12 - 1 = 4 gives the octave. A
// negative pitch prints as "-".
std::string pitchName(int pitch) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (pitch < 0) {
        return "-";
    }
    return std::string(names[pitch % 12]) + std::to_string(pitch / 12 - 1);
}

void usage() {
    std::fprintf(stderr,
                 "usage: qvl_recorded_instruments_bench [--instrument NAME]... [--room dry|room] [--rate 44100|48000]\n"
                 "       [--melodies N] [--named] [--show] [--truth] [--no-aubio] [--jobs N] [--cache DIR]\n"
                 "       [--held-out] [--soundfont FILE] [--first-seed K]\n");
}

// A flag that needs a value matches only when another argument follows it. Otherwise, like any
// unknown argument, it falls to usage, and the empty result makes main return 2.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--instrument" && hasValue) {
            options.instruments.push_back(argv[++i]);
            // A name is accepted when either the regular or the held-out set has it; otherwise
            // every known name is listed.
            if (recorded::findInstrument(options.instruments.back()) == nullptr) {
                std::fprintf(stderr, "no instrument named \"%s\"; the instruments are:", argv[i]);
                for (const auto set : {recorded::instruments(), recorded::heldOutInstruments()}) {
                    for (const recorded::Instrument& instrument : set) {
                        // Printed by length and pointer with %.*s, so the name need not end in a
                        // null character.
                        std::fprintf(stderr, " \"%.*s\"", static_cast<int>(instrument.name.size()),
                                     instrument.name.data());
                    }
                }
                std::fprintf(stderr, "\n");
                return std::nullopt;
            }
        } else if (arg == "--room" && hasValue) {
            const std::string value = argv[++i];
            if (value != "dry" && value != "room") {
                usage();
                return std::nullopt;
            }
            options.room = value == "dry" ? Room::Dry : Room::Reverberant;
        } else if (arg == "--rate" && hasValue) {
            // atof turns text that is not a number into 0, which fails the check like any rate
            // other than the two accepted ones.
            options.rate = std::atof(argv[++i]);
            if (*options.rate != 44100.0 && *options.rate != 48000.0) {
                usage();
                return std::nullopt;
            }
        } else if (arg == "--melodies" && hasValue) {
            // Zero, negative or non-numeric counts become 1 through max and atoi; --jobs and
            // --first-seed below are clamped the same way.
            options.melodies = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--jobs" && hasValue) {
            options.jobs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--first-seed" && hasValue) {
            options.firstSeed = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--soundfont" && hasValue) {
            options.soundFont = argv[++i];
        } else if (arg == "--held-out") {
            options.heldOut = true;
        } else if (arg == "--cache" && hasValue) {
            options.cache = argv[++i];
        } else if (arg == "--named") {
            options.named = true;
        } else if (arg == "--show") {
            options.show = true;
        } else if (arg == "--truth") {
            options.truth = true;
        } else if (arg == "--no-aubio") {
            options.aubio = false;
        } else {
            usage();
            return std::nullopt;
        }
    }
    return options;
}

std::span<const recorded::Instrument> instrumentSet(const Options& options) {
    return options.heldOut ? recorded::heldOutInstruments() : recorded::instruments();
}

// An empty instrument list selects every instrument.
bool selected(const Options& options, const recorded::Instrument& instrument) {
    return options.instruments.empty() || std::find(options.instruments.begin(), options.instruments.end(),
                                                    std::string(instrument.name)) != options.instruments.end();
}

// Collects the melodies first, then makes one job for each melody, room and render rate that the
// options allow.
std::vector<Job> jobsOf(const Options& options) {
    std::vector<recorded::Melody> melodies;
    if (options.named) {
        // The named changes are moved out of the returned list rather than copied.
        for (recorded::Melody& melody : recorded::namedChanges()) {
            if (selected(options, *melody.instrument)) {
                melodies.push_back(std::move(melody));
            }
        }
    } else {
        for (const recorded::Instrument& instrument : instrumentSet(options)) {
            if (selected(options, instrument)) {
                // Each seed gives one melody, so the defaults give four melodies per instrument.
                for (int seed = options.firstSeed; seed < options.firstSeed + options.melodies; ++seed) {
                    melodies.push_back(recorded::seededMelody(instrument, static_cast<std::uint32_t>(seed)));
                }
            }
        }
    }
    std::vector<Job> jobs;
    for (const recorded::Melody& melody : melodies) {
        for (const Room room : {Room::Dry, Room::Reverberant}) {
            for (const double rate : recorded::kRenderRates) {
                // An unset room or rate lets every value through.
                if ((!options.room || *options.room == room) && (!options.rate || *options.rate == rate)) {
                    // Results start empty; runJobs fills them.
                    jobs.push_back({melody, room, rate, {}, {}, {}, 0.0, {}});
                }
            }
        }
    }
    return jobs;
}

// Workers share the jobs through an atomic counter: each next++ hands out an index that no other
// thread gets, and a worker stops once the index passes the end. Each job is written by one thread
// only, and all threads are joined before main reads the results.
void runJobs(std::vector<Job>& jobs, const Options& options) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            Job& job = jobs[i];
            // The catch stores the message in the job. An exception leaving a thread's function
            // would call std::terminate.
            try {
                job.recording = recorded::render(job.melody, job.room, job.rate, options.cache, options.soundFont);
                job.engineNotes =
                    runEngine(job.recording.audio, job.rate, job.melody.instrument->profile, job.cpuSeconds);
                if (options.aubio) {
                    // aubionotes reads the rendered file, not the audio in memory.
                    job.aubioNotes = recorded::runAubioNotes(job.recording.file);
                }
            } catch (const std::exception& error) {
                job.error = error.what();
            }
        }
    };
    std::vector<std::thread> workers;
    // options.jobs is at least 1, so at least one worker runs.
    for (int w = 0; w < options.jobs; ++w) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

// One system's totals for an instrument and room, with the fixed delay that was subtracted.
struct SystemRow {
    recorded::ScoreTotals totals;
    double delay = 0.0;
};

void printNotes(const Job& job, const char* system, const recorded::RecordingScore& score, double delay,
                const Options& options) {
    // Label such as melody, room, rate and system, repeated in front of every printed note.
    const std::string where =
        job.melody.name + " " + roomName(job.room) + " " + std::to_string(static_cast<int>(job.rate)) + " " + system;
    if (options.truth) {
        for (const signals::Note& t : job.recording.truth) {
            std::printf("  %-40s truth   %7.3f s %5.3f s %3d %-4s\n", where.c_str(), t.onsetSeconds, t.durationSeconds,
                        t.pitch, pitchName(t.pitch).c_str());
        }
        // Chooses the note list by the first letter of the system name: "aubionotes" starts with
        // 'a' and "plug-in" does not. Played onsets have the estimated delay subtracted, so they
        // line up with the truth.
        for (const signals::DetectedNote& p : system[0] == 'a' ? job.aubioNotes : job.engineNotes) {
            std::printf("  %-40s played  %7.3f s %5.3f s %3d %-4s\n", where.c_str(), p.onsetSeconds - delay,
                        p.offsetSeconds - p.onsetSeconds, p.pitch, pitchName(p.pitch).c_str());
        }
    }
    // Wrong, extra and missing notes are printed only with --show; --truth alone stops here.
    if (!options.show) {
        return;
    }
    for (const recorded::WrongNote& w : score.wrong) {
        std::printf("  %-40s wrong   %7.3f s %5.3f s %3d %-4s %s (new %s, previous %s)\n", where.c_str(),
                    w.note.onsetSeconds, w.seconds(), w.note.pitch, pitchName(w.note.pitch).c_str(),
                    recorded::wrongKindName(w.kind), pitchName(w.newPitch).c_str(), pitchName(w.previousPitch).c_str());
    }
    for (const signals::DetectedNote& e : score.extra) {
        std::printf("  %-40s extra   %7.3f s %5.3f s %3d %-4s\n", where.c_str(), e.onsetSeconds,
                    e.offsetSeconds - e.onsetSeconds, e.pitch, pitchName(e.pitch).c_str());
    }
    for (const signals::Note& m : score.missing) {
        std::printf("  %-40s missing %7.3f s %5.3f s %3d %-4s\n", where.c_str(), m.onsetSeconds, m.durationSeconds,
                    m.pitch, pitchName(m.pitch).c_str());
    }
}

// Scores one system's notes of the jobs of one instrument and room, its delay estimated on them.
SystemRow scoreGroup(const std::vector<const Job*>& group, bool aubio, const Options& options) {
    // Two passes in this order: the onset differences from every file of the group give one fixed
    // delay, and only then is each file scored with that delay. Scoring first would have no delay
    // to subtract.
    std::vector<double> differences;
    for (const Job* job : group) {
        recorded::collectOnsetDifferences(job->recording.truth, aubio ? job->aubioNotes : job->engineNotes,
                                          differences);
    }
    SystemRow row;
    row.delay = recorded::estimateFixedDelay(differences);
    for (const Job* job : group) {
        const recorded::RecordingScore score =
            recorded::scoreRecording(job->recording.truth, aubio ? job->aubioNotes : job->engineNotes, row.delay);
        row.totals.add(score);
        // Prints the notes while scoring, so they appear under the group they belong to.
        printNotes(*job, aubio ? "aubionotes" : "plug-in", score, row.delay, options);
    }
    return row;
}

// The delay is per instrument and room; a total has none.
void printCells(const SystemRow& row, bool withDelay = true) {
    const recorded::ScoreTotals& t = row.totals;
    // The cf column is the CommonFundamental entry of wrongByKind.
    std::printf(" | %5.3f %5zu %5zu %5zu %5zu %5zu", t.f1(), t.wrong, t.wrongLong,
                t.wrongByKind[static_cast<int>(recorded::WrongKind::CommonFundamental)], t.extra, t.missing);
    if (withDelay) {
        std::printf(" %6.0f", 1000.0 * row.delay);
    } else {
        std::printf(" %6s", "");
    }
}

// Adds each counter field one by one; the delay is not summed, since the totals rows print none.
void addInto(recorded::ScoreTotals& sum, const recorded::ScoreTotals& t) {
    sum.truthNotes += t.truthNotes;
    sum.playedNotes += t.playedNotes;
    sum.matched += t.matched;
    sum.wrong += t.wrong;
    sum.wrongLong += t.wrongLong;
    // Four kinds, the same count the kind summary in main walks through.
    for (int k = 0; k < 4; ++k) {
        sum.wrongByKind[k] += t.wrongByKind[k];
    }
    sum.commonFundamentalLong += t.commonFundamentalLong;
    sum.extra += t.extra;
    sum.missing += t.missing;
}

} // namespace

// Exit codes: 2 for bad arguments, 1 for a missing tool or a failed job, and 0 otherwise.
int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        return 2;
    }
    // The renderer is always required; aubionotes is required only while aubio is on.
    if (const std::string missing = recorded::missingRenderer(); !missing.empty()) {
        std::fprintf(stderr, "cannot render the material: %s\n", missing.c_str());
        return 1;
    }
    if (const std::string missing = recorded::missingAubioNotes(); options->aubio && !missing.empty()) {
        std::fprintf(stderr, "cannot run the peer: %s (or pass --no-aubio)\n", missing.c_str());
        return 1;
    }
    std::vector<Job> jobs = jobsOf(*options);
    runJobs(jobs, *options);
    // The first failed job, in job order, stops the program before any table is printed.
    for (const Job& job : jobs) {
        if (!job.error.empty()) {
            std::fprintf(stderr, "%s %s %.0f: %s\n", job.melody.name.c_str(), roomName(job.room), job.rate,
                         job.error.c_str());
            return 1;
        }
    }

    std::printf("Sampled instruments (fluidsynth, %s%s), %s, default settings with the instrument's profile\n",
                options->soundFont.empty() ? "FluidR3 GM" : options->soundFont.filename().c_str(),
                options->heldOut ? ", the held-out instruments" : "",
                options->named ? "the named changes" : "seeded 24-note melodies");
    std::printf(
        "F1: within 50 ms, fixed delay off; wrong: 2+ semitones from every sounding note; >=.2: of them "
        "lasting 0.2 s or more;\ncf: at the common fundamental of the previous and new note; extra: "
        "split notes; miss: truth notes never heard; delay: fixed delay taken off (ms)\n\n");
    std::printf("%-15s %-4s %5s | %-41s | %-41s\n", "", "", "", "plug-in", "aubionotes");
    std::printf("%-15s %-4s %5s | %5s %5s %5s %5s %5s %5s %6s | %5s %5s %5s %5s %5s %5s %6s\n", "instrument", "room",
                "notes", "F1", "wrong", ">=.2", "cf", "extra", "miss", "delay", "F1", "wrong", ">=.2", "cf", "extra",
                "miss", "delay");
    // Keyed by Room, so the "all" rows print in the order of Room's values.
    std::map<Room, recorded::ScoreTotals> engineSums;
    std::map<Room, recorded::ScoreTotals> aubioSums;
    // Groups compare instrument addresses, so a job joins a group only when its melody points into
    // the same set that instrumentSet returns.
    for (const recorded::Instrument& instrument : instrumentSet(*options)) {
        for (const Room room : {Room::Dry, Room::Reverberant}) {
            std::vector<const Job*> group;
            for (const Job& job : jobs) {
                if (job.melody.instrument == &instrument && job.room == room) {
                    group.push_back(&job);
                }
            }
            // An instrument or room left out by the options has no jobs and prints no row.
            if (group.empty()) {
                continue;
            }
            const SystemRow engine = scoreGroup(group, false, *options);
            // With --no-aubio the aubionotes columns print the zeros of an empty row.
            const SystemRow aubio = options->aubio ? scoreGroup(group, true, *options) : SystemRow{};
            std::printf("%-15.*s %-4s %5zu", static_cast<int>(instrument.name.size()), instrument.name.data(),
                        roomName(room), engine.totals.truthNotes);
            printCells(engine);
            printCells(aubio);
            std::printf("\n");
            // operator[] creates the room's totals on first use; both maps get every room added
            // here, so the lookups below find existing entries.
            addInto(engineSums[room], engine.totals);
            addInto(aubioSums[room], aubio.totals);
        }
    }
    std::printf("\n");
    for (const auto& [room, engine] : engineSums) {
        const recorded::ScoreTotals& aubio = aubioSums[room];
        std::printf("%-15s %-4s %5zu", "all", roomName(room), engine.truthNotes);
        // Totals span several instruments, each with its own delay, so no delay is printed.
        printCells({engine, 0.0}, false);
        printCells({aubio, 0.0}, false);
        std::printf("\n");
    }
    std::printf("\nWrong notes by kind (plug-in / aubionotes):\n");
    for (const auto& [room, engine] : engineSums) {
        const recorded::ScoreTotals& aubio = aubioSums[room];
        std::printf("  %-4s", roomName(room));
        // The index runs over the four kinds, cast to WrongKind for the name.
        for (int k = 0; k < 4; ++k) {
            std::printf("  %s %zu / %zu", recorded::wrongKindName(static_cast<recorded::WrongKind>(k)),
                        engine.wrongByKind[k], aubio.wrongByKind[k]);
        }
        std::printf("  (common fundamental >= 0.2 s: %zu / %zu)\n", engine.commonFundamentalLong,
                    aubio.commonFundamentalLong);
    }

    // Sums over every job, both rooms and rates included; the CPU time is the engine's alone.
    double audioSeconds = 0.0;
    double cpuSeconds = 0.0;
    for (const Job& job : jobs) {
        audioSeconds += static_cast<double>(job.recording.audio.size()) / job.rate;
        cpuSeconds += job.cpuSeconds;
    }
    std::printf("\nMonophonic cost on this material: %.3f ms CPU per second of audio (%.1f s of audio, %zu files)\n",
                audioSeconds > 0.0 ? 1000.0 * cpuSeconds / audioSeconds : 0.0, audioSeconds, jobs.size());
    return 0;
}
