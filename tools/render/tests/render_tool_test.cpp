/*
 * Runs the quorvel-render executable through runTool and checks its exit code and output: 2 with
 * the usage text for a bad command line, 1 for a file, bundle or state it cannot use, 0 for a
 * successful run. writeSine makes the audio inputs as temp files, which each test removes, and
 * printedNotes reads the note table back so onsets, pitches and durations can be compared between
 * runs. Tests that load the plug-in skip when bundleBuilt() is false. The JACK test starts its own
 * server only when jackd is installed.
 */
#include "platform/testing/jack_test_server.h"
#include "tools/render/audio_file.h"
#include "tools/render/tests/tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvl::render {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A 220 Hz sine file at the given rate, sounding from toneStart to toneEnd seconds
// (the whole file by default).
std::string writeSine(const std::string& name, double sampleRate, int channels, double seconds, double toneStart = 0.0,
                      double toneEnd = 1e9) {
    // The same samples go to every channel; the sine's phase starts at zero at toneStart, and the
    // default toneEnd of 1e9 s lets it sound to the file's end.
    const std::string path = tempPath(name);
    AudioWriter writer(path, channels, sampleRate);
    // The frame count truncates: 1.5 s at 22050 Hz gives 33075 frames.
    const int frames = static_cast<int>(seconds * sampleRate);
    std::vector<std::vector<float>> samples(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (auto& channel : samples) {
        for (int i = 0; i < frames; ++i) {
            const double t = i / sampleRate;
            const bool sounding = t >= toneStart && t < toneEnd;
            channel[static_cast<std::size_t>(i)] =
                sounding ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * (t - toneStart))) : 0.0f;
        }
    }
    writer.write(samples, frames);
    return path;
}

// One row of the tool's note table, holding only the fields these tests compare.
struct PrintedNote {
    double onsetSeconds = 0.0;
    int pitch = 0;
    double durationSeconds = 0.0;
};

// The notes of the tool's table: "onset_s pitch name cents velocity channel duration_s".
std::vector<PrintedNote> printedNotes(const std::string& output) {
    // Each non-matching line is dropped, so an empty result means the run printed no note rows.
    std::vector<PrintedNote> notes;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        PrintedNote note;
        // %7s stops the name at seven characters plus the terminator, which fits name[8].
        char name[8];
        float cents = 0.0f;
        int velocity = 0;
        int channel = 0;
        // Only lines with all seven fields parsed are note rows; headers, summaries and messages
        // give fewer and are skipped.
        if (std::sscanf(line.c_str(), "%lf %d %7s %f %d %d %lf", &note.onsetSeconds, &note.pitch, name, &cents,
                        &velocity, &channel, &note.durationSeconds) == 7) {
            notes.push_back(note);
        }
    }
    return notes;
}

TEST(RenderTool, RefusesBadArgumentsWithUsage) {
    struct Case {
        std::string arguments;
        std::string message;
    };
    // An empty command line lacks an input; a block of 0, a value above 1, a NaN, a second input
    // and a --scale without --editor-png are each refused, as is --scale 0 even with --editor-png.
    const Case cases[] = {
        {"", "no input file"},
        {"--frobnicate in.wav", "unknown option --frobnicate"},
        {"in.wav --block 0", "--block wants a whole number"},
        {"in.wav --block", "--block needs a value"},
        {"in.wav --param 4", "--param wants ID=VALUE"},
        {"in.wav --param 4=1.5", "values are normalised"},
        {"in.wav --param 4=nan", "is not a number"},
        {"a.wav b.wav", "one input file only"},
        {"in.wav --state-in", "--state-in needs a value"},
        {"in.wav --scale 2", "--scale goes with --editor-png"},
        {"--editor-png out.png --scale 0", "--scale wants a content scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_THAT(run.output, HasSubstr(c.message));
        // Every refusal must also print the usage, not only its message.
        EXPECT_THAT(run.output, HasSubstr("usage: quorvel-render"));
    }
}

TEST(RenderTool, ReportsFilesAndBundlesItCannotUse) {
    // A missing input, a file that is not audio and a bundle path that does not exist each end
    // with exit 1 and a message naming what failed.
    const ToolRun missing = runTool("/nonexistent/take.flac");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.output, HasSubstr("cannot read the audio file /nonexistent/take.flac"));

    const std::string notAudio = tempPath("not_audio.wav");
    std::ofstream(notAudio) << "not a sound file";
    const ToolRun unreadable = runTool("'" + notAudio + "'");
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_THAT(unreadable.output, HasSubstr("cannot read the audio file"));

    const std::string sine = writeSine("sine48k.wav", 48000.0, 1, 0.1);
    // The input is valid here, so the bundle is the only thing left to fail.
    const ToolRun noBundle = runTool("'" + sine + "' --bundle /nonexistent/Quorvel.vst3");
    EXPECT_EQ(noBundle.exitCode, 1);
    EXPECT_THAT(noBundle.output, HasSubstr("bundle not found: /nonexistent/Quorvel.vst3"));
    std::filesystem::remove(notAudio);
    std::filesystem::remove(sine);
}

