#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvl::render {

// A --param setting: the parameter's numeric id or its title, and a normalised value.
struct ParamSetting {
    std::string key;
    double value = 0.0;
};

// A --train or --preview-out setting: a percussion pad (1 to 11) and a file.
struct PadFile {
    int pad = 0;
    std::string path;
};

struct RenderOptions {
    std::string input;
    std::string midiOut;
    std::string audioOut;
    std::string bundle;
    std::string stateIn;  // a saved state loaded before rendering
    std::string stateOut; // where the state is saved after rendering
    int blockSize = 512;
    bool offline = false;
    bool listParams = false;
    std::string editorPng;    // write the editor's offscreen picture here instead of rendering
    double editorScale = 1.0; // its content scale
    bool help = false;
    double tailSeconds = 1.0;
    std::vector<ParamSetting> params;
    std::vector<PadFile> trainings; // in the order given
    std::vector<PadFile> previewOuts;
};

// A command line the tool cannot run.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// Parses the arguments after the program name; the bundle defaults to defaultBundle.
// Throws UsageError for an unknown option, a missing or malformed value, a second input
// file, or no input file when one is needed, and for --scale without --editor-png.
RenderOptions parseArguments(std::span<const std::string> args, const std::string& defaultBundle);

std::string usageText();

} // namespace qvl::render
