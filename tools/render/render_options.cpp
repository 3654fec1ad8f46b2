/*
 * Parses the renderer's command line into a RenderOptions and supplies the matching usage text.
 * parseArguments walks the arguments once, taking an option's value from the next argument through
 * a lambda that advances the index. It passes numbers, parameter settings and pad assignments to
 * helpers that check ranges. Those helpers throw UsageError quoting the bad text. After the loop
 * it checks combinations that no single argument can judge.
 */
#include "tools/render/render_options.h"

#include <charconv>
#include <cmath>

namespace qvl::render {

namespace {

// from_chars must consume the whole string, so "512k", an empty string, a leading '+' or a space
// fail, as does anything outside 1 to 65536.
int parseBlockSize(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65536) {
        throw UsageError("--block wants a whole number of samples from 1 to 65536, not \"" + text + "\"");
    }
    return value;
}

// from_chars also reads "inf" and "nan", which isfinite then rejects, and trailing text fails as
// for block sizes.
double parseNumber(const std::string& text, const std::string& what) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw UsageError(what + " is not a number: \"" + text + "\"");
    }
    return value;
}

ParamSetting parseParam(const std::string& text) {
    // Splits at the last '=', so "a=b=0.3" gives id "a=b" and value 0.3; an empty id such as
    // "=0.5" is rejected.
    const auto equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0) {
        throw UsageError("--param wants ID=VALUE, not \"" + text + "\"");
    }
    ParamSetting setting{text.substr(0, equals), parseNumber(text.substr(equals + 1), "the value of --param " + text)};
    // A value that parses, such as 1.5 or -0.1, still fails here because values are normalised.
    if (setting.value < 0.0 || setting.value > 1.0) {
        throw UsageError("--param " + text + ": values are normalised, from 0 to 1");
    }
    return setting;
}

PadFile parsePadFile(const std::string& option, const std::string& text) {
    // Splits at the first '=', so the file name may itself contain '='; with no '=', end is the
    // text's start and the npos test rejects it.
    const auto equals = text.find('=');
    int pad = 0;
    const char* end = text.data() + (equals == std::string::npos ? 0 : equals);
    const auto [stop, error] = std::from_chars(text.data(), end, pad);
    // The pad must be the whole text before '=' and lie in 1..11, and the file name must not be
    // empty: "3=hits.wav" gives pad 3, while "0=x", "3=" and " 3=x" fail.
    if (equals == std::string::npos || equals + 1 >= text.size() || error != std::errc() || stop != end || pad < 1 ||
        pad > 11) {
        throw UsageError(option + " wants PAD=FILE with a pad from 1 to 11, not \"" + text + "\"");
    }
    return {pad, text.substr(equals + 1)};
}

} // namespace

RenderOptions parseArguments(std::span<const std::string> args, const std::string& defaultBundle) {
    RenderOptions options;
    // Set before the loop so that --bundle can replace it.
    options.bundle = defaultBundle;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advancing i here makes the loop skip the consumed value; an option given last throws
        // instead of reading past the end.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw UsageError(arg + " needs a value");
            }
            return args[++i];
        };
        // A repeated single-value option keeps its last value, while --train, --preview-out and
        // --param collect every occurrence.
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "-o") {
            options.midiOut = value();
        } else if (arg == "--audio-out") {
            options.audioOut = value();
        } else if (arg == "--state-in") {
            options.stateIn = value();
        } else if (arg == "--state-out") {
            options.stateOut = value();
        } else if (arg == "--bundle") {
            options.bundle = value();
        } else if (arg == "--block") {
            options.blockSize = parseBlockSize(value());
        } else if (arg == "--offline") {
            options.offline = true;
        } else if (arg == "--list-params") {
            options.listParams = true;
        } else if (arg == "--tail") {
            options.tailSeconds = parseNumber(value(), "--tail");
            // Checked after parsing, so "--tail 90" is a number but is still rejected.
            if (options.tailSeconds < 0.0 || options.tailSeconds > 60.0) {
                throw UsageError("--tail wants seconds from 0 to 60");
            }
        } else if (arg == "--train") {
            options.trainings.push_back(parsePadFile(arg, value()));
        } else if (arg == "--preview-out") {
            options.previewOuts.push_back(parsePadFile(arg, value()));
        } else if (arg == "--editor-png") {
            options.editorPng = value();
        } else if (arg == "--scale") {
            options.editorScale = parseNumber(value(), "--scale");
            // The same after-parse range check for the scale: 0.25 to 4.
            if (options.editorScale < 0.25 || options.editorScale > 4.0) {
                throw UsageError("--scale wants a content scale from 0.25 to 4");
            }
        } else if (arg == "--param") {
            options.params.push_back(parseParam(value()));
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else if (!options.input.empty()) {
            throw UsageError("one input file only (got \"" + options.input + "\" and \"" + arg + "\")");
        } else {
            options.input = arg;
        }
    }
    const bool editorOnly = !options.editorPng.empty();
    // Compares with exactly 1.0, so "--scale 1" without --editor-png passes.
    if (options.editorScale != 1.0 && !editorOnly) {
        throw UsageError("--scale goes with --editor-png");
    }
    // Help, --list-params and --editor-png runs may go without an input file.
    if (options.input.empty() && !options.listParams && !options.help && !editorOnly) {
        throw UsageError("no input file");
    }
    return options;
}

// The usage synopsis lists three forms: rendering a file, listing parameters and drawing the
// editor.
std::string usageText() {
    return "usage: quorvel-render IN.wav|IN.flac [-o out.mid] [--audio-out out.wav] [--block N]\n"
           "                      [--offline] [--param ID=VALUE ...] [--tail SECONDS]\n"
           "                      [--train PAD=FILE ...] [--preview-out PAD=FILE.wav ...]\n"
           "                      [--state-in FILE] [--state-out FILE] [--bundle PATH]\n"
           "       quorvel-render --list-params [--state-in FILE] [--bundle PATH]\n"
           "       quorvel-render --editor-png FILE [--scale S] [--bundle PATH]\n"
           "Runs an audio file through the Quorvel plug-in as a host does and prints the notes it sends.\n"
           "  -o out.mid          write the notes as a Standard MIDI File\n"
           "  --audio-out out.wav write the audio the plug-in passes through\n"
           "  --block N           samples per block (default 512)\n"
           "  --offline           offline processing, as fast as possible (default: real time,\n"
           "                      blocks delivered at the pace of the audio as a host does)\n"
           "  --param ID=VALUE    set a parameter (numeric id or title) to a normalised value\n"
           "  --tail SECONDS      silence processed after the file so held notes end (default 1)\n"
           "  --train PAD=FILE    teach percussion pad 1 to 11 from the hits in FILE (twelve takes,\n"
           "                      each after a moment of quiet) before the input is rendered with\n"
           "                      Percussion on; repeatable\n"
           "  --preview-out PAD=FILE.wav\n"
           "                      write the preview recording of a learned pad as audio\n"
           "  --state-in FILE     load a saved plug-in state first, as a host reopening a project\n"
           "                      does (--param settings apply after it)\n"
           "  --state-out FILE    save the plug-in's state after rendering, learned pads included\n"
           "  --list-params       print the parameter table (with the values of --state-in) and exit\n"
           "  --editor-png FILE   draw the editor window offscreen into a PNG file and exit\n"
           "  --scale S           the editor's content scale for --editor-png (default 1)\n"
           "  --bundle PATH       the Quorvel.vst3 bundle to load\n";
}

} // namespace qvl::render
