#pragma once

// Teaching percussion pads and writing their previews, driven as the editor does it: the
// requests go over the controller's connection, the progress comes back as the plug-in's
// percussion display values.

#include "tests/host/test_host.h"
#include "tools/render/render_options.h"

#include <functional>
#include <stdexcept>
#include <vector>

namespace qvl::render {

// Processes one block of file channels (empty: silence) and hands back what the plug-in did.
using BlockRunner = std::function<test_host::BlockResult(int frames, const std::vector<std::vector<float>>& file)>;

// A pad that did not learn, or a preview that cannot be written.
class PadError : public std::runtime_error {
public:
    explicit PadError(const std::string& message) : std::runtime_error(message) {}
};

// Records pad from the hits of its file at sampleRate and returns the takes found (12).
// Throws PadError naming the pad and the takes found when the file does not teach it.
int trainPad(test_host::PluginHost& host, const BlockRunner& run, const PadFile& training, double sampleRate,
             int blockSize);

// Plays the preview of a learned pad and writes it as a mono WAV at sampleRate.
void writePadPreview(test_host::PluginHost& host, const BlockRunner& run, const PadFile& preview, double sampleRate,
                     int blockSize);

} // namespace qvl::render
