// The resampler to the model's 22,050 Hz: how many outputs each host rate gives, its delay,
// its gain in the pass band and stop band, and its reset.

#include "basic_pitch/polyphase_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace qvl::basic_pitch {
namespace {

// 44100 and 88200 are whole multiples of 22050 (ratios 2 and 4); 48000 and 96000 are not (about
// 2.177 and 4.354), so those outputs fall between input samples.
constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};

// Feeds one sample at a time and keeps only the pushes that return a value. An input of n samples
// therefore gives about n / ratio outputs.
std::vector<float> resample(PolyphaseResampler& resampler, const std::vector<float>& input) {
    std::vector<float> output;
    for (const float x : input) {
        if (const auto y = resampler.push(x)) {
            output.push_back(*y);
        }
    }
    return output;
}

// level x sin(2 pi f n / rate), computed in double and narrowed to float per sample.
std::vector<float> sine(double hz, double rate, std::size_t count, float level) {
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        samples[n] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    }
    return samples;
}

// Largest magnitude from index skip onward, which leaves out the start-up transient while the
// filter fills.
double peakAfter(const std::vector<float>& samples, std::size_t skip) {
    double peak = 0.0;
    for (std::size_t n = skip; n < samples.size(); ++n) {
        peak = std::max(peak, std::abs(static_cast<double>(samples[n])));
    }
    return peak;
}

TEST(PolyphaseResampler, GivesTheModelRateFromEveryHostRate) {
    for (const double rate : kRates) {
        SCOPED_TRACE(rate);
        auto resampler = std::make_unique<PolyphaseResampler>(rate);
        EXPECT_DOUBLE_EQ(resampler->ratio(), rate / 22050.0);
        std::int64_t outputs = 0;
        std::int64_t lastProducer = -1;
        bool atMostOnePerInput = true;
        // One second of input, so the expected count is exactly the model rate.
        for (std::int64_t n = 0; n < static_cast<std::int64_t>(rate); ++n) {
            if (resampler->push(0.1f)) {
                // Output k arrives with input ceil(k x ratio), up to the rounding of the running position.
                const double wanted = static_cast<double>(outputs) * resampler->ratio();
                // Together with the next check, output k must arrive in the window [k x ratio, k x
                // ratio + 1) of input indices. For example, output 3 at 48000 Hz (k x ratio about
                // 6.53) must come with input 7.
                EXPECT_GE(static_cast<double>(n), wanted - 1e-6);
                EXPECT_LT(static_cast<double>(n), wanted + 1.0 + 1e-6);
                // Fails if one input ever produces two outputs.
                atMostOnePerInput = atMostOnePerInput && n != lastProducer;
                lastProducer = n;
                ++outputs;
            }
        }
        EXPECT_EQ(outputs, 22050) << "one second in, one second out";
        EXPECT_TRUE(atMostOnePerInput);
    }
}

TEST(PolyphaseResampler, At44100HzEverySecondInputGivesAnOutput) {
    auto resampler = std::make_unique<PolyphaseResampler>(44100.0);
    for (int n = 0; n < 1000; ++n) {
        // With ratio 2, inputs 0, 2, 4 and so on each complete an output, and odd inputs give
        // none.
        EXPECT_EQ(resampler->push(0.0f).has_value(), n % 2 == 0) << n;
    }
}

TEST(PolyphaseResampler, DelaysBy32InputSamples) {
    constexpr std::size_t kImpulseAt = 1000;
    for (const double rate : kRates) {
        SCOPED_TRACE(rate);
        auto resampler = std::make_unique<PolyphaseResampler>(rate);
        std::vector<float> input(4000, 0.0f);
        input[kImpulseAt] = 1.0f;
        const std::vector<float> output = resample(*resampler, input);
        std::size_t loudest = 0;
        for (std::size_t k = 0; k < output.size(); ++k) {
            if (std::abs(output[k]) > std::abs(output[loudest])) {
                loudest = k;
            }
        }
        // Output k stands for input position k x ratio - 32.
        const double position = static_cast<double>(loudest) * resampler->ratio() - 32.0;
        // The impulse lies between outputs, so the loudest one can be off by up to half an
        // output's spacing in input samples.
        EXPECT_NEAR(position, static_cast<double>(kImpulseAt), resampler->ratio() / 2.0 + 1e-9);
        for (std::size_t k = 0; k < output.size(); ++k) {
            // The condition reduces to k x ratio < 1000. These outputs complete before the impulse
            // is pushed, and they must be exactly zero because every earlier input was zero.
            if (static_cast<double>(k) * resampler->ratio() - 32.0 < static_cast<double>(kImpulseAt) - 32.0) {
                ASSERT_EQ(output[k], 0.0f) << "no output before the filter reaches the impulse, k = " << k;
            }
        }
    }
}

TEST(PolyphaseResampler, PassesDcAndThePassBandAndStopsAboveTheModelsNyquist) {
    for (const double rate : kRates) {
        SCOPED_TRACE(rate);
        auto dc = std::make_unique<PolyphaseResampler>(rate);
        const std::vector<float> flat = resample(*dc, std::vector<float>(8000, 0.5f));
        // From output 64 on, the filter is full of the constant, so the DC gain must be 1 within
        // 1e-6.
        for (std::size_t k = 64; k < flat.size(); ++k) {
            ASSERT_NEAR(flat[k], 0.5f, 1e-6f) << k;
        }

        auto low = std::make_unique<PolyphaseResampler>(rate);
        // 1 kHz lies well inside the 11,025 Hz band, so the peak must stay within 1% of 0.5.
        EXPECT_NEAR(peakAfter(resample(*low, sine(1000.0, rate, 40000, 0.5f)), 64), 0.5, 0.005);
        auto high = std::make_unique<PolyphaseResampler>(rate);
        // The limit of 2% of the input level is about -34 dB.
        EXPECT_LT(peakAfter(resample(*high, sine(15000.0, rate, 40000, 0.5f)), 64), 0.5 * 0.02)
            << "15 kHz would alias into the model's band";
    }
}

TEST(PolyphaseResampler, ResetForgetsEverythingPushedBefore) {
    // A sine at 3137 Hz fills the history and the phase state before the reset.
    const std::vector<float> noise = sine(3137.0, 48000.0, 3000, 0.8f);
    const std::vector<float> probe = sine(440.0, 48000.0, 3000, 0.3f);
    auto fresh = std::make_unique<PolyphaseResampler>(48000.0);
    auto reused = std::make_unique<PolyphaseResampler>(48000.0);
    resample(*reused, noise);
    reused->reset();
    // Exact equality, so no sample of the old history or its phase may leak into the output after
    // reset().
    EXPECT_EQ(resample(*reused, probe), resample(*fresh, probe));
}

} // namespace
} // namespace qvl::basic_pitch
