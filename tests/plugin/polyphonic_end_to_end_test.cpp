// Polyphony end to end: generated piano-like chords through the built bundle, loaded by the
// test host as a DAW loads it, offline and in real time; and process() with Polyphony on
// allocating nothing while the worker thread runs the model.

#include "tests/host/test_host.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fixed_host_lists.h"
#include "tests/support/processor_instance.h"
#include "tools/signals/signals.h"

#include "plugin/param_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace signals = qvl::signals;
using qvl::plugin::ParamId;
using qvl::plugin::toParamID;
using qvl::test::AllocationCounter;
using signals::Signal;

constexpr int32 kBlock = 512;
constexpr ParamID kMaximumPolyphony = toParamID(ParamId::maximumPolyphony);
constexpr ParamID kPolyphony = toParamID(ParamId::polyphony);

struct NoteChange {
    bool on = false;
    int pitch = 0;
    std::int64_t sample = 0;
    bool operator==(const NoteChange&) const = default;
};

std::string describe(const std::vector<NoteChange>& changes) {
    std::string text;
    for (const NoteChange& c : changes) {
        text += c.on ? '+' : '-';
        text += std::to_string(c.pitch);
        text += '@';
        text += std::to_string(c.sample);
        text += ' ';
    }
    return text;
}

std::vector<int> pitchesSwitchedOn(const std::vector<NoteChange>& changes) {
    std::vector<int> pitches;
    for (const NoteChange& c : changes) {
        if (c.on) {
            pitches.push_back(c.pitch);
        }
    }
    std::sort(pitches.begin(), pitches.end());
    return pitches;
}

// How a host calls the plug-in: the set-up's mode, the mode each block is marked with, the
// block size, and whether each block waits for its time on the clock as an audio thread would.
struct HostPace {
    int32 setupMode = kOffline;
    int32 blockMode = kOffline;
    int32 block = kBlock;
    bool atAudioPace = false;
};

std::string describe(const HostPace& pace) {
    const auto mode = [](int32 m) { return m == kRealtime ? "real time" : m == kOffline ? "offline" : "prefetch"; };
    return std::string("set up ") + mode(pace.setupMode) + ", blocks of " + std::to_string(pace.block) + " marked " +
           mode(pace.blockMode) + (pace.atAudioPace ? " at the audio's pace" : " at full speed");
}

// Plays audio on both channels with Polyphony on and twelve voices.
std::vector<NoteChange> play(const Signal& audio, double rate, const HostPace& pace) {
    PluginHost host{QVL_BUNDLE_PATH};
    host.startProcessing(rate, pace.block, pace.setupMode);
    host.setBlockProcessMode(pace.blockMode);
    std::vector<NoteChange> changes;
    const auto wallStart = std::chrono::steady_clock::now();
    const auto block = static_cast<std::size_t>(pace.block);
    for (std::size_t start = 0; start < audio.size(); start += block) {
        if (pace.atAudioPace) {
            std::this_thread::sleep_until(wallStart + std::chrono::duration<double>(static_cast<double>(start) / rate));
        }
        const auto count = static_cast<int32>(std::min<std::size_t>(block, audio.size() - start));
        const std::vector<float> channel(audio.begin() + static_cast<std::ptrdiff_t>(start),
                                         audio.begin() + static_cast<std::ptrdiff_t>(start) + count);
        ParameterChanges parameters;
        if (start == 0) {
            parameters.add(kPolyphony, 0, 1.0);
            parameters.add(kMaximumPolyphony, 0, 1.0);
        }
        const BlockResult result = host.processBlock(count, {channel, channel}, &parameters);
        EXPECT_EQ(result.result, kResultOk);
        for (const Event& event : result.events) {
            const std::int64_t sample = static_cast<std::int64_t>(start) + event.sampleOffset;
            if (event.type == Event::kNoteOnEvent) {
                changes.push_back({true, event.noteOn.pitch, sample});
            } else if (event.type == Event::kNoteOffEvent) {
                changes.push_back({false, event.noteOff.pitch, sample});
            }
        }
    }
    EXPECT_TRUE(host.shutDown().empty());
    return changes;
}

