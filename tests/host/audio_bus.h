#pragma once

#include "sdk/vst3/processing.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qvl::test_host {

// The 32-bit channel storage of one audio bus and the AudioBusBuffers that point into it.
// A channel can be left without a buffer (null pointer), as hosts do for unconnected ones.
class AudioBus {
public:
    AudioBus(Steinberg::int32 numChannels, Steinberg::int32 maxSamples);
    AudioBus(const AudioBus&) = delete;
    AudioBus& operator=(const AudioBus&) = delete;

    Steinberg::int32 numChannels() const noexcept { return static_cast<Steinberg::int32>(storage_.size()); }
    Steinberg::int32 maxSamples() const noexcept { return maxSamples_; }

    std::span<float> channel(Steinberg::int32 index);
    std::span<const float> channel(Steinberg::int32 index) const;
    // Copies samples into a channel from sample 0; the rest of the channel becomes 0.
    void setChannel(Steinberg::int32 index, std::span<const float> samples);
    void fill(float value);
    void setChannelMissing(Steinberg::int32 index, bool missing = true);

    void setSilenceFlags(std::uint64_t flags) noexcept { buffers_.silenceFlags = flags; }
    std::uint64_t silenceFlags() const noexcept { return buffers_.silenceFlags; }

    // The view handed to ProcessData (pointers stay valid while the bus lives).
    Steinberg::Vst::AudioBusBuffers& buffers() noexcept { return buffers_; }

private:
    Steinberg::int32 maxSamples_;
    std::vector<std::vector<float>> storage_;
    std::vector<float*> pointers_;
    Steinberg::Vst::AudioBusBuffers buffers_{};
};

// Everything one process call needs; process() assembles the ProcessData from it.
// Bus pointers may be null (a bus entry with no channels is then handed over).
struct Block {
    Steinberg::int32 numSamples = 0;
    std::vector<AudioBus*> inputs;
    std::vector<AudioBus*> outputs;
    Steinberg::Vst::IParameterChanges* inputChanges = nullptr;
    Steinberg::Vst::IParameterChanges* outputChanges = nullptr;
    Steinberg::Vst::IEventList* inputEvents = nullptr;
    Steinberg::Vst::IEventList* outputEvents = nullptr;
    Steinberg::Vst::ProcessContext* context = nullptr;
    Steinberg::int32 processMode = Steinberg::Vst::kRealtime;
    Steinberg::int32 symbolicSampleSize = Steinberg::Vst::kSample32;
};

// Calls process with the ProcessData built from block.
Steinberg::tresult callProcess(Steinberg::Vst::IAudioProcessor& processor, const Block& block);

} // namespace qvl::test_host