TEST(RenderTool, WritesTheEditorPictureAtItsContentScale) {
    if (!bundleBuilt()) {
        GTEST_SKIP() << "the bundle is not built";
    }
    const std::string png = tempPath("editor.png");
    // Without --scale the picture is 540 x 328; at 1.5 both sides scale, to 810 x 492, and the
    // size appears in the output.
    for (const auto& [arguments, size] : {std::pair{std::string(), std::string("540 x 328")},
                                          std::pair{std::string(" --scale 1.5"), std::string("810 x 492")}}) {
        const ToolRun run = runTool("--editor-png '" + png + "'" + arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr(size));
        std::ifstream file(png, std::ios::binary);
        char signature[8] = {};
        file.read(signature, 8);
        // A PNG file starts with one byte and then the letters PNG, so bytes 1 to 3 are checked.
        EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    }
    std::filesystem::remove(png);
    // Writing into a folder that does not exist fails with exit 1 and a message.
    const ToolRun unwritable = runTool("--editor-png /nonexistent/folder/editor.png");
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_THAT(unwritable.output, HasSubstr("cannot write"));
}

TEST(RenderTool, ResamplesARateThePluginRefusesAndKeepsTheFilesTimeLine) {
    if (!bundleBuilt()) {
        GTEST_SKIP() << "the bundle is not built";
    }
    // A3 from 0.5 s to 1.1 s: at a rate the plug-in takes, and at two it refuses.
    const std::string native = writeSine("a3_48k.wav", 48000.0, 1, 1.5, 0.5, 1.1);
    // At 48 kHz the plug-in runs the file as it is, so this run is the reference and prints
    // nothing about resampling.
    const ToolRun reference = runTool("'" + native + "' --offline");
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    EXPECT_THAT(reference.output, Not(HasSubstr("resampling")));
    const std::vector<PrintedNote> expected = printedNotes(reference.output);
    ASSERT_EQ(expected.size(), 1u) << reference.output;
    EXPECT_EQ(expected[0].pitch, 57);
    EXPECT_NEAR(expected[0].onsetSeconds, 0.5, 0.1);
    EXPECT_NEAR(expected[0].durationSeconds, 0.6, 0.1);

    // At 22050 and 32000 Hz the tool must say the plug-in does not run at that rate, resample to
    // 48000 Hz, and still find one pitch-57 note.
    for (const double rate : {22050.0, 32000.0}) {
        SCOPED_TRACE(rate);
        const std::string sine = writeSine("a3_other_rate.wav", rate, 1, 1.5, 0.5, 1.1);
        const ToolRun run = runTool("'" + sine + "' --offline");
        std::filesystem::remove(sine);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(run.output,
                    HasSubstr("does not run at " + std::to_string(static_cast<int>(rate)) + " Hz; resampling"));
        EXPECT_THAT(run.output, HasSubstr("to 48000 Hz"));
        const std::vector<PrintedNote> notes = printedNotes(run.output);
        ASSERT_EQ(notes.size(), 1u) << run.output;
        EXPECT_EQ(notes[0].pitch, 57);
        // The same note at the same time as from the 48 kHz file, within a few milliseconds.
        EXPECT_NEAR(notes[0].onsetSeconds, expected[0].onsetSeconds, 0.006);
        // The duration allowance is twice the onset's, since a duration carries the error of both
        // its ends.
        EXPECT_NEAR(notes[0].durationSeconds, expected[0].durationSeconds, 0.012);
    }
    std::filesystem::remove(native);
}

