// Polyphony on a sampled nylon guitar: strummed chords rendered by fluidsynth from the General
// MIDI sound font, through the built bundle offline. The low string's note must come out again at
// each stroke whose onset the model marks, not only the strings above it.

#include "tests/host/test_host.h"

#include "platform/testing/child_process.h"
#include "platform/testing/scratch_folder.h"
#include "plugin/param_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::platform::testing::ChildProcess;
using qvl::platform::testing::findOnPath;
using qvl::platform::testing::ScratchFolder;
using qvl::plugin::ParamId;
using qvl::plugin::toParamID;

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
constexpr char kSoundFont[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kNylonGuitarProgram = 24;
constexpr double kStrumSeconds = 0.015; // from one string to the next
constexpr std::uint8_t kVelocity = 100;
constexpr double kStrokeSeconds = 1.51; // from one stroke to the next, each held 1.5 s
constexpr double kFirstStrokeSeconds = 0.3;
constexpr int kStrokesPerChord = 3;

struct Chord {
    const char* name;
    std::vector<int> pitches; // low string first
};

// Barre A# major and F major, open G major and E major: roots A#2, G2, F2 and E2.
const std::vector<Chord> kChords = {
    {"A# major", {46, 53, 58, 62, 65, 70}},
    {"G major", {43, 47, 50, 55, 59, 67}},
    {"F major", {41, 48, 53, 57, 60, 65}},
    {"E major", {40, 47, 52, 56, 59, 64}},
};

void appendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[5];
    int count = 0;
    do {
        bytes[count++] = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
    } while (value != 0);
    while (count > 0) {
        --count;
        out.push_back(static_cast<std::uint8_t>(bytes[count] | (count > 0 ? 0x80 : 0)));
    }
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A format 0 file at 960 ticks per second: the program, then every stroke of every chord.
std::vector<std::uint8_t> strummedChordsMidi() {
    struct Message {
        std::uint32_t tick;
        std::uint8_t status, pitch, velocity;
    };
    std::vector<Message> messages;
    double stroke = kFirstStrokeSeconds;
    for (const Chord& chord : kChords) {
        for (int s = 0; s < kStrokesPerChord; ++s, stroke += kStrokeSeconds) {
            for (std::size_t i = 0; i < chord.pitches.size(); ++i) {
                const double on = stroke + kStrumSeconds * static_cast<double>(i);
                const auto pitch = static_cast<std::uint8_t>(chord.pitches[i]);
                messages.push_back({static_cast<std::uint32_t>(std::lround(on * 960.0)), 0x90, pitch, kVelocity});
                messages.push_back({static_cast<std::uint32_t>(std::lround((stroke + 1.5) * 960.0)), 0x80, pitch, 0});
            }
        }
    }
    std::stable_sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.status < b.status; // note-offs first
    });
    std::vector<std::uint8_t> track = {0x00, 0xff, 0x51,
                                       0x03, 0x07, 0xa1,
                                       0x20, // 0.5 s per quarter
                                       0x00, 0xc0, static_cast<std::uint8_t>(kNylonGuitarProgram)};
    std::uint32_t tick = 0;
    for (const Message& m : messages) {
        appendVariableLength(track, m.tick - tick);
        tick = m.tick;
        track.insert(track.end(), {m.status, m.pitch, m.velocity});
    }
    track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, 0, 2);
    appendBigEndian(file, 1, 2);
    appendBigEndian(file, 480, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    appendBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Renders the chords with fluidsynth (no reverb, no chorus) as mono samples; empty on failure.
std::vector<float> renderChords(const std::string& fluidsynth, std::string& error) {
    const ScratchFolder folder("qvl_strummed_guitar_");
    const std::string midiPath = (folder.path() / "chords.mid").string();
    const std::string rawPath = (folder.path() / "chords.raw").string();
    const std::vector<std::uint8_t> midi = strummedChordsMidi();
    std::ofstream(midiPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));

    ChildProcess synth;
    std::vector<float> mono;
    if (!synth.start(fluidsynth,
                     {"-ni", "-C0", "-R0", "-g", "0.8", "-r", "48000", "-F", rawPath, "-T", "raw", "-O", "float",
                      kSoundFont, midiPath},
                     {}, error)) {
        return mono;
    }
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!synth.hasExited(status) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (synth.running()) {
        synth.stop();
        error = "fluidsynth did not finish within 60 s";
    } else if (status != 0) {
        error = "fluidsynth ended with status " + std::to_string(status);
    } else {
        std::ifstream in(rawPath, std::ios::binary);
        float frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
            mono.push_back(0.5f * (frame[0] + frame[1]));
        }
    }
    return mono;
}

