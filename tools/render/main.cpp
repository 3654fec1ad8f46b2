// quorvel-render: runs an audio file through the Quorvel bundle as a host does and
// reports the notes the plug-in sends.

#include "platform/terminal.h"
#include "platform/x11_host_window.h"
#include "plugin/editor/editor_snapshot.h"
#include "tests/host/test_host.h"
#include "tools/render/audio_file.h"
#include "tools/render/device_status.h"
#include "tools/render/midi_file.h"
#include "tools/render/note_events.h"
#include "tools/render/pad_training.h"
#include "tools/render/render_options.h"
#include "tools/render/resampler.h"
#include "tools/render/state_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qvl;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Exit codes: 1 when running fails, 2 for bad arguments.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Progress is shown only for input longer than this and only when standard error is a terminal.
constexpr double kProgressMinimumSeconds = 30.0;
// Files at a rate the plug-in refuses are resampled to this one.
constexpr double kFallbackSampleRate = 48000.0;

// One letter per known VST3 parameter flag that is set, in the table's order; e.g. kCanAutomate |
// kIsList gives "AL", no flag gives "-".
std::string flagText(int32 flags) {
    std::string text;
    const std::pair<int32, char> known[] = {{ParameterInfo::kCanAutomate, 'A'},  {ParameterInfo::kIsReadOnly, 'R'},
                                            {ParameterInfo::kIsWrapAround, 'W'}, {ParameterInfo::kIsList, 'L'},
                                            {ParameterInfo::kIsHidden, 'H'},     {ParameterInfo::kIsProgramChange, 'P'},
                                            {ParameterInfo::kIsBypass, 'B'}};
    for (const auto& [bit, letter] : known) {
        if ((flags & bit) != 0) {
            text += letter;
        }
    }
    return text.empty() ? "-" : text;
}

void printParameterTable(test_host::PluginHost& host) {
    const auto parameters = host.parameters();
    std::printf("%6s  %-32s %-6s %5s %8s %-6s %s\n", "id", "title", "units", "steps", "default", "flags", "value");
    for (const auto& p : parameters) {
        std::string value;
        try {
            // A parameter whose value text cannot be had shows "?" instead of ending the table.
            value = host.currentValueText(p.id);
        } catch (const test_host::HostError&) {
            value = "?";
        }
        std::printf("%6u  %-32s %-6s %5d %8.4f %-6s %s\n", p.id, p.title.c_str(), p.units.c_str(), p.stepCount,
                    p.defaultNormalizedValue, flagText(p.flags).c_str(), value.c_str());
    }
    std::printf("%zu parameters\n", parameters.size());
}

// The id of a --param key: a numeric id or a title (case-insensitive) of the controller's table.
ParamID resolveParameter(test_host::PluginHost& host, const std::string& key) {
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    ParamID id = 0;
    // The key is numeric only when from_chars reads all of it; "21" is id 21, while "21x" or "-1"
    // is matched as a title. The first parameter that matches wins.
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    const bool numeric = error == std::errc() && end == key.data() + key.size();
    for (const auto& p : host.parameters()) {
        if (numeric ? p.id == id : lower(p.title) == lower(key)) {
            return p.id;
        }
    }
    // A UsageError, so main exits with the usage code.
    throw render::UsageError("the plug-in has no parameter \"" + key + "\" (see --list-params)");
}

// The file's channels as the processor's main input gets them: mono and stereo as they are,
// more channels mixed to mono.
std::vector<std::vector<float>> toBusChannels(const std::vector<std::vector<float>>& file, int frames,
                                              int busChannels) {
    std::vector<std::vector<float>> bus;
    // Only a mono or stereo file whose channel count equals the bus's passes unchanged. Otherwise
    // every channel is weighted by 1 / channel count, summed and copied to each bus channel: a
    // stereo file on a mono bus becomes (L + R) / 2, a mono file on a stereo bus the same signal
    // twice.
    if (file.size() <= 2 && static_cast<int>(file.size()) == busChannels) {
        return file;
    }
    std::vector<float> mono(static_cast<std::size_t>(frames), 0.0f);
    for (const auto& channel : file) {
        for (int i = 0; i < frames; ++i) {
            // Each channel from AudioReader::read holds exactly frames samples.
            mono[static_cast<std::size_t>(i)] += channel[static_cast<std::size_t>(i)] / static_cast<float>(file.size());
        }
    }
    bus.assign(static_cast<std::size_t>(busChannels), mono);
    return bus;
}