TEST(RenderTool, RendersAFileAndWritesAValidMidiFileAndThePassThroughAudio) {
    if (!bundleBuilt()) {
        GTEST_SKIP() << "the bundle is not built";
    }
    const std::string sine = writeSine("sine_stereo.wav", 48000.0, 2, 0.5);
    const std::string midi = tempPath("out.mid");
    const std::string audio = tempPath("through.wav");
    // A 300-frame block instead of the default; 0.5 s of stereo at 48 kHz is 24000 frames, which
    // the pass-through file must keep exactly.
    const ToolRun run = runTool("'" + sine + "' --block 300 --offline -o '" + midi + "' --audio-out '" + audio + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The summary line ending in " notes" shows the run reached the note table.
    EXPECT_THAT(run.output, HasSubstr(" notes\n"));

    std::ifstream file(midi, std::ios::binary);
    char magic[4]{};
    file.read(magic, 4);
    // A standard MIDI file begins with the MThd chunk id.
    EXPECT_EQ(std::string(magic, 4), "MThd");

    AudioReader through(audio);
    EXPECT_EQ(through.channels(), 2);
    EXPECT_EQ(through.frames(), 24000);
    std::vector<std::vector<float>> samples;
    ASSERT_EQ(through.read(1000, samples), 1000);
    // Sample 123 of the second channel must match the source sine within 1e-6, so the pass-through
    // leaves the samples unchanged.
    EXPECT_NEAR(samples[1][123], 0.5f * std::sin(2.0 * M_PI * 220.0 * 123 / 48000.0), 1e-6);
    for (const auto& path : {sine, midi, audio}) {
        std::filesystem::remove(path);
    }
}

// Overlapping occurrences count too, since each search restarts one character past the last hit.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(RenderTool, SaysOnceWhereTheDeviceOutputsNotesGoAndLetsJackSayNothing) {
    if (!bundleBuilt()) {
        GTEST_SKIP() << "the bundle is not built";
    }
    const std::string sine = writeSine("sine_device.wav", 48000.0, 1, 0.3);
    // JACK_DEFAULT_SERVER names a server that is not running, so the tool must say once that
    // device output is not supported and let none of JACK's own connection messages through.
    const ToolRun alone = runTool("'" + sine + "' --offline", "JACK_DEFAULT_SERVER=qvl-test-nobody-runs-this");
    ASSERT_EQ(alone.exitCode, 0) << alone.output;
    EXPECT_EQ(countOf(alone.output, "MIDI device output: "), 1u) << alone.output;
    EXPECT_THAT(alone.output, HasSubstr("MIDI device output: not supported here (no JACK server runs)"));
    EXPECT_THAT(alone.output, Not(HasSubstr("Cannot connect")));
    EXPECT_THAT(alone.output, Not(HasSubstr("jack server is not running")));

    // The rest needs jackd; without it the test stops here, after the no-server checks have
    // passed.
    if (platform::testing::JackTestServer::program().empty()) {
        GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    }
    platform::testing::JackTestServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // While a test run elsewhere on the machine holds the device, the output is in use.
    ToolRun withServer = runTool("'" + sine + "' --offline");
    for (int attempt = 0; attempt < 20 && withServer.output.find("in use by another process") != std::string::npos;
         ++attempt) {
        withServer = runTool("'" + sine + "' --offline");
    }
    ASSERT_EQ(withServer.exitCode, 0) << withServer.output;
    EXPECT_EQ(countOf(withServer.output, "MIDI device output: "), 1u) << withServer.output;
    // With a server running, the single device line names the JACK port the notes play on.
    EXPECT_THAT(withServer.output,
                HasSubstr("MIDI device output: running, the notes play on JACK port \"QUORVEL:Detected notes\""));
    std::filesystem::remove(sine);
}