struct NoteOn {
    int pitch;
    double seconds;
};

std::vector<NoteOn> playWithPolyphony(const std::vector<float>& audio) {
    PluginHost host{QVL_BUNDLE_PATH};
    host.startProcessing(kRate, kBlock, kOffline);
    std::vector<NoteOn> noteOns;
    for (std::size_t start = 0; start < audio.size(); start += kBlock) {
        const auto count = static_cast<int32>(std::min<std::size_t>(kBlock, audio.size() - start));
        const std::vector<float> channel(audio.begin() + static_cast<std::ptrdiff_t>(start),
                                         audio.begin() + static_cast<std::ptrdiff_t>(start) + count);
        ParameterChanges parameters;
        if (start == 0) {
            parameters.add(toParamID(ParamId::polyphony), 0, 1.0);
            parameters.add(toParamID(ParamId::maximumPolyphony), 0, 1.0);
        }
        const BlockResult result = host.processBlock(count, {channel, channel}, &parameters);
        EXPECT_EQ(result.result, kResultOk);
        for (const Event& event : result.events) {
            if (event.type == Event::kNoteOnEvent) {
                noteOns.push_back({event.noteOn.pitch,
                                   static_cast<double>(static_cast<std::int64_t>(start) + event.sampleOffset) / kRate});
            }
        }
    }
    EXPECT_TRUE(host.shutDown().empty());
    return noteOns;
}

TEST(PolyphonicStrummedGuitar, StrokesGiveTheirLowStringAgainAndNoPitchOutsideTheChord) {
    const std::string fluidsynth = findOnPath("fluidsynth");
    if (fluidsynth.empty() || !std::filesystem::exists(kSoundFont)) {
        GTEST_SKIP() << "needs fluidsynth and the FluidR3 General MIDI sound font (" << kSoundFont
                     << "), which tools/setup-deps.sh installs";
    }
    std::string error;
    std::vector<float> audio = renderChords(fluidsynth, error);
    ASSERT_FALSE(audio.empty()) << error;
    // The last stroke and a second of its ring are enough.
    const double end = kFirstStrokeSeconds + kStrokeSeconds * kStrokesPerChord * kChords.size() + 1.0;
    audio.resize(std::min(audio.size(), static_cast<std::size_t>(end * kRate)));
    const std::vector<NoteOn> noteOns = playWithPolyphony(audio);

    std::string heard;
    for (const NoteOn& n : noteOns) {
        heard += std::to_string(n.pitch) + "@" + std::to_string(n.seconds).substr(0, 5) + " ";
    }
    int strokesWithRoot = 0;
    std::string missing;
    double stroke = kFirstStrokeSeconds;
    for (const Chord& chord : kChords) {
        for (int s = 0; s < kStrokesPerChord; ++s, stroke += kStrokeSeconds) {
            SCOPED_TRACE(std::string(chord.name) + ", stroke " + std::to_string(s + 1));
            // Notes come about 0.3 s after their onset; a low string's activation rises slowest.
            const int root = chord.pitches.front();
            const bool rootSounds = std::any_of(noteOns.begin(), noteOns.end(), [&](const NoteOn& n) {
                return n.pitch == root && n.seconds > stroke && n.seconds < stroke + 0.7;
            });
            strokesWithRoot += rootSounds ? 1 : 0;
            missing += rootSounds ? "" : std::string(chord.name) + " stroke " + std::to_string(s + 1) + "; ";
            for (const NoteOn& n : noteOns) {
                if (n.seconds > stroke + 0.2 && n.seconds <= stroke + kStrokeSeconds + 0.2) {
                    EXPECT_NE(std::find(chord.pitches.begin(), chord.pitches.end(), n.pitch), chord.pitches.end())
                        << n.pitch << " at " << n.seconds << " s";
                }
            }
        }
    }
    // The third G major stroke restarts the sounding G2 with an onset output of 0.37 only, below
    // the onset threshold: the model does not mark it. Before the onset could lead its note,
    // the second G major and F major strokes were lost as well.
    EXPECT_GE(strokesWithRoot, 11) << "no root at " << missing << "\nnote-ons: " << heard;
}

} // namespace