// Offline, or in real time at the audio's pace, in blocks of 512.
std::vector<NoteChange> play(const Signal& audio, double rate, int32 processMode) {
    return play(audio, rate, {processMode, processMode, kBlock, processMode == kRealtime});
}

Signal chordWithSilence(const std::vector<int>& pitches, double rate, double seconds = 1.2) {
    Signal audio = signals::silence(0.3, rate);
    const Signal chord = signals::pianoChord(pitches, seconds, rate, 0.25f);
    audio.insert(audio.end(), chord.begin(), chord.end());
    const Signal tail = signals::silence(0.8, rate);
    audio.insert(audio.end(), tail.begin(), tail.end());
    return audio;
}

// Without octave doublings: the model hears a doubled note as its lower octave's overtone.
const std::vector<std::vector<int>> kChords = {
    {60, 64}, {55, 59, 62}, {48, 52, 55, 59}, {53, 57, 60, 64, 67}, {48, 52, 55, 59, 62, 65},
};

TEST(PolyphonicEndToEnd, ChordsOfTwoToSixNotesComeOutAsTheirNotes) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const std::vector<int>& chord : kChords) {
            SCOPED_TRACE(std::to_string(chord.size()) + " notes at " + std::to_string(rate));
            const std::vector<NoteChange> changes = play(chordWithSilence(chord, rate), rate, kOffline);
            EXPECT_EQ(pitchesSwitchedOn(changes), chord) << describe(changes);
            // Each note sounds after the onset (0.3 s), within the model's delay of about 0.28 s
            // and the tracker's frames of a slowly rising activation, and ends.
            for (const NoteChange& c : changes) {
                const double seconds = static_cast<double>(c.sample) / rate;
                if (c.on) {
                    EXPECT_GT(seconds, 0.3 + 0.275);
                    EXPECT_LT(seconds, 0.3 + 0.6) << c.pitch;
                }
            }
            EXPECT_EQ(std::count_if(changes.begin(), changes.end(), [](const NoteChange& c) { return !c.on; }),
                      std::count_if(changes.begin(), changes.end(), [](const NoteChange& c) { return c.on; }))
                << "every note ends before the input does";
        }
    }
}

TEST(PolyphonicEndToEnd, SilenceGivesNoNotes) {
    for (const int32 mode : {kOffline, kRealtime}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(play(signals::silence(1.5, 48000.0), 48000.0, mode).empty());
    }
}

TEST(PolyphonicEndToEnd, RealTimeGivesTheSameNotesAsOfflineWhenItKeepsUp) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer slows the worker's own code (resampler, window, frames) so far that
    // the first frame of a run can miss its deadline: the path then does not keep up.
    GTEST_SKIP() << "real-time pace cannot be kept under the thread sanitizer";
#endif
    signals::SequenceBuilder builder;
    builder.rest(0.3).chord(kChords[2], 1.0).rest(0.4).chord(kChords[1], 0.8);
    const Signal audio = builder.render(48000.0, 3, 0.8).audio;
    const std::vector<NoteChange> offline = play(audio, 48000.0, kOffline);
    EXPECT_FALSE(offline.empty());
    // A frame that comes late restarts the path, which moves every later note: a machine busy
    // enough to starve the worker thread for a moment (another test run beside this one) gets
    // more tries.
    std::string attempts;
    bool same = false;
    for (int attempt = 0; attempt < 6 && !same; ++attempt) {
        const std::vector<NoteChange> realTime = play(audio, 48000.0, kRealtime);
        same = realTime == offline;
        attempts += "\nreal time: " + describe(realTime);
    }
    EXPECT_TRUE(same) << "offline: " << describe(offline) << attempts;
}

