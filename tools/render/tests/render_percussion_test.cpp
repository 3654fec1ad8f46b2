// quorvel-render teaching percussion pads as an editor would, checked against the same
// training and hits driven through the test host directly.

#include "tests/host/test_host.h"
#include "tools/render/audio_file.h"
#include "tools/render/tests/tool_run.h"
#include "tools/signals/signals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace qvl::render {
namespace {

using signals::HitKind;
using signals::HitSound;
using signals::Signal;
using ::testing::HasSubstr;

// All signals are made and played at 48 kHz mono in 512-frame blocks, the same block size as the
// tool's default, so both runs split the audio alike.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// The two sounds the pads are taught: a thump and a noise burst.
const HitSound kKick{HitKind::Thump, 70.0, 0.06};
const HitSound kSnare{HitKind::NoiseBurst, 0.0, 0.03};

// count hits of sound (seeds from firstSeed), onsets spacing seconds apart after 0.1 s.
Signal hits(const std::vector<HitSound>& sounds, int count, std::uint32_t firstSeed, double spacing) {
    // Worked length: 12 hits at 0.45 s spacing give 0.1 + 0.45 × 13 = 5.95 s, leaving one spacing
    // after the last onset for the hit to die away.
    Signal out = signals::silence(0.1 + spacing * (count + 1), kRate);
    for (int i = 0; i < count; ++i) {
        // Sounds cycle through the list in turn, and each hit takes the next seed from firstSeed.
        const Signal hit = signals::percussionHit(sounds[static_cast<std::size_t>(i) % sounds.size()], 0.25, kRate,
                                                  0.4f, firstSeed + static_cast<std::uint32_t>(i), 0.1);
        signals::mixInto(out, hit, signals::sampleCount(0.1 + spacing * i, kRate));
    }
    return out;
}

// Writes the signal as a mono WAV at kRate in the temp folder and returns the path to pass to the
// tool.
std::string writeWav(const std::string& name, const Signal& signal) {
    const std::string path = tempPath(name);
    AudioWriter writer(path, 1, kRate);
    writer.write({signal}, static_cast<int>(signal.size()));
    return path;
}

// "onset pitch channel" of every note line of the tool's table.
std::vector<std::string> notesOfTable(const std::string& output) {
    std::vector<std::string> notes;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        double onset = 0.0;
        int pitch = 0;
        std::string name;
        double cents = 0.0;
        int velocity = 0;
        int channel = 0;
        // Only lines whose six leading fields all parse count as notes; headers and messages fail
        // extraction and are skipped.
        if (fields >> onset >> pitch >> name >> cents >> velocity >> channel) {
            char text[64];
            // Onset to the millisecond, then pitch and channel: the same format
            // notesThroughTheHost builds, so the two lists compare as strings.
            std::snprintf(text, sizeof text, "%.3f %d %d", onset, pitch, channel);
            notes.emplace_back(text);
        }
    }
    return notes;
}

class RenderPercussion : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here runs the plug-in, so without the bundle SetUp skips before writing any
        // file.
        if (!bundleBuilt())
            GTEST_SKIP() << "the bundle is not built";
        kickTakes = hits({kKick}, 12, 10, 0.45);
        snareTakes = hits({kSnare}, 12, 30, 0.45);
        // Ten hits 0.3 s apart, in the pattern kick, snare, snare, kick, snare twice over; their
        // seeds from 500 differ from the training takes' seeds, which start at 10 and 30.
        sequence = hits({kKick, kSnare, kSnare, kKick, kSnare}, 10, 500, 0.3);
        kickPath = writeWav("kick.wav", kickTakes);
        snarePath = writeWav("snare.wav", snareTakes);
        sequencePath = writeWav("sequence.wav", sequence);
    }
    void TearDown() override {
        // Paths stay empty when SetUp skipped, so only files actually written are removed.
        for (const auto& path : {kickPath, snarePath, sequencePath})
            if (!path.empty())
                std::filesystem::remove(path);
    }

    Signal kickTakes, snareTakes, sequence;
    std::string kickPath, snarePath, sequencePath;
};

