#include "tools/render/audio_file.h"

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

struct ToolRun {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs quorvel-render with arguments (already quoted for the shell).
ToolRun runTool(const std::string& arguments) {
    const std::string command = std::string("'") + QVL_RENDER_PATH + "' " + arguments + " 2>&1; echo \"exit=$?\"";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        run.output += buffer.data();
    }
    pclose(pipe);
    const auto marker = run.output.rfind("exit=");
    if (marker != std::string::npos) {
        run.exitCode = std::stoi(run.output.substr(marker + 5));
        run.output.erase(marker);
    }
    return run;
}

bool bundleBuilt() {
    return std::filesystem::exists(std::string(QVL_BUNDLE_PATH) + "/Contents/x86_64-linux/Quorvel.so");
}

std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("qvl_render_" + name)).string();
}

// A 220 Hz sine file at the given rate, sounding from toneStart to toneEnd seconds
// (the whole file by default).
std::string writeSine(const std::string& name, double sampleRate, int channels, double seconds, double toneStart = 0.0,
                      double toneEnd = 1e9) {
    const std::string path = tempPath(name);
    AudioWriter writer(path, channels, sampleRate);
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

struct PrintedNote {
    double onsetSeconds = 0.0;
    int pitch = 0;
    double durationSeconds = 0.0;
};

// The notes of the tool's table: "onset_s pitch name cents velocity channel duration_s".
std::vector<PrintedNote> printedNotes(const std::string& output) {
    std::vector<PrintedNote> notes;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        PrintedNote note;
        char name[8];
        float cents = 0.0f;
        int velocity = 0;
        int channel = 0;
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
    const Case cases[] = {
        {"", "no input file"},
        {"--frobnicate in.wav", "unknown option --frobnicate"},
        {"in.wav --block 0", "--block wants a whole number"},
        {"in.wav --block", "--block needs a value"},
        {"in.wav --param 4", "--param wants ID=VALUE"},
        {"in.wav --param 4=1.5", "values are normalised"},
        {"in.wav --param 4=nan", "is not a number"},
        {"a.wav b.wav", "one input file only"},
        {"in.wav --scale 2", "--scale goes with --editor-png"},
        {"--editor-png out.png --scale 0", "--scale wants a content scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_THAT(run.output, HasSubstr(c.message));
        EXPECT_THAT(run.output, HasSubstr("usage: quorvel-render"));
    }
}

TEST(RenderTool, ReportsFilesAndBundlesItCannotUse) {
    const ToolRun missing = runTool("/nonexistent/take.flac");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.output, HasSubstr("cannot read the audio file /nonexistent/take.flac"));

    const std::string notAudio = tempPath("not_audio.wav");
    std::ofstream(notAudio) << "not a sound file";
    const ToolRun unreadable = runTool("'" + notAudio + "'");
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_THAT(unreadable.output, HasSubstr("cannot read the audio file"));

    const std::string sine = writeSine("sine48k.wav", 48000.0, 1, 0.1);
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
    for (const auto& [arguments, size] : {std::pair{std::string(), std::string("540 x 328")},
                                          std::pair{std::string(" --scale 1.5"), std::string("810 x 492")}}) {
        const ToolRun run = runTool("--editor-png '" + png + "'" + arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr(size));
        std::ifstream file(png, std::ios::binary);
        char signature[8] = {};
        file.read(signature, 8);
        EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    }
    std::filesystem::remove(png);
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
    const ToolRun reference = runTool("'" + native + "' --offline");
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    EXPECT_THAT(reference.output, Not(HasSubstr("resampling")));
    const std::vector<PrintedNote> expected = printedNotes(reference.output);
    ASSERT_EQ(expected.size(), 1u) << reference.output;
    EXPECT_EQ(expected[0].pitch, 57);
    EXPECT_NEAR(expected[0].onsetSeconds, 0.5, 0.1);
    EXPECT_NEAR(expected[0].durationSeconds, 0.6, 0.1);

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
    const ToolRun run = runTool("'" + sine + "' --block 300 --offline -o '" + midi + "' --audio-out '" + audio + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr(" notes\n"));

    std::ifstream file(midi, std::ios::binary);
    char magic[4]{};
    file.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "MThd");

    AudioReader through(audio);
    EXPECT_EQ(through.channels(), 2);
    EXPECT_EQ(through.frames(), 24000);
    std::vector<std::vector<float>> samples;
    ASSERT_EQ(through.read(1000, samples), 1000);
    EXPECT_NEAR(samples[1][123], 0.5f * std::sin(2.0 * M_PI * 220.0 * 123 / 48000.0), 1e-6);
    for (const auto& path : {sine, midi, audio}) {
        std::filesystem::remove(path);
    }
}

TEST(RenderTool, ListsTheParametersAsTheHostSeesThem) {
    if (!bundleBuilt()) {
        GTEST_SKIP() << "the bundle is not built";
    }
    const ToolRun run = runTool("--list-params");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("title"));
    EXPECT_THAT(run.output, HasSubstr(" parameters\n"));
}

} // namespace
} // namespace qvl::render
