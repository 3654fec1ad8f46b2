#pragma once

#include <cstdint>
#include <memory>

namespace qvl::basic_pitch {

inline constexpr int kModelNoteCount = 49;  // MIDI 40 to 88

// One timed frame of the model's output; generation 0 marks a reset frame.
struct ModelFrame {
    std::uint64_t generation = 0;
    std::uint64_t dueSample = 0;
    float amplitude = 0.0f;
    float noteActivation[kModelNoteCount] = {};
    float onsetActivation[kModelNoteCount] = {};
    float pitch[kModelNoteCount] = {};
};

// Connects the audio thread to the transcription model run on a worker thread
// (or inline when the host renders offline).
class PolyphonicWorker {
public:
    PolyphonicWorker(double sampleRate, bool offline);
    ~PolyphonicWorker();
    PolyphonicWorker(const PolyphonicWorker&) = delete;
    PolyphonicWorker& operator=(const PolyphonicWorker&) = delete;

    bool feed(float sample, ModelFrame& out, float threshold) noexcept;
    void restart() noexcept;
    void setHighQuality(bool on) noexcept;
    bool isStandby() const noexcept;
    bool hasFailed() const noexcept;
    std::uint64_t droppedFrames() const noexcept;
    std::uint64_t inferenceCount() const noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace qvl::basic_pitch
