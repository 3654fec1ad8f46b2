/*
 * Turns the tool's command-line arguments into FrameDumpOptions and supplies its usage text.
 * parseFrameDumpOptions reads the arguments once. It passes most option values to parseNumber
 * directly, and the --notes value to parsePitches, which splits a comma list and sends each item
 * through parseNumber. Every rejection is a FrameDumpUsageError whose message quotes the text that
 * was refused. The input file and the presence of a pitch are checked only after the whole line is
 * read.
 */
#include "tools/model_frames/frame_dump_options.h"

#include "basic_pitch/model_frame.h"

#include <cstddef>
#include <sstream>

namespace qvl::tools {

namespace {

// A text counts as a number only when std::stod consumes all of it: "1s" stops after one character
// and is refused, and "" makes std::stod throw, which leaves used at 0 as well.
double parseNumber(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) {
        throw FrameDumpUsageError(option + " needs a number, not \"" + text + "\"");
    }
    return value;
}

std::vector<int> parsePitches(const std::string& text) {
    std::vector<int> pitches;
    std::stringstream list(text);
    // Each comma-separated item is checked on its own, so "41,,53" fails on the empty middle item;
    // a pitch given twice is kept twice.
    for (std::string item; std::getline(list, item, ',');) {
        const double value = parseNumber("--notes", item);
        // Truncating and comparing rejects fractions: "41.5" becomes 41, which differs from 41.5,
        // so the range error quotes "41.5".
        const int pitch = static_cast<int>(value);
        if (pitch != value || pitch < basic_pitch::kFirstModelNote ||
            pitch >= basic_pitch::kFirstModelNote + basic_pitch::kModelNoteCount) {
            throw FrameDumpUsageError("--notes takes MIDI notes 40 to 88, not \"" + item + "\"");
        }
        pitches.push_back(pitch);
    }
    return pitches;
}

} // namespace

FrameDumpOptions parseFrameDumpOptions(std::span<const std::string> args) {
    FrameDumpOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--notes" || arg == "--from" || arg == "--to" || arg == "--max-polyphony") {
            if (!hasValue) {
                throw FrameDumpUsageError(arg + " needs a value");
            }
            // The value is always the next argument, even when it starts with '-', so "--to
            // --notes" takes "--notes" as the value of --to and fails as a number.
            const std::string& value = args[++i];
            if (arg == "--notes") {
                // A second --notes replaces the first list instead of adding to it; a repeated
                // --from, --to or --max-polyphony likewise keeps the last value.
                options.pitches = parsePitches(value);
            } else if (arg == "--from") {
                options.fromSeconds = parseNumber(arg, value);
            } else if (arg == "--to") {
                options.toSeconds = parseNumber(arg, value);
            } else {
                const double count = parseNumber(arg, value);
                if (count < 1 || count > 12 || static_cast<int>(count) != count) {
                    throw FrameDumpUsageError("--max-polyphony takes 1 to 12, not \"" + value + "\"");
                }
                options.maximumPolyphony = static_cast<int>(count);
            }
        } else if (!arg.empty() && arg[0] == '-') {
            throw FrameDumpUsageError("unknown option " + arg);
        } else if (!options.input.empty()) {
            throw FrameDumpUsageError("one input file only");
        } else {
            // An empty argument is stored here but leaves input empty, so a later file name is
            // still accepted, and without one the check below reports no input file.
            options.input = arg;
        }
    }
    // These checks come after the loop so that options and the file name may appear in any order.
    if (options.input.empty()) {
        throw FrameDumpUsageError("no input file");
    }
    if (options.pitches.empty()) {
        throw FrameDumpUsageError("no pitch given (--notes)");
    }
    return options;
}

const char* frameDumpUsage() noexcept {
    return "usage: quorvel-model-frames IN.wav --notes P,P,... [--from S] [--to S] [--max-polyphony N]\n"
           "Prints per model frame, as the polyphonic tracker receives it: the frame's time in the file,\n"
           "its amplitude and, for each MIDI pitch P (40 to 88), the note and onset activations and\n"
           "whether the tracker outputs P (Stability Low, Retrigger on, the given Maximum polyphony,\n"
           "6 by default), then every pitch the tracker outputs.\n";
}

} // namespace qvl::tools