void printNotes(const std::vector<signals::DetectedNote>& notes) {
    std::printf("%9s  %5s %-4s %7s %8s %7s %10s\n", "onset_s", "pitch", "name", "cents", "velocity", "channel",
                "duration_s");
    for (const auto& note : notes) {
        // Velocity in 0..1 is clamped and scaled to MIDI's 0..127 and rounded, e.g. 0.5 gives 64.
        std::printf("%9.3f  %5d %-4s %+7.1f %8d %7d %10.3f\n", note.onsetSeconds, note.pitch,
                    render::noteName(note.pitch).c_str(), note.cents,
                    static_cast<int>(std::lround(std::clamp(note.velocity, 0.0f, 1.0f) * 127.0f)), note.channel,
                    note.offsetSeconds - note.onsetSeconds);
    }
    std::printf("%zu notes\n", notes.size());
}

// Asks the processor for the device output's status; -1 when no answer came.
std::int64_t queryDeviceStatus(test_host::PluginHost& host) {
    // Old deliveries are cleared so only this query's answer is read; the deliveries are read
    // right after sending, so an answer that has not arrived by then gives -1.
    host.processorProxy().clearDeliveries();
    host.sendToProcessor("qvl.midi.query");
    for (const auto& delivery : host.processorProxy().deliveries()) {
        const auto status = delivery.ints.find("status");
        if (delivery.messageId == "qvl.midi.status" && status != delivery.ints.end()) {
            return status->second;
        }
    }
    return -1;
}

// Hands a saved state to the processor and the controller, as a host reopening a project does.
void loadState(test_host::PluginHost& host, const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const tresult result = host.setProcessorState(bytes);
    // A refused state ends the run as a runtime failure.
    if (result != kResultOk) {
        throw std::runtime_error("the plug-in refused the state in " + path + " (" + test_host::resultText(result) +
                                 "): not a state it wrote, or damaged");
    }
}

// The editor view drawn offscreen at its content scale, as a PNG file.
int writeEditorPicture(const render::RenderOptions& options) {
    // A host of its own, with no processing set up: only the controller's editor view is drawn.
    test_host::PluginHost host(options.bundle);
    auto view = test_host::Ref<IPlugView>::adopt(host.controller().createView("editor"));
    if (!view) {
        throw std::runtime_error("the plug-in has no editor view");
    }
    // The content-scale interface is asked for only when a scale other than 1 is wanted, so an
    // editor without it still draws at 1.
    if (options.editorScale != 1.0) {
        IPlugViewContentScaleSupport* scale = nullptr;
        if (view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)) != kResultOk) {
            throw std::runtime_error("the editor takes no content scale");
        }
        const tresult scaled = scale->setContentScaleFactor(static_cast<float>(options.editorScale));
        // The interface from queryInterface is released as soon as it has been used.
        scale->release();
        if (scaled != kResultOk) {
            throw std::runtime_error("the editor refused the content scale " + std::to_string(options.editorScale));
        }
    }
    qvl::plugin::IEditorSnapshot* snapshot = nullptr;
    if (view->queryInterface(qvl::plugin::IEditorSnapshot::iid, reinterpret_cast<void**>(&snapshot)) != kResultOk) {
        throw std::runtime_error("the editor cannot draw offscreen");
    }
    ViewRect size;
    view->getSize(&size);
    platform::Screenshot picture{size.getWidth(), size.getHeight(), {}};
    // One 32-bit pixel per point, so a row is width * 4 bytes.
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    const tresult drawn =
        snapshot->renderSnapshot(picture.pixels.data(), picture.width, picture.height, picture.width * 4);
    snapshot->release();
    if (drawn != kResultOk) {
        throw std::runtime_error("the editor could not draw its window: " + test_host::resultText(drawn));
    }
    view = test_host::Ref<IPlugView>();
    if (!picture.writePNG(options.editorPng)) {
        throw std::runtime_error("cannot write " + options.editorPng);
    }
    std::printf("%s: %d x %d\n", options.editorPng.c_str(), picture.width, picture.height);
    return 0;
}

