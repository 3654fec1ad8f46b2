/*
 * Teaches a percussion pad from an audio file and records a learned pad's preview, driving the
 * plug-in through the host. Requests go out as messages on the controller's connection. Progress
 * comes back through two output parameters that follow decodes into a learned-pad mask and a take
 * count. trainPad starts recording, feeds the file and then silence until the pad's bit appears.
 * writePadPreview asks for playback and gathers the first output channel up to the preview's
 * length.
 */
#include "tools/render/pad_training.h"

#include "tools/render/audio_file.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qvl::render {

namespace {

using Steinberg::int64;
using Steinberg::Vst::ParamID;

// Output values arrive normalised: the mask over 4095, a twelve-bit range, and the take count over
// 12.
constexpr ParamID kLearnedPadsID = 270;      // learned pad mask / 4095
constexpr ParamID kRecordedExamplesID = 272; // takes recorded / 12
constexpr int kTakesPerPad = 12;
constexpr double kCaptureTailSeconds = 0.3; // silence after the file, so that its last take completes
// The recording is 2048 samples at 16 kHz; kPreviewRate / sampleRate is the read step per output
// sample.
constexpr double kPreviewSamples = 2048.0;
constexpr double kPreviewRate = 16000.0;

// The controller's connection forwards to the processor, as the editor's requests travel.
void sendRequest(test_host::PluginHost& host, const char* id, const char* attribute, int64 value) {
    auto message = test_host::HostMessage::create(id);
    message->attributes().setInt(attribute, value);
    const Steinberg::tresult result = host.controllerProxy().notify(message.get());
    // Any result but kResultOk becomes a PadError quoting the request and the result text.
    if (result != Steinberg::kResultOk) {
        throw PadError(std::string("the plug-in refused \"") + id + "\" " + attribute + " " + std::to_string(value) +
                       " (" + test_host::resultText(result) + ")");
    }
}

struct PadProgress {
    int learnedMask = 0;
    int takes = 0;
};

void follow(const test_host::BlockResult& result, PadProgress& progress) {
    for (const auto& [id, value] : result.outputChanges) {
        if (id == kLearnedPadsID)
            progress.learnedMask = static_cast<int>(std::lround(value * 4095.0));
        else if (id == kRecordedExamplesID)
            progress.takes = static_cast<int>(std::lround(value * kTakesPerPad));
    }
}

} // namespace

int trainPad(test_host::PluginHost& host, const BlockRunner& run, const PadFile& training, double sampleRate,
             int blockSize) {
    AudioReader reader(training.path);
    if (reader.sampleRate() != sampleRate) {
        throw PadError("the takes for pad " + std::to_string(training.pad) + " in " + training.path + " are at " +
                       std::to_string(static_cast<int>(reader.sampleRate())) + " Hz, the input at " +
                       std::to_string(static_cast<int>(sampleRate)) + " Hz");
    }
    // The command is pad + 1; the failure path below sends 0.
    sendRequest(host, "qvl.percussion", "command", training.pad + 1);
    const int padBit = 1 << training.pad;
    PadProgress progress;
    std::vector<std::vector<float>> fileBlock;
    // Feeding stops once the pad's bit appears or the file is exhausted (read returns 0).
    for (int frames; (progress.learnedMask & padBit) == 0 && (frames = reader.read(blockSize, fileBlock)) > 0;)
        follow(run(frames, fileBlock), progress);
    // Rounded up to whole blocks: at 48000 Hz with 512-sample blocks, 0.3 s is 14400 samples,
    // 28.125 blocks, so 29.
    const auto tailBlocks = static_cast<int>(std::ceil(kCaptureTailSeconds * sampleRate / blockSize));
    for (int i = 0; i < tailBlocks && (progress.learnedMask & padBit) == 0; ++i)
        follow(run(blockSize, {}), progress);
    if ((progress.learnedMask & padBit) == 0) {
        // Command 0 is sent before throwing, in the same way the request started recording.
        sendRequest(host, "qvl.percussion", "command", 0);
        throw PadError("pad " + std::to_string(training.pad) + " did not learn from " + training.path + ": " +
                       std::to_string(progress.takes) + " of " + std::to_string(kTakesPerPad) +
                       " takes found (each hit needs a moment of quiet before it)");
    }
    return progress.takes;
}

void writePadPreview(test_host::PluginHost& host, const BlockRunner& run, const PadFile& preview, double sampleRate,
                     int blockSize) {
    // Reads the mask from the parameter's current value, not from block output changes.
    const int learnedMask = static_cast<int>(std::lround(host.normalized(kLearnedPadsID) * 4095.0));
    if ((learnedMask & (1 << preview.pad)) == 0)
        throw PadError("pad " + std::to_string(preview.pad) + " is not learned: it has no preview to write");
    sendRequest(host, "qvl.percussion.play", "slot", preview.pad);
    // The preview starts at the next block and ends with the first output sample whose
    // read position, stepped as the plug-in steps it, reaches the end of the recording.
    std::size_t length = 0;
    // At 32000 Hz the step is 0.5, so positions 0 to 2047.5 give a length of 4096; at 16000 Hz the
    // length is 2048.
    for (double position = 0.0; position < kPreviewSamples; position += kPreviewRate / sampleRate)
        ++length;
    std::vector<float> samples;
    // Whole blocks are run until enough samples are gathered, and the resize below drops the
    // surplus of the last block; a block with no outputs adds nothing.
    while (samples.size() < length) {
        const test_host::BlockResult result = run(blockSize, {});
        if (!result.outputs.empty())
            samples.insert(samples.end(), result.outputs[0].begin(), result.outputs[0].end());
    }
    sendRequest(host, "qvl.percussion.play", "slot", -1);
    samples.resize(length);
    AudioWriter writer(preview.path, 1, sampleRate);
    writer.write({samples}, static_cast<int>(samples.size()));
}

} // namespace qvl::render
