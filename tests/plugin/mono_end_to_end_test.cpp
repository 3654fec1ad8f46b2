// Monophonic detection end to end: generated signals through the built bundle, loaded by the
// test host as a DAW loads it, with parameters set through the process call's changes.

#include "tests/host/test_host.h"
#include "tools/signals/signals.h"

#include "plugin/param_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace signals = qvl::signals;
using qvl::plugin::ParamId;
using qvl::plugin::toParamID;
using signals::Signal;

constexpr int32 kBlock = 512;
constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};

constexpr ParamID kInputProfile = toParamID(ParamId::inputProfile);
constexpr ParamID kStability = toParamID(ParamId::stability);
constexpr ParamID kDetectedPitch = toParamID(ParamId::detectedPitch);

struct Played {
    int pitch = 0;
    double onsetSeconds = 0.0;
    double offsetSeconds = -1.0;      // -1 while sounding at the end
    double tuningCents = 0.0;         // of the note-on, measured at the onset
    std::vector<double> displayCents; // "Detected pitch" display value after each block it sounded through
    int32 noteId = -1;

    // The median of the display values: the pitch the note settled on.
    double settledCents() const {
        std::vector<double> sorted = displayCents;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? std::nan("") : sorted[sorted.size() / 2];
    }
};

std::string describe(const std::vector<Played>& notes) {
    std::string text;
    for (const Played& n : notes) {
        text += std::to_string(n.pitch) + " @" + std::to_string(n.onsetSeconds) + " (" + std::to_string(n.tuningCents) +
                " c) ";
    }
    return text;
}

// Plays the signal on both input channels in blocks of 512; the first block carries the
// parameter points. Returns the notes of the event output in onset order.
std::vector<Played> play(const Signal& audio, double rate,
                         const std::vector<std::pair<ParamID, ParamValue>>& parameters = {}) {
    PluginHost host{QVL_BUNDLE_PATH};
    host.startProcessing(rate, kBlock, kOffline);
    std::vector<Played> notes;
    for (std::size_t start = 0; start < audio.size(); start += kBlock) {
        const auto count = static_cast<int32>(std::min<std::size_t>(kBlock, audio.size() - start));
        const std::vector<float> channel(audio.begin() + static_cast<std::ptrdiff_t>(start),
                                         audio.begin() + static_cast<std::ptrdiff_t>(start) + count);
        ParameterChanges changes;
        if (start == 0) {
            for (const auto& [id, value] : parameters) {
                changes.add(id, 0, value);
            }
        }
        const BlockResult result = host.processBlock(count, {channel, channel}, &changes);
        EXPECT_EQ(result.result, kResultOk);
        for (const Event& event : result.events) {
            const double seconds = static_cast<double>(start + static_cast<std::size_t>(event.sampleOffset)) / rate;
            if (event.type == Event::kNoteOnEvent) {
                Played note;
                note.pitch = event.noteOn.pitch;
                note.onsetSeconds = seconds;
                note.tuningCents = event.noteOn.tuning;
                note.noteId = event.noteOn.noteId;
                notes.push_back(note);
            } else if (event.type == Event::kNoteOffEvent) {
                for (Played& note : notes) {
                    if (note.noteId == event.noteOff.noteId && note.offsetSeconds < 0.0) {
                        note.offsetSeconds = seconds;
                    }
                }
            }
        }
        // The display shows the notes sounding at the end of the block.
        for (const auto& [id, value] : result.outputChanges) {
            if (id == kDetectedPitch && !notes.empty() && notes.back().offsetSeconds < 0.0) {
                notes.back().displayCents.push_back((value * 127.0 - notes.back().pitch) * 100.0);
            }
        }
    }
    EXPECT_TRUE(host.shutDown().empty());
    return notes;
}

Signal withLeadIn(const Signal& tone, double rate, double seconds = 0.2) {
    Signal audio = signals::silence(seconds, rate);
    audio.insert(audio.end(), tone.begin(), tone.end());
    const Signal tail = signals::silence(0.4, rate);
    audio.insert(audio.end(), tail.begin(), tail.end());
    return audio;
}

