#pragma once

#include <memory>
#include <vector>

namespace qvl::render {

// Converts a stream of audio blocks from one sample rate to another (libsoxr, high quality).
// The output keeps the input's time line: its first frame is the input's first frame.
class Resampler {
public:
    // Throws std::runtime_error when the resampler cannot be made.
    Resampler(double inputRate, double outputRate, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Resamples the first frames samples of every input channel into out (one vector per
    // channel, replaced); returns the frames written, which may be 0.
    int process(const std::vector<std::vector<float>>& in, int frames, std::vector<std::vector<float>>& out);
    // The output still held back at the end of the input.
    int finish(std::vector<std::vector<float>>& out);

private:
    int run(const std::vector<std::vector<float>>* in, int frames, std::vector<std::vector<float>>& out);

    struct State;
    std::unique_ptr<State> state_;
    int channels_;
    double ratio_;
};

} // namespace qvl::render