int renderFile(const render::RenderOptions& options) {
    std::optional<render::AudioReader> reader;
    if (!options.listParams) {
        reader.emplace(options.input); // before the plug-in: a missing file is found at once
    }
    // The state file is read before the plug-in loads, so an unreadable file fails first.
    const std::vector<std::uint8_t> savedState =
        options.stateIn.empty() ? std::vector<std::uint8_t>{} : render::readStateFile(options.stateIn);

    test_host::PluginHost host(options.bundle);
    // The state is loaded before --list-params prints, so the table shows the saved values.
    if (!options.stateIn.empty()) {
        loadState(host, options.stateIn, savedState);
    }
    if (options.listParams) {
        printParameterTable(host);
        return 0;
    }

    const int fileChannels = reader->channels();
    const double fileRate = reader->sampleRate();
    if (fileChannels > 2) {
        std::fprintf(stderr, "quorvel-render: mixing %d channels to mono\n", fileChannels);
    }
    // Mono input goes to a mono bus when the plug-in accepts one, else to both stereo channels.
    int busChannels = 2;
    // A mono bus is tried only for input that is not stereo, including input mixed down from more
    // channels; when refused, the mono mix fills both stereo channels.
    if (fileChannels != 2 && host.setBusArrangements(SpeakerArr::kMono, SpeakerArr::kMono) == kResultOk) {
        busChannels = 1;
    }

    // Pads are taught and played with Percussion on, whatever the other settings say.
    std::vector<render::ParamSetting> settings = options.params;
    if (!options.trainings.empty() || !options.previewOuts.empty()) {
        // Appended after the user's settings, so it is applied last and wins over a setting for
        // the same parameter.
        settings.push_back({"21", 1.0});
    }
    test_host::ParameterChanges firstChanges;
    for (const auto& setting : settings) {
        const ParamID id = resolveParameter(host, setting.key);
        host.setNormalized(id, setting.value);
        // Each setting goes to the controller now and to the processor as a change at sample 0 of
        // the first block, so both start with the same values.
        firstChanges.add(id, 0, setting.value);
    }

    host.activateDefaultBuses();
    // Offline runs as fast as it can; real time paces each block to the wall clock.
    const int32 mode = options.offline ? kOffline : kRealtime;
    // A rate the plug-in refuses is resampled; the notes keep the file's time line either way.
    double sampleRate = fileRate;
    tresult setup = host.setupProcessing(sampleRate, options.blockSize, mode);
    std::optional<render::Resampler> resampler;
    // Only one retry, at 48 kHz, and none when the file is already at that rate; e.g. a refused
    // 22050 Hz file runs at 48000 Hz through a resampler, which exists only when the retry
    // succeeded.
    if (setup != kResultOk && fileRate != kFallbackSampleRate) {
        sampleRate = kFallbackSampleRate;
        setup = host.setupProcessing(sampleRate, options.blockSize, mode);
        if (setup == kResultOk) {
            std::fprintf(stderr, "quorvel-render: the plug-in does not run at %g Hz; resampling %s to %g Hz\n",
                         fileRate, options.input.c_str(), sampleRate);
            resampler.emplace(fileRate, sampleRate, busChannels);
        }
    }
    if (setup != kResultOk) {
        std::fprintf(stderr, "quorvel-render: the plug-in does not process %s at %g Hz (setupProcessing answered %s)\n",
                     options.input.c_str(), fileRate, test_host::resultText(setup).c_str());
        return kExitFailure;
    }
    // The plug-in is activated before processing starts; either refusal ends the run.
    if (host.setActive(true) != kResultOk || host.setProcessing(true) != kResultOk) {
        std::fprintf(stderr, "quorvel-render: the plug-in refused to start processing\n");
        return kExitFailure;
    }

    std::optional<render::AudioWriter> writer;
    if (!options.audioOut.empty()) {
        // Written at the processing rate and bus channel count, so with resampling the output
        // holds the resampled audio.
        writer.emplace(options.audioOut, busChannels, sampleRate);
    }
    const bool progress = platform::standardErrorIsTerminal() &&
                          static_cast<double>(reader->frames()) > kProgressMinimumSeconds * fileRate;
    const double fileSeconds = static_cast<double>(reader->frames()) / fileRate;

    // The device output's status is shown at the start and whenever it changes, looked at about
    // ten times a second of wall-clock time.
    render::DeviceStatusReporter deviceStatus;
    auto lastStatusLook = std::chrono::steady_clock::now();
    // The timer restarts before the query; -1, no answer, changes nothing shown.
    const auto lookAtDeviceStatus = [&] {
        lastStatusLook = std::chrono::steady_clock::now();
        const std::int64_t status = queryDeviceStatus(host);
        if (status >= 0) {
            deviceStatus.show(status);
        }
    };
    lookAtDeviceStatus();

    signals::NoteCollector collector;
    // Counts processed samples at the processing rate, including pad training and preview blocks.
    std::int64_t position = 0;
    std::int64_t inputStart = 0; // notes are timed from the input file's start
    // In real time a host's audio thread delivers each block when its audio is due; the
    // polyphonic worker keeps pace with that clock, not with a loop that runs flat out.
    const auto wallStart = std::chrono::steady_clock::now();
    const auto runBlock = [&](int frames, const std::vector<std::vector<float>>& input, bool first) {
        if (!options.offline) {
            // Waits until the block's start time since the run began; e.g. at 48 kHz, position
            // 48000 waits until 1 s after the start.
            std::this_thread::sleep_until(wallStart +
                                          std::chrono::duration<double>(static_cast<double>(position) / sampleRate));
        }
        // The first settings go with the first block only.
        auto result = host.processBlock(frames, input, first ? &firstChanges : nullptr);
        if (result.result != kResultOk) {
            throw test_host::HostError("process answered " + test_host::resultText(result.result) + " at sample " +
                                       std::to_string(position));
        }
        for (const auto& event : result.events) {
            render::collectNoteEvent(collector, event,
                                     static_cast<double>(position - inputStart + event.sampleOffset) / sampleRate);
        }
        for (const auto& [id, value] : result.outputChanges) {
            host.setNormalized(id, value); // as hosts hand the processor's changes to the controller
        }
        position += frames;
        // The status is looked at after a block once more than 100 ms of wall time have passed
        // since the last look.
        if (std::chrono::steady_clock::now() - lastStatusLook > std::chrono::milliseconds(100)) {
            lookAtDeviceStatus();
        }
        return result;
    };

    bool first = true;
    // Runs audio through the plug-in in blocks of at most the block size.
    const auto runAudio = [&](const std::vector<std::vector<float>>& audio, int frames) {
        std::vector<std::vector<float>> block(audio.size());
        // The loop step clears first after every block, so only the run's first block carries the
        // settings; e.g. block size 512 and 1300 frames give blocks of 512, 512 and 276.
        for (int start = 0; start < frames; start += options.blockSize, first = false) {
            const int count = std::min(options.blockSize, frames - start);
            for (std::size_t c = 0; c < audio.size(); ++c) {
                block[c].assign(audio[c].begin() + start, audio[c].begin() + start + count);
            }
            const auto result = runBlock(count, block, first);
            if (writer) {
                writer->write(result.outputs, count);
            }
        }
    };

    const render::BlockRunner runPadBlock = [&](int frames, const std::vector<std::vector<float>>& file) {
        // An empty file vector, silence, is passed on as it is instead of being mixed to the bus.
        auto result = runBlock(frames, file.empty() ? file : toBusChannels(file, frames, busChannels), first);
        first = false;
        return result;
    };
    for (const render::PadFile& training : options.trainings) {
        // Pads are taught before the file runs, each reporting the takes it learned from.
        const int takes = render::trainPad(host, runPadBlock, training, sampleRate, options.blockSize);
        std::printf("pad %d learned from %s: %d takes\n", training.pad, training.path.c_str(), takes);
    }
    for (const render::PadFile& preview : options.previewOuts) {
        render::writePadPreview(host, runPadBlock, preview, sampleRate, options.blockSize);
    }
    // Set after training and previews, so the file's notes start at time 0.
    inputStart = position;

    std::vector<std::vector<float>> fileBlock;
    std::vector<std::vector<float>> resampled;
    // Reads until read returns 0 frames at the end of the file.
    for (int frames; (frames = reader->read(options.blockSize, fileBlock)) > 0;) {
        const auto busBlock = toBusChannels(fileBlock, frames, busChannels);
        if (resampler) {
            // process fills resampled and returns its frame count, which can differ from the
            // frames it was given.
            runAudio(resampled, resampler->process(busBlock, frames, resampled));
        } else {
            runAudio(busBlock, frames);
        }
        if (progress) {
            // Processed file time over file length, clamped to 100 %; the 1e-9 keeps an empty file
            // from dividing by zero.
            const double done = static_cast<double>(position - inputStart) / sampleRate / std::max(fileSeconds, 1e-9);
            std::fprintf(stderr, "\rrendering %3d%%", static_cast<int>(100.0 * std::min(done, 1.0)));
        }
    }
    if (resampler) {
        // finish hands over the frames the resampler still holds.
        runAudio(resampled, resampler->finish(resampled));
    }
    if (progress) {
        // Spaces overwrite the progress text, then the cursor returns to the line's start.
        std::fprintf(stderr, "\r              \r");
    }
    const std::int64_t fileEnd = position;
    // A silent tail lets held notes end; whatever still sounds after it ends there.
    const auto tailFrames = static_cast<std::int64_t>(std::llround(options.tailSeconds * sampleRate));
    const std::vector<std::vector<float>> silence;
    while (position < fileEnd + tailFrames) {
        const auto frames =
            static_cast<int>(std::min<std::int64_t>(options.blockSize, fileEnd + tailFrames - position));
        runBlock(frames, silence, first);
        first = false;
    }
    // A last look, so a status change near the end is shown.
    lookAtDeviceStatus();
    // Notes still sounding are ended at the end of the tail.
    collector.finish(static_cast<double>(position - inputStart) / sampleRate);
    if (!options.stateOut.empty()) {
        // The state is taken after the tail and before the plug-in shuts down.
        render::writeStateFile(options.stateOut, host.processorState());
    }

    // Problems reported at shutdown are printed as warnings and do not change the exit code.
    for (const std::string& problem : host.shutDown()) {
        std::fprintf(stderr, "quorvel-render: warning: %s\n", problem.c_str());
    }

    const auto notes = collector.notes();
    if (!options.midiOut.empty()) {
        std::vector<render::MidiFileNote> fileNotes;
        for (const auto& note : notes) {
            // Each note's length is offset minus onset, and its velocity is scaled to 0..127 as in
            // the printed table.
            fileNotes.push_back({note.onsetSeconds, note.offsetSeconds - note.onsetSeconds, note.pitch,
                                 static_cast<int>(std::lround(std::clamp(note.velocity, 0.0f, 1.0f) * 127.0f)),
                                 note.channel});
        }
        render::writeMidiFile(options.midiOut, fileNotes);
    }
    printNotes(notes);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The program name is left out.
    const std::vector<std::string> args(argv + 1, argv + argc);
    render::RenderOptions options;
    try {
        options = render::parseArguments(args, QVL_DEFAULT_BUNDLE);
    } catch (const render::UsageError& error) {
        // The message comes first, then the usage text.
        std::fprintf(stderr, "quorvel-render: %s\n%s", error.what(), render::usageText().c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(render::usageText().c_str(), stdout);
        return 0;
    }
    try {
        // An editor picture is made instead of a render when a PNG path was given.
        return options.editorPng.empty() ? renderFile(options) : writeEditorPicture(options);
    } catch (const render::UsageError& error) {
        std::fprintf(stderr, "quorvel-render: %s\n", error.what());
        return kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvel-render: %s\n", error.what());
        return kExitFailure;
    }
}
