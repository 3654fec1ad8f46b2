/*
 * Wraps a libsoxr stream resampler so the render tool can pass per-channel float blocks in and get
 * per-channel float blocks out at another rate. The constructor builds a high-quality soxr
 * instance for split-channel 32-bit float input and output. process and finish both go through
 * run, which sizes the output, calls soxr_process until it stops making progress, and trims each
 * channel to what was written. soxr keeps filter history between calls, so process is called for
 * each block in order and finish once after the last, to release the tail.
 */
#include "tools/render/resampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace qvl::render {

// Holds the soxr handle behind the header's pointer so soxr.h stays out of the header; the
// destructor deletes it.
struct Resampler::State {
    soxr_t soxr = nullptr;
};

Resampler::Resampler(double inputRate, double outputRate, int channels)
    : state_(std::make_unique<State>()), channels_(channels), ratio_(outputRate / inputRate) {
    // SOXR_FLOAT32_S means split float samples, one buffer per channel, which matches the
    // vector-of-vectors layout run passes in.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    state_->soxr = soxr_create(inputRate, outputRate, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
    // soxr reports failure through the error string rather than the returned handle, so the check
    // is on error.
    if (error != nullptr) {
        throw std::runtime_error(std::string("cannot resample: ") + error);
    }
}

Resampler::~Resampler() { soxr_delete(state_->soxr); }

int Resampler::process(const std::vector<std::vector<float>>& in, int frames, std::vector<std::vector<float>>& out) {
    return run(&in, frames, out);
}

// A null input with zero frames tells soxr_process the input has ended, so it flushes the samples
// its filter still holds.
int Resampler::finish(std::vector<std::vector<float>>& out) { return run(nullptr, 0, out); }

// Worked sizing: 512 frames from 32000 Hz to 48000 Hz gives a ratio of 1.5, so room is 768 + 64 +
// the filter's current delay; for finish, frames is 0 and room is 64 + the delay.
int Resampler::run(const std::vector<std::vector<float>>* in, int frames, std::vector<std::vector<float>>& out) {
    // Room for this block's share of the output and for what the filter still holds.
    const auto room = static_cast<std::size_t>(std::ceil(frames * ratio_)) + 64 +
                      static_cast<std::size_t>(std::ceil(soxr_delay(state_->soxr)));
    out.assign(static_cast<std::size_t>(channels_), std::vector<float>(room));
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    for (int c = 0; c < channels_; ++c) {
        // These pointers advance below as soxr consumes input; for the flush call every input
        // pointer is null.
        inputs.push_back(in != nullptr ? (*in)[static_cast<std::size_t>(c)].data() : nullptr);
        outputs.push_back(out[static_cast<std::size_t>(c)].data());
    }
    std::size_t written = 0;
    while (true) {
        std::size_t used = 0;
        std::size_t done = 0;
        // soxr may take only part of the input, or fill only part of the room, in one call, so the
        // loop calls again with the advanced pointers.
        const soxr_error_t error = soxr_process(
            state_->soxr, in != nullptr ? static_cast<soxr_in_t>(inputs.data()) : nullptr,
            static_cast<std::size_t>(frames), &used, static_cast<soxr_out_t>(outputs.data()), room - written, &done);
        if (error != nullptr) {
            throw std::runtime_error(std::string("resampling failed: ") + error);
        }
        written += done;
        for (int c = 0; c < channels_; ++c) {
            outputs[static_cast<std::size_t>(c)] += done;
            if (in != nullptr) {
                inputs[static_cast<std::size_t>(c)] += used;
            }
        }
        // frames now counts the input still to be offered on the next call.
        frames -= static_cast<int>(used);
        // Nothing taken and nothing given: the input is in, the output out.
        if ((used == 0 && done == 0) || written == room) {
            break;
        }
    }
    // Each channel was sized to room; this cuts it back to the frames actually produced.
    for (auto& channel : out) {
        channel.resize(written);
    }
    return static_cast<int>(written);
}

} // namespace qvl::render
