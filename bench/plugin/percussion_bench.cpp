// Percussion: the cost of Processor::process per second of audio with Percussion on and a busy
// hit sequence, and how well the detector recognises pads taught from generated sounds.
// Prints tables; run the Release build.

#include "process_rig.h"
#include "tests/engine/percussion_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace qvl::testing;
using Clock = std::chrono::steady_clock;

// The rig, the trainer, the driver and every generated hit all use this rate, so sounds are taught
// and detected at the rate they were rendered.
constexpr double kSampleRate = 48000.0;
// Each figure replays the busy second this many times, and main divides the wall time by it to get
// the cost per second of audio.
constexpr int kSecondsMeasured = 20;
constexpr double kHitSpacingSeconds = 0.1; // ten hits a second, the fastest a pad can repeat

// The pad number serves as the training id, as the bit in the enabled mask and as the note channel
// a correct detection must carry.
struct Pad {
    const char* name;
    HitSound sound;
    std::int32_t pad;
};

const Pad kPads[] = {
    {"kick", kKick, 1},
    {"snare", kSnare, 2},
    {"block", kBlock, 3},
    {"hi-hat", {HitKind::Click, 0.0, 0.01}, 4},
    {"tom", {HitKind::Thump, 180.0, 0.08}, 5},
};

// A function-local static, so the five pads are taught once on first use and every later call
// returns that same kit.
const qvl::PercussionKit& trainedKit() {
    static const std::unique_ptr<qvl::PercussionKit> kit = [] {
        PercussionDriver trainer(kSampleRate);
        // Seeds step by 1000 per pad (kick from 1000, snare from 2000), so no two pads share
        // takes.
        for (const Pad& pad : kPads)
            trainer.train(pad.pad, pad.sound, 1000u * static_cast<std::uint32_t>(pad.pad));
        // The kit is copied out before the trainer goes out of scope.
        return std::make_unique<qvl::PercussionKit>(trainer.detector->kit);
    }();
    return *kit;
}

// One second of hits of every pad in turn, with new variations of each sound.
Signal busySecond(std::uint32_t seed, double variation) {
    std::vector<Signal> hits;
    for (int i = 0; i < 10; ++i) {
        // With five pads and ten hits, each pad is struck twice per second, in a fixed order.
        const Pad& pad = kPads[static_cast<std::size_t>(i) % std::size(kPads)];
        hits.push_back(qvl::signals::percussionHit(pad.sound, 0.09, kSampleRate, 0.5f,
                                                   seed + static_cast<std::uint32_t>(i), variation));
    }
    Signal second = hitSequence(hits, kHitSpacingSeconds, kSampleRate, 0.0);
    // Pads or trims to exactly 48000 samples, so every run covers one second.
    second.resize(static_cast<std::size_t>(kSampleRate));
    return second;
}

// Seconds of wall time for kSecondsMeasured seconds of busy hits, in blocks of blockSize.
double timeProcess(int32 blockSize) {
    qvl::bench::ProcessRig rig(blockSize, kSampleRate);
    // A rig that failed to come up yields 0 s, which prints as a zero row.
    if (!rig)
        return 0.0;
    rig.processor->applyParameter(21, 1.0);
    std::uint16_t enabled = 0;
    // Pads 1..5 set bits 1..5, giving the mask 62.
    for (const Pad& pad : kPads)
        enabled = static_cast<std::uint16_t>(enabled | 1u << pad.pad);
    rig.processor->publishKit(trainedKit(), enabled);

    const Signal signal = busySecond(1, 0.1);
    // This run is not timed.
    rig.run(signal, signal); // warm-up and the kit take-over
    const auto begin = Clock::now();
    for (int second = 0; second < kSecondsMeasured; ++second)
        rig.run(signal, signal);
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Each hit lands in exactly one of correct, wrong or missed.
struct Accuracy {
    int hits = 0;
    int correct = 0;
    int wrong = 0;
    int missed = 0;
};

// Every sound hit rounds times with fresh variations; each note is matched to its hit.
std::vector<Accuracy> measureAccuracy(double variation, int rounds) {
    std::vector<Accuracy> perPad(std::size(kPads));
    PercussionDriver driver(kSampleRate);
    driver.detector->kit = trainedKit();
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t p = 0; p < std::size(kPads); ++p) {
            // A hit with no new note-on counts as missed; otherwise only the last note-on's
            // channel is judged.
            const std::size_t notesBefore = driver.noteOns().size();
            // These seeds start at 50000, away from the training seeds, so the takes are new ones.
            driver.play(hitSequence(
                {qvl::signals::percussionHit(kPads[p].sound, 0.2, kSampleRate, 0.5f,
                                             50000u + static_cast<std::uint32_t>(round * 10 + static_cast<int>(p)),
                                             variation)},
                0.25, kSampleRate, 0.0));
            const auto ons = driver.noteOns();
            Accuracy& accuracy = perPad[p];
            ++accuracy.hits;
            if (ons.size() == notesBefore)
                ++accuracy.missed;
            else if (ons.back().event.note.channel == kPads[p].pad)
                ++accuracy.correct;
            else
                ++accuracy.wrong;
        }
    }
    return perPad;
}

} // namespace

int main() {
    std::printf("Processor::process with Percussion on, 5 learned pads, 10 hits/s, stereo 48 kHz, %d s per figure\n",
                kSecondsMeasured);
    std::printf("%-6s %16s %12s\n", "block", "process us/s", "CPU share");
    for (int32 block : {32, 512, 4096}) {
        // Wall seconds per audio second; for example, 0.2 s over 20 s is 0.01, printed as 10000
        // us/s and 1 % of one core.
        const double perSecond = timeProcess(block) / kSecondsMeasured;
        std::printf("%-6d %16.1f %11.3f%%\n", block, perSecond * 1e6, perSecond * 100.0);
    }

    std::printf("\nRecognition of new takes of the taught sounds (each pad taught from 12 takes)\n");
    std::printf("%-10s %-8s %6s %8s %6s %7s\n", "variation", "sound", "hits", "correct", "wrong", "missed");
    for (double variation : {0.1, 0.2, 0.4}) {
        // 40 rounds give 40 hits per pad, 200 in all.
        const auto perPad = measureAccuracy(variation, 40);
        Accuracy total;
        for (std::size_t p = 0; p < perPad.size(); ++p) {
            const Accuracy& a = perPad[p];
            std::printf("%-10.2f %-8s %6d %7.1f%% %5.1f%% %6.1f%%\n", variation, kPads[p].name, a.hits,
                        100.0 * a.correct / a.hits, 100.0 * a.wrong / a.hits, 100.0 * a.missed / a.hits);
            total.hits += a.hits;
            total.correct += a.correct;
            total.wrong += a.wrong;
            total.missed += a.missed;
        }
        std::printf("%-10.2f %-8s %6d %7.1f%% %5.1f%% %6.1f%%\n", variation, "all", total.hits,
                    100.0 * total.correct / total.hits, 100.0 * total.wrong / total.hits,
                    100.0 * total.missed / total.hits);
    }
    return 0;
}
