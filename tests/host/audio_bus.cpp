/*
 * AudioBus keeps one zero-filled float vector per channel, a parallel array of pointers into them,
 * and an AudioBusBuffers whose channelBuffers32 points at that array, so a host-side ProcessData
 * can reach the samples directly. Channel access is range-checked and throws HostError on a bad
 * index. callProcess copies each bus's buffers into contiguous entries, calls process, then copies
 * the silence flags the plug-in wrote back to the output buses.
 */
#include "tests/host/audio_bus.h"

#include "tests/host/host_error.h"

#include <algorithm>
#include <string>

namespace qvl::test_host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Negative counts clamp to 0, so AudioBus(-1, 512) has no channels and a null channelBuffers32,
// and each channel starts as maxSamples_ zeros.
AudioBus::AudioBus(int32 numChannels, int32 maxSamples)
    : maxSamples_(std::max<int32>(0, maxSamples)),
      storage_(static_cast<std::size_t>(std::max<int32>(0, numChannels)),
               std::vector<float>(static_cast<std::size_t>(maxSamples_), 0.0f)) {
    for (auto& samples : storage_) {
        // The pointers are taken once here, and no shown method resizes a channel's vector
        // afterwards, so they keep pointing at live storage.
        pointers_.push_back(samples.data());
    }
    buffers_.numChannels = this->numChannels();
    buffers_.silenceFlags = 0;
    buffers_.channelBuffers32 = pointers_.empty() ? nullptr : pointers_.data();
}

std::span<float> AudioBus::channel(int32 index) {
    if (index < 0 || index >= numChannels()) {
        throw HostError("audio bus: no channel " + std::to_string(index));
    }
    return storage_[static_cast<std::size_t>(index)];
}

// Goes through the non-const overload to share its range check; that call only reads.
std::span<const float> AudioBus::channel(int32 index) const { return const_cast<AudioBus*>(this)->channel(index); }

void AudioBus::setChannel(int32 index, std::span<const float> samples) {
    std::span<float> target = channel(index);
    // Shorter input is allowed: 3 samples into a 5-sample channel leave samples 3 and 4 at 0.
    if (samples.size() > target.size()) {
        throw HostError("audio bus: " + std::to_string(samples.size()) + " samples do not fit a channel of " +
                        std::to_string(target.size()));
    }
    std::copy(samples.begin(), samples.end(), target.begin());
    std::fill(target.begin() + static_cast<std::ptrdiff_t>(samples.size()), target.end(), 0.0f);
}

void AudioBus::fill(float value) {
    for (auto& samples : storage_) {
        std::fill(samples.begin(), samples.end(), value);
    }
}

void AudioBus::setChannelMissing(int32 index, bool missing) {
    // channel throws on a bad index before pointers_ is indexed; clearing missing points the entry
    // back at its storage.
    channel(index); // range check
    pointers_[static_cast<std::size_t>(index)] = missing ? nullptr : storage_[static_cast<std::size_t>(index)].data();
}

tresult callProcess(IAudioProcessor& processor, const Block& block) {
    // ProcessData wants contiguous bus entries: copy them in, and the silence flags the
    // plug-in writes back out to the buses.
    std::vector<AudioBusBuffers> inputs;
    std::vector<AudioBusBuffers> outputs;
    for (AudioBus* bus : block.inputs) {
        // A null bus becomes a zeroed entry, with no channels and no buffers.
        inputs.push_back(bus != nullptr ? bus->buffers() : AudioBusBuffers{});
    }
    for (AudioBus* bus : block.outputs) {
        outputs.push_back(bus != nullptr ? bus->buffers() : AudioBusBuffers{});
    }

    ProcessData data;
    data.processMode = block.processMode;
    data.symbolicSampleSize = block.symbolicSampleSize;
    data.numSamples = block.numSamples;
    data.numInputs = static_cast<int32>(inputs.size());
    data.numOutputs = static_cast<int32>(outputs.size());
    data.inputs = inputs.empty() ? nullptr : inputs.data();
    data.outputs = outputs.empty() ? nullptr : outputs.data();
    data.inputParameterChanges = block.inputChanges;
    data.outputParameterChanges = block.outputChanges;
    data.inputEvents = block.inputEvents;
    data.outputEvents = block.outputEvents;
    data.processContext = block.context;

    const tresult result = processor.process(data);

    // outputs[i] matches block.outputs[i] because each bus, null or not, pushed exactly one entry.
    for (std::size_t i = 0; i < block.outputs.size(); ++i) {
        if (block.outputs[i] != nullptr) {
            block.outputs[i]->setSilenceFlags(outputs[i].silenceFlags);
        }
    }
    return result;
}

} // namespace qvl::test_host
