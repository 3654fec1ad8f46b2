// Cost of Processor::process per second of stereo audio at 48 kHz, for several block sizes,
// against plain copying of the same buffers. Prints a table; run the Release build.

#include "process_rig.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 48000.0;
constexpr int32 kSecondsMeasured = 20;

// With 48000 samples this is one second of signal: a 196 Hz sine at amplitude 0.4 on the left and
// a 329.6 Hz sine at 0.3 on the right, sample i falling at i / 48000 s.
struct StereoSignal {
    explicit StereoSignal(int32 samples) : left(static_cast<std::size_t>(samples)), right(left.size()) {
        for (std::size_t i = 0; i < left.size(); ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            left[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 196.0 * t));
            right[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 329.6 * t));
        }
    }
    std::vector<float> left;
    std::vector<float> right;
};

// Seconds of wall time for kSecondsMeasured seconds of audio, in blocks of blockSize.
double timeProcess(int32 blockSize, bool polyphony) {
    qvl::bench::ProcessRig rig(blockSize, kSampleRate);
    // A rig whose set-up was refused yields 0.0, which main prints as a row of zeros with a ratio
    // of 0.
    if (!rig)
        return 0.0;
    // The polyphony row differs from the mono one only by parameter 23 set to 1.0 before anything
    // is timed.
    if (polyphony)
        rig.processor->applyParameter(23, 1.0);

    const StereoSignal signal(static_cast<int32>(kSampleRate));
    // The untimed first second runs before the clock starts.
    rig.run(signal.left, signal.right); // warm-up
    const auto begin = Clock::now();
    // Twenty passes over the same second of signal, so the result is the wall time for 20 s of
    // audio; main divides it by kSecondsMeasured.
    for (int32 second = 0; second < kSecondsMeasured; ++second)
        rig.run(signal.left, signal.right);
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// The same buffers copied input to output, nothing else.
double timeCopy(int32 blockSize) {
    const StereoSignal signal(static_cast<int32>(kSampleRate));
    std::vector<float> inLeft(static_cast<std::size_t>(blockSize));
    std::vector<float> inRight(inLeft.size());
    std::vector<float> outLeft(inLeft.size());
    std::vector<float> outRight(inLeft.size());
    // Adding to a volatile after every block keeps the compiler from dropping copies whose results
    // are otherwise never read.
    volatile float sink = 0.0f;
    const auto runSecond = [&] {
        const auto total = static_cast<int32>(kSampleRate);
        for (int32 start = 0; start < total; start += blockSize) {
            const auto count = static_cast<std::size_t>(std::min(blockSize, total - start));
            std::memcpy(inLeft.data(), signal.left.data() + start, sizeof(float) * count);
            std::memcpy(inRight.data(), signal.right.data() + start, sizeof(float) * count);
            std::memcpy(outLeft.data(), inLeft.data(), sizeof(float) * count);
            std::memcpy(outRight.data(), inRight.data(), sizeof(float) * count);
            sink = sink + outLeft[0] + outRight[count - 1];
        }
    };
    runSecond();
    const auto begin = Clock::now();
    // Runs 50 times as many seconds of audio as timeProcess, 1000 in all, and divides by 50, so
    // both functions return the time for 20 s.
    for (int32 second = 0; second < kSecondsMeasured * 50; ++second)
        runSecond();
    return std::chrono::duration<double>(Clock::now() - begin).count() / 50.0;
}

} // namespace

int main() {
    std::printf("Processor::process, stereo 48 kHz, %d s of audio per figure\n", kSecondsMeasured);
    std::printf("%-10s %-6s %16s %16s %10s %12s\n", "path", "block", "process us/s", "copy us/s", "ratio", "CPU share");
    for (bool polyphony : {false, true}) {
        for (int32 block : {32, 512, 4096}) {
            // Both figures become wall seconds per second of audio; times 1e6 they print as
            // microseconds per second, and times 100 as the percentage of real time spent in
            // process, so 0.002 s prints as 2000.0 us/s and 0.200%. The ratio prints as 0 when the
            // copy measured 0.
            const double process = timeProcess(block, polyphony) / kSecondsMeasured;
            const double copy = timeCopy(block) / kSecondsMeasured;
            std::printf("%-10s %-6d %16.1f %16.2f %10.1f %11.3f%%\n", polyphony ? "polyphony" : "mono", block,
                        process * 1e6, copy * 1e6, copy > 0.0 ? process / copy : 0.0, process * 100.0);
        }
    }
    return 0;
}