TEST(MonoEndToEnd, SingleTonesGiveOneNoteWithItsTuning) {
    struct Case {
        const char* name;
        signals::Timbre timbre;
        double midi;
        int pitch;
        double cents;
        double onsetTolerance; // cents, on the note-on's first estimate
        double centsTolerance; // cents, on the settled display value
        double maxLatency;     // seconds; a plucked string's noise burst hides its period at first
        std::vector<std::pair<ParamID, ParamValue>> parameters;
    };
    // The offset tones lie 30 to 40 cents off their note, well outside their tolerance: a
    // note-on tuning stuck at 0 fails them.
    const Case cases[] = {
        {"sine A4", signals::Timbre::Sine, 69.0, 69, 0.0, 20.0, 4.0, 0.1, {}},
        {"sawtooth 30 cents sharp, D3", signals::Timbre::Sawtooth, 50.3, 50, 30.0, 5.0, 5.0, 0.1, {}},
        {"sawtooth 40 cents flat, A2", signals::Timbre::Sawtooth, 44.6, 45, -40.0, 5.0, 5.0, 0.1, {}},
        {"plucked 30 cents sharp, B3",
         signals::Timbre::Plucked,
         59.3,
         59,
         30.0,
         5.0,
         8.0,
         0.35,
         {{kInputProfile, 1.0}}},
        {"sawtooth A2", signals::Timbre::Sawtooth, 45.0, 45, 0.0, 5.0, 5.0, 0.1, {}},
        {"square G3", signals::Timbre::Square, 55.0, 55, 0.0, 15.0, 5.0, 0.1, {}},
        {"plucked E2", signals::Timbre::Plucked, 40.0, 40, 0.0, 5.0, 8.0, 0.35, {{kInputProfile, 1.0}}},
        {"plucked B3", signals::Timbre::Plucked, 59.0, 59, 0.0, 5.0, 8.0, 0.35, {{kInputProfile, 1.0}}},
        {"bowed E4, Stability Low", signals::Timbre::Bowed, 64.0, 64, 0.0, 20.0, 8.0, 0.1, {{kStability, 1.0 / 3.0}}},
        {"voice A3", signals::Timbre::Voice, 57.0, 57, 0.0, 35.0, 35.0, 0.1, {}},
    };
    for (double rate : kRates) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            const Signal tone = signals::renderTone(c.timbre, signals::midiToHz(c.midi), 0.6, rate, 0.5f, 11);
            const std::vector<Played> notes = play(withLeadIn(tone, rate), rate, c.parameters);
            ASSERT_EQ(notes.size(), 1u) << describe(notes);
            EXPECT_EQ(notes[0].pitch, c.pitch);
            // The note-on carries the first estimate, taken over the attack; the display value
            // shows the settled one.
            EXPECT_NEAR(notes[0].tuningCents, c.cents, c.onsetTolerance);
            ASSERT_FALSE(notes[0].displayCents.empty()) << "no display values arrived";
            EXPECT_NEAR(notes[0].settledCents(), c.cents, c.centsTolerance);
            EXPECT_GT(notes[0].onsetSeconds, 0.2);
            EXPECT_LT(notes[0].onsetSeconds, 0.2 + c.maxLatency);
            EXPECT_GT(notes[0].offsetSeconds, 0.2 + 0.3); // the plucked tones decay before the end
        }
    }
}

TEST(MonoEndToEnd, VibratoToneStaysOneNote) {
    for (double rate : kRates) {
        SCOPED_TRACE(rate);
        const Signal tone = signals::bowedTone(signals::midiToHz(62.0), 1.2, rate, 0.4f, {5.5, 35.0});
        const std::vector<Played> notes = play(withLeadIn(tone, rate), rate, {{kStability, 2.0 / 3.0}});
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].pitch, 62);
        EXPECT_LT(std::abs(notes[0].tuningCents), 40.0);
        EXPECT_GT(notes[0].offsetSeconds, 1.2);
    }
}

TEST(MonoEndToEnd, MelodyWithRepeatedNotesAndNoiseBetweenThem) {
    const int pitches[] = {60, 60, 64, 67, 67, 72, 52};
    for (double rate : kRates) {
        SCOPED_TRACE(rate);
        signals::SequenceBuilder builder;
        builder.rest(0.2);
        for (int pitch : pitches) {
            builder.then(pitch, 0.35, 0.5f, signals::Timbre::Sawtooth).rest(0.2);
        }
        signals::Rendering rendering = builder.render(rate, 5, 0.4);
        // Quiet noise over everything, audible in the gaps.
        signals::mixInto(rendering.audio,
                         signals::whiteNoise(static_cast<double>(rendering.audio.size()) / rate, rate, 0.01f, 9), 0);
        const std::vector<Played> notes = play(rendering.audio, rate);
        ASSERT_EQ(notes.size(), std::size(pitches)) << describe(notes);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(notes[i].pitch, pitches[i]);
            EXPECT_NEAR(notes[i].onsetSeconds, rendering.notes[i].onsetSeconds + 0.05, 0.05);
            EXPECT_LT(std::abs(notes[i].tuningCents), 50.0);
            ASSERT_FALSE(notes[i].displayCents.empty()) << "no display values arrived";
            EXPECT_LT(std::abs(notes[i].settledCents()), 5.0);
            EXPECT_GT(notes[i].offsetSeconds, 0.0);
        }
    }
}

TEST(MonoEndToEnd, NoiseAndSilenceGiveNoNotes) {
    for (double rate : kRates) {
        SCOPED_TRACE(rate);
        EXPECT_TRUE(play(signals::silence(1.0, rate), rate).empty());
        EXPECT_TRUE(play(signals::whiteNoise(1.5, rate, 0.5f, 21), rate).empty());
        EXPECT_TRUE(play(signals::whiteNoise(1.5, rate, 0.02f, 22), rate).empty());
    }
}

} // namespace
