// Saving the state while the audio thread writes kits: the cost of one kit write and read
// through the mailbox, and how long getState takes, and how often it fails, when every save
// meets a forget that the audio thread carries out meanwhile, or while a pad is switched in
// every block (blocks at a real host's pace, and back to back). Prints tables; run the
// Release build.

#include "engine/percussion_kit.h"
#include "plugin/message_ids.h"
#include "plugin/param_ids.h"
#include "process_rig.h"
#include "tests/host/test_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Steinberg;
using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 48000.0;
constexpr int32 kBlock = 32;

struct Spread {
    double median;
    double p99;
    double max;
};

// Sorts its own copy of the timings and picks by truncated index q x (n - 1): for 1000 saves the
// median is element 499 and the 99th percentile element 989, the maximum being the last.
Spread spreadOf(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
    };
    return {at(0.5), at(0.99), micros.back()};
}

double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void mailboxCosts() {
    auto mailbox = std::make_unique<qvl::KitMailbox>();
    auto kit = std::make_unique<qvl::PercussionKit>();
    // Bits 1 to 11 are set, the same pads learnPad fills below; each pass then changes one feature
    // value, cycling over the twelve pads, so every write carries a different kit.
    kit->learnedMask = 0x0FFE;
    std::vector<double> writes;
    std::vector<double> reads;
    for (int i = 0; i < 2000; ++i) {
        kit->features[i % 12][0][0] = static_cast<float>(i);
        auto start = Clock::now();
        mailbox->write(*kit, kit->learnedMask);
        writes.push_back(microsSince(start));
        std::uint16_t enableMask = 0;
        start = Clock::now();
        mailbox->read(*kit, enableMask);
        reads.push_back(microsSince(start));
    }
    const Spread w = spreadOf(writes);
    const Spread r = spreadOf(reads);
    std::printf("kit mailbox, 2000 of each (us)   median     99%%      max\n");
    std::printf("  write                         %7.1f  %7.1f  %7.1f\n", w.median, w.p99, w.max);
    std::printf("  read                          %7.1f  %7.1f  %7.1f\n", r.median, r.p99, r.max);
}

// A pad learned in a kit, so that forgetting it changes the kit.
void learnPad(qvl::PercussionKit& kit, std::size_t pad) {
    // The cast back to 16 bits keeps only pads 0 to 15 in the mask.
    kit.learnedMask = static_cast<std::uint16_t>(kit.learnedMask | 1u << pad);
    for (auto& example : kit.features[pad])
        for (float& value : example)
            value = 0.2282f; // 24 x 0.2282^2 = 1.25
}

// What the processor's kit goes through while the host thread saves.
enum class KitChange { forgetBeforeEachSave, padSwitchedInEveryBlock };

void savesWhileTheKitChanges(KitChange change, bool realTimePace) {
    // One rig serves two threads: the audio thread below calls run and applyParameter, while this
    // thread calls publishKit, notify and getState on the same processor.
    qvl::bench::ProcessRig rig(kBlock, kSampleRate);
    if (!rig)
        return;
    rig.processor->applyParameter(21, 1.0);
    auto kit = std::make_unique<qvl::PercussionKit>();
    for (std::size_t pad = 1; pad <= 11; ++pad)
        learnPad(*kit, pad);
    rig.processor->publishKit(*kit, kit->learnedMask);
    const bool switchPads = change == KitChange::padSwitchedInEveryBlock;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        const std::vector<float> silence(kBlock, 0.0f);
        // 32 samples at 48 kHz, about 667 microseconds per block.
        const auto blockTime = std::chrono::duration<double>(kBlock / kSampleRate);
        auto due = Clock::now();
        bool on = true;
        while (!stop.load(std::memory_order_acquire)) {
            if (switchPads) {
                on = !on;
                // Flips the parameter from percussionEnableID(5) before every block, so its value
                // changes every 32 samples.
                rig.processor->applyParameter(qvl::plugin::percussionEnableID(5), on ? 1.0 : 0.0);
            }
            rig.run(silence, silence);
            if (realTimePace) {
                // Each deadline advances from the previous one rather than from the wake-up, so
                // oversleeping does not add up; a thread that falls behind finds its deadline
                // passed and runs the next block at once.
                due += std::chrono::duration_cast<Clock::duration>(blockTime);
                std::this_thread::sleep_until(due);
            }
        }
    });

    std::vector<double> saves;
    int failed = 0;
    for (int i = 0; i < 1000; ++i) {
        if (!switchPads) {
            // Every 11 saves the full kit is published again; between those the messages walk pads
            // 1 to 11 (command values -2 to -12), so each one meets a pad that was learned again.
            if (i % 11 == 0)
                rig.processor->publishKit(*kit, kit->learnedMask);
            const int pad = 1 + i % 11;
            auto message = qvl::test_host::HostMessage::create(qvl::plugin::kPercussionMessage);
            message->attributes().setInt(qvl::plugin::kPercussionCommandAttribute, -(pad + 1));
            rig.processor->notify(message.get());
        }
        qvl::test_host::BufferStream stream;
        // Only getState is timed; a failed save is counted and its time still goes into the
        // spread.
        const auto start = Clock::now();
        if (rig.processor->getState(&stream) != kResultOk)
            ++failed;
        saves.push_back(microsSince(start));
    }
    // The audio thread holds rig by reference, so it must be joined before the rig goes out of
    // scope at the end of this function.
    stop.store(true, std::memory_order_release);
    audio.join();
    const Spread s = spreadOf(saves);
    std::printf("  %-24s %-24s %7.1f  %7.1f  %7.1f  %6d\n",
                switchPads ? "a pad in every block" : "a forget before each",
                realTimePace ? "at a host's pace" : "back to back", s.median, s.p99, s.max, failed);
}

} // namespace

int main() {
    mailboxCosts();
    std::printf("\ngetState, 1000 saves, blocks of %d at %.0f Hz (us)\n", kBlock, kSampleRate);
    std::printf("  kit changed by           blocks                    median     99%%      max  failed\n");
    // Four rows: each kind of change first at a host's pace, then back to back.
    for (const KitChange change : {KitChange::forgetBeforeEachSave, KitChange::padSwitchedInEveryBlock})
        for (const bool realTimePace : {true, false})
            savesWhileTheKitChanges(change, realTimePace);
    return 0;
}
