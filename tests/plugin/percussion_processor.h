/*
 * Wraps a processor built inside the test binary, set up for one mono input and output at the
 * chosen rate and block size, with Percussion switched on before any message or block arrives.
 * process() cuts a signal into blocks, copies each into the input bus and hands it to
 * processBlock. processBlock clears the fixed-storage event and change lists, runs the processor
 * while counting allocations, then appends the block's note events, the latest display values and
 * the output audio. The accumulated state in notes, display, output, position and allocations only
 * grows across calls, so a test reads it after driving the blocks it needs.
 */
#pragma once

// A processor made in the test binary with Percussion on, driven block by block with host
// lists of fixed storage (so process() can be counted for allocations) and the parameter
// changes given, recording its note events, its percussion display values and its output audio.

#include "engine/percussion_kit.h"
#include "plugin/message_ids.h"
#include "tests/host/test_host.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fixed_host_lists.h"
#include "tests/support/processor_instance.h"
#include "tools/signals/signals.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace qvl::test {

class PercussionProcessor {
public:
    // sample is the absolute position in the played stream, the running position plus the event's
    // offset within its block.
    struct NoteRecord {
        std::int64_t sample = 0;
        bool on = false;
        int pitch = 0;
        int channel = 0;
        std::int32_t noteId = -1;
    };

    explicit PercussionProcessor(double sampleRate = 48000.0, Steinberg::int32 blockSize = 256)
        : rate(sampleRate), block(blockSize), processor(makeProcessor()), input(1, blockSize), out(1, blockSize) {
        Steinberg::Vst::SpeakerArrangement mono = Steinberg::Vst::SpeakerArr::kMono;
        processor->setBusArrangements(&mono, 1, &mono, 1);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, sampleRate};
        processor->setupProcessing(setup);
        processor->setActive(true);
        processor->setProcessing(true);
        // Id 21 is the Percussion switch; 1.0 turns it on.
        processor->applyParameter(21, 1.0); // Percussion
    }

    // A message with one integer attribute (none when attribute is null), as the controller sends it.
    Steinberg::tresult notify(const char* id, const char* attribute, Steinberg::int64 value) {
        auto message = test_host::HostMessage::create(id);
        if (attribute != nullptr)
            message->attributes().setInt(attribute, value);
        return processor->notify(message.get());
    }
    Steinberg::tresult command(Steinberg::int64 value) {
        return notify(plugin::kPercussionMessage, plugin::kPercussionCommandAttribute, value);
    }
    Steinberg::tresult play(Steinberg::int64 slot) {
        return notify(plugin::kPercussionPlayMessage, plugin::kPercussionSlotAttribute, slot);
    }

    void process(const signals::Signal& signal) {
        // The last block may be short: 600 samples in blocks of 256 are processed as 256, 256 and
        // 88.
        for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t>(block)) {
            const auto count = static_cast<Steinberg::int32>(
                std::min<std::size_t>(static_cast<std::size_t>(block), signal.size() - start));
            std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(start), count, input.channel(0).begin());
            processBlock(count);
        }
    }
    void processSilence(double seconds) { process(signals::silence(seconds, rate)); }

    // One block of the samples already in the input bus.
    void processBlock(Steinberg::int32 count) {
        // Resetting the counts, including each queue's own count, makes the lists hold only this
        // block's output. Without this, events and points from earlier blocks would be recorded
        // again.
        events->count = 0;
        changes->count = 0;
        for (auto& queue : changes->queues)
            queue.count = 0;
        Steinberg::Vst::ProcessData data;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = count;
        data.numInputs = 1;
        data.inputs = &input.buffers();
        data.numOutputs = 1;
        data.outputs = &out.buffers();
        data.inputParameterChanges = inputChanges;
        data.outputParameterChanges = changes.get();
        data.outputEvents = events.get();
        // Only the process() call is measured, so test-side bookkeeping such as vector growth
        // below is not counted.
        AllocationCounter::start();
        lastResult = processor->process(data);
        allocations += AllocationCounter::stop();
        outputSilenceFlags = out.silenceFlags();
        for (Steinberg::int32 i = 0; i < events->count; ++i) {
            const Steinberg::Vst::Event& e = events->events[static_cast<std::size_t>(i)];
            const bool on = e.type == Steinberg::Vst::Event::kNoteOnEvent;
            notes.push_back({position + e.sampleOffset, on, on ? e.noteOn.pitch : e.noteOff.pitch,
                             on ? e.noteOn.channel : e.noteOff.channel, on ? e.noteOn.noteId : e.noteOff.noteId});
        }
        for (Steinberg::int32 q = 0; q < changes->count; ++q) {
            const FixedQueue& queue = changes->queues[static_cast<std::size_t>(q)];
            // Only the last point of each queue is kept. It overwrites the value from earlier
            // blocks, so display holds the latest value per id.
            if (queue.count > 0)
                display[queue.id] = queue.values[static_cast<std::size_t>(queue.count - 1)];
        }
        const auto samples = out.channel(0).first(static_cast<std::size_t>(count));
        output.insert(output.end(), samples.begin(), samples.end());
        position += count;
    }

    std::vector<NoteRecord> noteOns(std::int64_t from = 0) const {
        std::vector<NoteRecord> ons;
        for (const auto& note : notes)
            if (note.on && note.sample >= from)
                ons.push_back(note);
        return ons;
    }
    std::vector<NoteRecord> noteOffs(std::int64_t from = 0) const {
        std::vector<NoteRecord> offs;
        for (const auto& note : notes)
            if (!note.on && note.sample >= from)
                offs.push_back(note);
        return offs;
    }

    // The display value as a whole number of twelfths (pads) or of 1/4095 (learned mask).
    int twelfths(Steinberg::Vst::ParamID id) const { return static_cast<int>(std::lround(display.at(id) * 12.0)); }
    int learnedMask() const { return static_cast<int>(std::lround(display.at(270) * 4095.0)); }

    double rate;
    Steinberg::int32 block;
    ProcessorInstance processor;
    test_host::AudioBus input;
    test_host::AudioBus out;
    std::unique_ptr<FixedEventList> events = std::make_unique<FixedEventList>();
    std::unique_ptr<FixedParameterChanges> changes = std::make_unique<FixedParameterChanges>();
    // Not owned. It stays null, meaning no host changes, unless a test sets it, and it is passed
    // unchanged to every later block.
    Steinberg::Vst::IParameterChanges* inputChanges = nullptr; // the host's changes for each block
    std::vector<NoteRecord> notes;
    std::map<Steinberg::Vst::ParamID, double> display;
    std::vector<float> output;
    // Reflects only the most recent block.
    std::uint64_t outputSilenceFlags = 0;
    std::int64_t position = 0;
    std::uint64_t allocations = 0;
    Steinberg::tresult lastResult = Steinberg::kResultOk;
};

} // namespace qvl::test