TEST(RenderTool, ListsTheParametersAsTheHostSeesThem) {
    if (!bundleBuilt()) {
        GTEST_SKIP() << "the bundle is not built";
    }
    // --list-params needs no input file; the table has a title column and ends with a line ending
    // in " parameters".
    const ToolRun run = runTool("--list-params");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("title"));
    EXPECT_THAT(run.output, HasSubstr(" parameters\n"));
}

// Reads a whole file as bytes for exact size and equality checks; a missing file gives an empty
// string.
std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(RenderTool, SavesTheStateAndLoadsItAgain) {
    if (!bundleBuilt()) {
        GTEST_SKIP() << "the bundle is not built";
    }
    const std::string sine = writeSine("sine_state.wav", 48000.0, 1, 0.2);
    const std::string first = tempPath("first.state");
    const std::string second = tempPath("second.state");
    const ToolRun save =
        runTool("'" + sine + "' --offline --param 'Shift octave=0.75' --param 19=0.2 --state-out '" + first + "'");
    ASSERT_EQ(save.exitCode, 0) << save.output;
    // The saved state's exact size is pinned, so any change to what the plug-in saves shows up
    // here.
    EXPECT_EQ(fileBytes(first).size(), 112214u);

    // The loaded settings show in the parameter table, and a second round keeps every byte.
    const ToolRun list = runTool("--list-params --state-in '" + first + "'");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    const auto row = list.output.find("Shift octave");
    ASSERT_NE(row, std::string::npos) << list.output;
    // The Shift octave row, set to 0.75 before saving, must end in the displayed value +1 after
    // loading.
    EXPECT_THAT(list.output.substr(row, list.output.find('\n', row) - row), ::testing::EndsWith(" +1"));
    const ToolRun again = runTool("'" + sine + "' --offline --state-in '" + first + "' --state-out '" + second + "'");
    ASSERT_EQ(again.exitCode, 0) << again.output;
    // Loading the first state and saving it again must give the same file byte for byte.
    EXPECT_EQ(fileBytes(second), fileBytes(first));
    for (const auto& path : {sine, first, second}) {
        std::filesystem::remove(path);
    }
}

TEST(RenderTool, RendersNothingWithAStateThePluginRefuses) {
    if (!bundleBuilt()) {
        GTEST_SKIP() << "the bundle is not built";
    }
    const std::string sine = writeSine("sine_bad_state.wav", 48000.0, 1, 0.1);
    const std::string damaged = tempPath("damaged.state");
    // A file of 1000 copies of one byte is not a state the plug-in accepts, so the run ends with
    // exit 1 before any note summary.
    std::ofstream(damaged, std::ios::binary) << std::string(1000, '\x14');
    const ToolRun refused = runTool("'" + sine + "' --state-in '" + damaged + "'");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.output, HasSubstr("the plug-in refused the state in " + damaged));
    EXPECT_THAT(refused.output, ::testing::Not(HasSubstr(" notes\n")));

    const ToolRun missing = runTool("'" + sine + "' --state-in /nonexistent/saved.state");
    EXPECT_EQ(missing.exitCode, 1);
    // A state file that cannot be opened is reported by its path, with exit 1.
    EXPECT_THAT(missing.output, HasSubstr("cannot read the state file /nonexistent/saved.state"));
    std::filesystem::remove(sine);
    std::filesystem::remove(damaged);
}

} // namespace
} // namespace qvl::render
