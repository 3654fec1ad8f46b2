/*
 * Runs the aubionotes program on an audio file and turns its text output into detected notes.
 * runAubioNotes sends the program's output to a file named after the audio file, then reads and
 * deletes that file. Only after that does it report a failure, so the message can include what the
 * program wrote. parseAubioNotes does the line parsing on its own and does not run anything.
 */
#include "tools/recorded/aubio_notes.h"

#include "platform/testing/child_process.h"
#include "tools/recorded/run_program.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace qvl::recorded {

// An empty result means the program was found on PATH.
std::string missingAubioNotes() {
    return platform::testing::findOnPath("aubionotes").empty()
               ? "the aubionotes program (Debian package aubio-tools) is not installed; run tools/setup-deps.sh"
               : "";
}

std::vector<signals::DetectedNote> parseAubioNotes(std::string_view output) {
    std::vector<signals::DetectedNote> notes;
    std::istringstream lines{std::string(output)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        double pitch = 0.0;
        double onset = 0.0;
        double offset = 0.0;
        std::string rest;
        // A line must hold exactly three finite numbers: a line of one number fails the
        // extraction, and a fourth field causes the line to be skipped.
        if (!(fields >> pitch >> onset >> offset) || (fields >> rest) || !std::isfinite(pitch) ||
            !std::isfinite(onset) || !std::isfinite(offset)) {
            continue;
        }
        // Pitch is rounded to the nearest MIDI note, so 60.4 gives 60 and 60.5 gives 61. An offset
        // before the onset is raised to it, so "60 1.2 1.1" ends at 1.2 with zero length.
        notes.push_back({.pitch = static_cast<int>(std::lround(pitch)),
                         .onsetSeconds = onset,
                         .offsetSeconds = std::max(onset, offset)});
    }
    return notes;
}

std::vector<signals::DetectedNote> runAubioNotes(const std::filesystem::path& audioFile) {
    const std::filesystem::path output = audioFile.string() + "." + uniqueSuffix() + ".aubionotes";
    std::string error;
    const bool ran =
        runProgram("aubionotes", {"-i", audioFile.string()}, output.string(), std::chrono::seconds(120), error);
    // The file is read even when the run failed so its text can go into the error message; errors
    // in removing it are ignored.
    std::ifstream in(output);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    if (!ran) {
        throw std::runtime_error("aubionotes failed on " + audioFile.string() + ": " + error + " " + text);
    }
    return parseAubioNotes(text);
}

} // namespace qvl::recorded
