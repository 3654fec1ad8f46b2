#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvl::tools {

struct FrameDumpOptions {
    std::string input;
    std::vector<int> pitches; // MIDI 40 to 88, in the order given
    double fromSeconds = 0.0;
    double toSeconds = 1e9;
    int maximumPolyphony = 6; // the plug-in's default
};

// A command line the tool cannot run.
class FrameDumpUsageError : public std::runtime_error {
public:
    explicit FrameDumpUsageError(const std::string& message) : std::runtime_error(message) {}
};

// Parses the arguments after the program name. Throws FrameDumpUsageError for an unknown option,
// a malformed or out-of-range value, no input file or no pitch.
FrameDumpOptions parseFrameDumpOptions(std::span<const std::string> args);

const char* frameDumpUsage() noexcept;

} // namespace qvl::tools
