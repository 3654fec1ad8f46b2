// Prints, frame by frame, what the transcription model says of an audio file: the note and
// onset activations of chosen pitches and the notes the polyphonic tracker makes of them. The
// file goes through the polyphonic worker offline, so the frames are those the tracker gets.

#include "basic_pitch/model_constants.h"
#include "basic_pitch/model_frame.h"
#include "basic_pitch/polyphonic_tracker.h"
#include "basic_pitch/polyphonic_worker.h"
#include "engine/engine_settings.h"
#include "tools/model_frames/frame_dump_options.h"
#include "tools/render/audio_file.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace qvl;

constexpr float kInputClamp = 4.0f; // as the note engine clamps its input
constexpr int kReadFrames = 4096;

// Looks only at the first notes.count slots of the tracker's list; any slots beyond that are
// ignored.
bool isTracked(const NoteList& notes, int pitch) {
    for (std::uint64_t i = 0; i < notes.count; ++i) {
        if (notes.slots[i].pitch == pitch) {
            return true;
        }
    }
    return false;
}

// Three columns per requested pitch, in the order given to --notes; printFrame must emit its
// values in that same order to line up.
void printHeader(const tools::FrameDumpOptions& options) {
    std::printf("time_s amplitude");
    for (const int pitch : options.pitches) {
        std::printf(" note%d onset%d out%d", pitch, pitch, pitch);
    }
    std::printf(" tracked\n");
}

void printFrame(double seconds, const basic_pitch::ModelFrame& frame, const NoteList& notes,
                const tools::FrameDumpOptions& options) {
    std::printf("%.3f %.5f", seconds, static_cast<double>(frame.amplitude));
    for (const int pitch : options.pitches) {
        // Activations are indexed from the model's first note; the parser accepts only pitches in
        // the model's range, so k stays within the arrays.
        const int k = pitch - basic_pitch::kFirstModelNote;
        std::printf(" %.3f %.3f %d", static_cast<double>(frame.noteActivation[k]),
                    static_cast<double>(frame.onsetActivation[k]), isTracked(notes, pitch) ? 1 : 0);
    }
    // The last column is the comma-joined list of every output pitch; when the tracker outputs
    // none it is empty and the line ends in this space.
    std::printf(" ");
    for (std::uint64_t i = 0; i < notes.count; ++i) {
        std::printf("%s%d", i == 0 ? "" : ",", notes.slots[i].pitch);
    }
    std::printf("\n");
}

int run(const tools::FrameDumpOptions& options) {
    render::AudioReader reader(options.input);
    basic_pitch::PolyphonicWorker worker(reader.sampleRate(), true);
    basic_pitch::PolyphonicTracker tracker;
    EngineSettings settings;
    settings.polyphony = true;
    settings.maximumPolyphony = static_cast<std::uint8_t>(options.maximumPolyphony);
    settings.stability = 1;

    printHeader(options);
    std::vector<std::vector<float>> channels;
    std::int64_t sample = 0;
    std::int64_t generationStart = 0;
    std::int64_t framesInGeneration = 0;
    basic_pitch::ModelFrame frame{};
    // Reads up to kReadFrames sample frames per call, one vector per channel, until the reader
    // returns none.
    for (int got = reader.read(kReadFrames, channels); got > 0; got = reader.read(kReadFrames, channels)) {
        for (int j = 0; j < got; ++j, ++sample) {
            float sum = 0.0f;
            for (const auto& channel : channels) {
                sum += channel[static_cast<std::size_t>(j)];
            }
            // Channels are averaged to mono, so 0.6 and 0.2 give 0.4, and the result is clamped to
            // plus or minus 4.
            const float mono = std::clamp(sum / static_cast<float>(channels.size()), -kInputClamp, kInputClamp);
            // Standby is sampled before feed so that the sample that wakes the worker becomes the
            // start of a new generation, and the frame count restarts there.
            const bool wasStandby = worker.isStandby();
            const bool delivered = worker.feed(mono, frame, settings.inputThreshold);
            if (wasStandby && !worker.isStandby()) {
                generationStart = sample;
                framesInGeneration = 0;
            }
            if (!delivered) {
                continue;
            }
            // The tracker is updated with every delivered frame, generation 0 included, so its
            // state follows all the worker produces; only the printing skips those frames.
            const NoteList notes = tracker.update(frame, settings);
            // Generation 0 frames are neither printed nor counted in framesInGeneration.
            if (frame.generation == 0) {
                continue;
            }
            // The frame's audio begins this long after the generation's first sample.
            const double seconds =
                static_cast<double>(generationStart) / reader.sampleRate() +
                static_cast<double>(framesInGeneration * basic_pitch::kModelHopSamples) / basic_pitch::kModelSampleRate;
            // Incremented after seconds is computed, so a generation's first frame is stamped at
            // its first sample: waking at sample 48000 of a 48 kHz file gives 1.000 s, and the
            // next frame 1.000 s plus one hop.
            ++framesInGeneration;
            // Both bounds are inclusive; with the defaults 0 and 1e9 every frame is printed.
            if (seconds >= options.fromSeconds && seconds <= options.toSeconds) {
                printFrame(seconds, frame, notes, options);
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        const tools::FrameDumpOptions options = tools::parseFrameDumpOptions(args);
        return run(options);
    } catch (const tools::FrameDumpUsageError& error) {
        std::fprintf(stderr, "quorvel-model-frames: %s\n%s", error.what(), tools::frameDumpUsage());
        // Exit status 2 marks a bad command line and 1 a failure while running, such as a file
        // that cannot be read.
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvel-model-frames: %s\n", error.what());
        return 1;
    }
}