// The same session through the test host: record, play the takes, then the hits.
std::vector<std::string> notesThroughTheHost(const std::vector<std::pair<int, const Signal*>>& trainings,
                                             const Signal& sequence) {
    test_host::PluginHost host(QVL_BUNDLE_PATH);
    host.setBusArrangements(Steinberg::Vst::SpeakerArr::kMono, Steinberg::Vst::SpeakerArr::kMono);
    // Parameter 21 is given 1.0 as its starting value and again as a change in the first processed
    // block, through percussionOn.
    host.setNormalized(21, 1.0);
    // Offline processing at the tool's rate and block size, so block boundaries fall where the
    // tool's do.
    host.startProcessing(kRate, kBlock, Steinberg::Vst::kOffline);
    test_host::ParameterChanges percussionOn;
    percussionOn.add(21, 0, 1.0);
    bool first = true;
    std::int64_t position = 0;
    std::vector<std::string> notes;
    // Plays a signal in kBlock chunks, the last possibly shorter, carrying position on across
    // calls; note-ons are recorded only when collect is set.
    const auto play = [&](const Signal& signal, bool collect) {
        for (std::size_t start = 0; start < signal.size(); start += kBlock) {
            const auto frames = static_cast<int>(std::min<std::size_t>(kBlock, signal.size() - start));
            const std::vector<float> block(signal.begin() + static_cast<std::ptrdiff_t>(start),
                                           signal.begin() + static_cast<std::ptrdiff_t>(start) + frames);
            // first is shared by every call to play, so the parameter change goes with the very
            // first block of the session only.
            const auto result = host.processBlock(frames, {block}, first ? &percussionOn : nullptr);
            first = false;
            for (const auto& event : result.events) {
                if (collect && event.type == Steinberg::Vst::Event::kNoteOnEvent) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%.3f %d %d",
                                  static_cast<double>(position + event.sampleOffset) / kRate, event.noteOn.pitch,
                                  event.noteOn.channel);
                    notes.emplace_back(text);
                }
            }
            position += frames;
        }
    };
    for (const auto& [pad, takes] : trainings) {
        // Each pad's command is sent before its takes are played, in the order given, as the tool
        // does for --train; training is played with collect off, so no training note enters the
        // list.
        EXPECT_EQ(host.sendToProcessor("qvl.percussion", {{"command", pad + 1}}), Steinberg::kResultOk);
        play(*takes, false);
    }
    // The tool's table times onsets from the start of its input file, so the position counter is
    // reset before the sequence.
    position = 0;
    play(sequence, true);
    return notes;
}

TEST_F(RenderPercussion, TrainsPadsAndPlaysTheSameNotesAsTheTestHost) {
    const std::string preview = tempPath("preview.wav");
    // --tail 0 adds no time after the input, and the preview of pad 7 goes to its own file.
    const ToolRun run = runTool("--offline --tail 0 --train 2=" + kickPath + " --train 7=" + snarePath +
                                " --preview-out 7=" + preview + " " + sequencePath);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("pad 2 learned from " + kickPath + ": 12 takes"));
    EXPECT_THAT(run.output, HasSubstr("pad 7 learned from " + snarePath + ": 12 takes"));

    const std::vector<std::string> toolNotes = notesOfTable(run.output);
    const std::vector<std::string> hostNotes = notesThroughTheHost({{2, &kickTakes}, {7, &snareTakes}}, sequence);
    // One note per hit: ten hits give ten notes, and the tool's list must equal the host's in
    // order, onset, pitch and channel.
    ASSERT_EQ(toolNotes.size(), 10u) << run.output;
    EXPECT_EQ(toolNotes, hostNotes);
    // Kick hits come out on pad 2's channel and snare hits on pad 7's, following the sequence's
    // pattern, all at pitch 60.
    const int expectedChannels[] = {2, 7, 7, 2, 7, 2, 7, 7, 2, 7};
    for (std::size_t i = 0; i < toolNotes.size(); ++i)
        EXPECT_THAT(toolNotes[i], ::testing::EndsWith(" 60 " + std::to_string(expectedChannels[i])));

    AudioReader written(preview);
    EXPECT_EQ(written.channels(), 1);
    // The preview's length is pinned exactly, and its peak above 0.1 shows it is not silent.
    EXPECT_EQ(written.frames(), 6145);
    std::vector<std::vector<float>> samples;
    ASSERT_EQ(written.read(6145, samples), 6145);
    float peak = 0.0f;
    for (float s : samples[0])
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1f);
    std::filesystem::remove(preview);
}

TEST_F(RenderPercussion, NamesAPadThatDoesNotLearnAndTheTakesFound) {
    // Five takes are too few; the tool reports how many it found out of the 12 it wants and exits
    // with 1.
    const std::string fewTakes = writeWav("few.wav", hits({kKick}, 5, 60, 0.45));
    const ToolRun run = runTool("--offline --train 3=" + fewTakes + " " + sequencePath);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.output, HasSubstr("pad 3 did not learn from " + fewTakes + ": 5 of 12 takes found"));

    const ToolRun noPreview =
        runTool("--offline --train 3=" + kickPath + " --preview-out 4=" + tempPath("p.wav") + " " + sequencePath);
    EXPECT_EQ(noPreview.exitCode, 1);
    EXPECT_THAT(noPreview.output, HasSubstr("pad 4 is not learned"));
    std::filesystem::remove(fewTakes);
}

TEST(RenderPercussionOptions, RefusesPadsOutsideOneToEleven) {
    // Pad 0, pad 12, no pad, no file and a non-numeric pad are each a usage error with exit code
    // 2.
    for (const std::string arguments : {"in.wav --train 0=a.wav", "in.wav --train 12=a.wav", "in.wav --train a.wav",
                                        "in.wav --train 3=", "in.wav --preview-out x=b.wav"}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_THAT(run.output, HasSubstr("wants PAD=FILE with a pad from 1 to 11"));
    }
}

} // namespace
} // namespace qvl::render