// A host that set up in real time may render a bounce as fast as it can, marking its blocks
// offline or prefetch or leaving them alone; one at the audio's pace may use any block size.
TEST(PolyphonicEndToEnd, AChordGivesAllItsNotesAtEveryHostPaceAfterARealTimeSetUp) {
    constexpr double kRate = 48000.0;
    const std::vector<int> chord = {60, 64, 67};
    const Signal audio = chordWithSilence(chord, kRate);
    const std::vector<NoteChange> offline = play(audio, kRate, kOffline);
    ASSERT_EQ(pitchesSwitchedOn(offline), chord) << describe(offline);

    struct PaceCase {
        HostPace pace;
        bool sameAsOffline; // the host's word that it does not run at the audio's pace
    };
    const PaceCase cases[] = {
        {{kRealtime, kOffline, 512, false}, true},     {{kRealtime, kOffline, 32, false}, true},
        {{kRealtime, kOffline, 32768, false}, true},   {{kRealtime, kPrefetch, 512, false}, true},
        {{kRealtime, kRealtime, 512, false}, false},   {{kRealtime, kRealtime, 32, false}, false},
        {{kRealtime, kRealtime, 16384, false}, false}, {{kRealtime, kRealtime, 32768, false}, false},
        {{kRealtime, kRealtime, 32, true}, false},     {{kRealtime, kRealtime, 512, true}, false},
        {{kRealtime, kRealtime, 4096, true}, false},   {{kRealtime, kRealtime, 8192, true}, false},
        {{kRealtime, kRealtime, 16384, true}, false},  {{kRealtime, kRealtime, 32768, true}, false},
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(describe(c.pace));
#if defined(__SANITIZE_THREAD__)
        // The worker runs slower than the audio under the thread sanitizer: it cannot keep the
        // audio's pace, and a host that marks its blocks real time waits for it only while it
        // is ahead of the clock, which the slow worker soon uses up.
        if (c.pace.blockMode == kRealtime) {
            continue;
        }
#endif
        const std::vector<NoteChange> changes = play(audio, kRate, c.pace);
        EXPECT_EQ(pitchesSwitchedOn(changes), chord) << describe(changes);
        if (c.sameAsOffline) {
            EXPECT_EQ(describe(changes), describe(offline)) << "the notes of an offline set-up";
        }
    }
}

//==============================================================================
// Allocation: a processor made in the test binary, with host lists of fixed storage.

using qvl::test::FixedEventList;
using qvl::test::FixedParameterChanges;

TEST(PolyphonicEndToEnd, ProcessAllocatesNothingWithPolyphonyOnAfterARealTimeSetUpAtEveryPace) {
    constexpr double kRate = 48000.0;
    signals::SequenceBuilder builder;
    builder.rest(0.2).chord(kChords[3], 1.0).rest(0.3).chord(kChords[4], 0.8);
    const Signal audio = builder.render(kRate, 5, 0.6).audio;

    struct AllocationCase {
        const char* name;
        int32 blockMode;
        bool atAudioPace;
    };
    // At full speed the blocks wait for the worker thread, which must not allocate either.
    const AllocationCase cases[] = {
        {"at the audio's pace", kRealtime, true},
        {"unmarked at full speed", kRealtime, false},
        {"marked offline at full speed", kOffline, false},
    };
    for (const AllocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        qvl::test::ProcessorInstance processor = qvl::test::makeProcessor();
        ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(processor->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
        processor->applyParameter(kPolyphony, 1.0);
        processor->applyParameter(kMaximumPolyphony, 1.0);

        qvl::test_host::AudioBus input(2, kBlock);
        qvl::test_host::AudioBus output(2, kBlock);
        std::uint64_t allocations = 0;
        int noteOns = 0;
        const auto wallStart = std::chrono::steady_clock::now();
        for (std::size_t start = 0; start + kBlock <= audio.size(); start += kBlock) {
            if (c.atAudioPace) {
                std::this_thread::sleep_until(wallStart +
                                              std::chrono::duration<double>(static_cast<double>(start) / kRate));
            }
            for (int32 channel = 0; channel < 2; ++channel) {
                std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(start), kBlock, input.channel(channel).begin());
            }
            FixedEventList events;
            FixedParameterChanges outputChanges;
            ProcessData data =
                qvl::test::realTimeBlock(kBlock, input.buffers(), output.buffers(), events, outputChanges);
            data.processMode = c.blockMode;

            AllocationCounter::start();
            const tresult result = processor->process(data);
            allocations += AllocationCounter::stop();
            ASSERT_EQ(result, kResultOk);
            for (int32 i = 0; i < events.count; ++i) {
                noteOns += events.events[static_cast<std::size_t>(i)].type == Event::kNoteOnEvent ? 1 : 0;
            }
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_GE(noteOns, 5) << "the chords were transcribed, so frames reached the audio thread";
        processor->setProcessing(false);
        processor->setActive(false);
    }
}

} // namespace
