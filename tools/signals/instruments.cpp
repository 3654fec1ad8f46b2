#include "tools/signals/synthesis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace qvl::signals {

namespace {

struct Formant {
    double hz;
    double bandwidthHz;
    double gain;
};

struct VowelFormants {
    Formant formants[3];
};

// Typical adult formant frequencies and bandwidths.
VowelFormants formantsOf(Vowel vowel) noexcept {
    switch (vowel) {
        case Vowel::E: return {{{530, 60, 1.0}, {1840, 90, 0.5}, {2480, 120, 0.3}}};
        case Vowel::I: return {{{270, 60, 1.0}, {2290, 90, 0.4}, {3010, 120, 0.3}}};
        case Vowel::O: return {{{570, 60, 1.0}, {840, 80, 0.7}, {2410, 120, 0.2}}};
        case Vowel::U: return {{{300, 60, 1.0}, {870, 80, 0.5}, {2240, 120, 0.15}}};
        case Vowel::A:
        default: return {{{730, 80, 1.0}, {1090, 90, 0.6}, {2440, 120, 0.3}}};
    }
}

// Rosenberg glottal pulse over one cycle (phase in 0 .. 1): opening, closing, closed.
double glottalPulse(double phase) noexcept {
    constexpr double kOpening = 0.4;
    constexpr double kClosing = 0.16;
    if (phase < kOpening) {
        return 0.5 * (1.0 - std::cos(std::numbers::pi * phase / kOpening));
    }
    if (phase < kOpening + kClosing) {
        return std::cos(0.5 * std::numbers::pi * (phase - kOpening) / kClosing);
    }
    return 0.0;
}

// The glottis is open for this share of a cycle (the pulse's opening and closing); breath is
// weaker while it is closed.
constexpr double kOpenPhase = 0.56;
constexpr double kClosedBreath = 0.3;

// A random draw of unit standard deviation: the sum of three uniform ones, near enough normal,
// and the same on every platform.
double unitDeviation(detail::Random& random) noexcept { return random.bipolar() + random.bipolar() + random.bipolar(); }

// Two independent draws of unit deviation differ by 2 / sqrt(pi) of it on average: the local
// measure of a variation of this deviation.
constexpr double kLocalPerDeviation = 2.0 / 1.7724538509055160;

// The period and amplitude of the glottal cycle under way, drawn anew at each cycle's start.
class GlottalCycles {
public:
    GlottalCycles(const VoiceShape& voice, std::uint32_t seed) noexcept
        : jitter(0.01 * voice.jitterPercent / kLocalPerDeviation),
          shimmer(0.01 * voice.shimmerPercent / kLocalPerDeviation),
          random(seed) {
        next();
    }

    void next() noexcept {
        const double periodDraw = unitDeviation(random);
        const double amplitudeDraw = unitDeviation(random);
        period = jitter > 0.0 ? std::max(0.5, 1.0 + jitter * periodDraw) : 1.0;
        gain = shimmer > 0.0 ? std::max(0.1, 1.0 + shimmer * amplitudeDraw) : 1.0;
    }

    double periodFactor() const noexcept { return period; }
    double amplitude() const noexcept { return gain; }

private:
    double jitter;
    double shimmer;
    detail::Random random;
    double period = 1.0;
    double gain = 1.0;
};

// Slow random pitch deviation in cents: random turning points about 1 / wobbleHz apart, joined
// by half cosines.
class Wobble {
public:
    Wobble(const VoiceShape& voice, double seconds, std::uint32_t seed) : spacing(1.0 / std::max(voice.wobbleHz, 0.1)) {
        if (voice.wobbleCents <= 0.0) {
            return;
        }
        detail::Random random(seed ^ 0x3A5C1Fu);
        const auto points = static_cast<std::size_t>(seconds / spacing) + 2;
        for (std::size_t k = 0; k < points; ++k) {
            turns.push_back(voice.wobbleCents * random.bipolar());
        }
    }

    double centsAt(double t) const noexcept {
        if (turns.empty()) {
            return 0.0;
        }
        const double position = t / spacing;
        const auto k = std::min(static_cast<std::size_t>(position), turns.size() - 2);
        const double blend = 0.5 - 0.5 * std::cos(std::numbers::pi * std::min(position - static_cast<double>(k), 1.0));
        return turns[k] + (turns[k + 1] - turns[k]) * blend;
    }

private:
    double spacing;
    std::vector<double> turns;
};

// Two-pole resonator, unity gain at its centre frequency.
class Resonator {
public:
    Resonator(double hz, double bandwidthHz, double sampleRate) noexcept {
        const double radius = std::exp(-std::numbers::pi * bandwidthHz / sampleRate);
        const double theta = detail::kTwoPi * hz / sampleRate;
        a1 = 2.0 * radius * std::cos(theta);
        a2 = -radius * radius;
        b0 = (1.0 - radius) * std::sqrt(1.0 - 2.0 * radius * std::cos(2.0 * theta) + radius * radius);
    }

    double process(double x) noexcept {
        const double y = b0 * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double a1 = 0.0, a2 = 0.0, b0 = 0.0, y1 = 0.0, y2 = 0.0;
};

} // namespace

Signal pluckedString(double hz, double seconds, double sampleRate, float level, std::uint32_t seed,
                     const PluckShape& shape) {
    Signal out(sampleCount(seconds, sampleRate), 0.0f);
    if (hz <= 0.0 || out.empty()) {
        return out;
    }
    // The loop filter delays the fundamental by the mean position of its taps.
    const double filterDelay = shape.loopTaps[1] + 2.0 * shape.loopTaps[2];
    const double loopDelay = std::max(2.0, sampleRate / hz - filterDelay);
    double loopGain = std::pow(0.001, 1.0 / (hz * std::max(shape.decaySeconds, 0.01)));
    if (shape.evenDecay) {
        // The loss of the taps and of the fractional delay's linear interpolation at the fundamental
        // (an allpass loses nothing).
        const std::complex<double> turn = std::polar(1.0, -detail::kTwoPi * hz / sampleRate);
        const double fraction = std::ceil(loopDelay) - loopDelay;
        loopGain /= std::abs(shape.loopTaps[0] + turn * (shape.loopTaps[1] + turn * shape.loopTaps[2])) *
                    (shape.allpassTuning ? 1.0 : std::abs(fraction + (1.0 - fraction) * turn));
    }

    // Excitation: one period of smoothed noise, without DC unless the fill keeps its offset.
    const std::size_t burst = std::min(out.size(), static_cast<std::size_t>(std::ceil(sampleRate / hz)));
    std::vector<double> excitation(burst);
    detail::Random random(seed);
    double smoothed = 0.0;
    double mean = 0.0;
    for (double& value : excitation) {
        smoothed += shape.fillSmoothing * (random.bipolar() - smoothed);
        value = smoothed;
        mean += smoothed;
    }
    mean = shape.fillOffset ? 0.0 : mean / static_cast<double>(burst);

    std::vector<double> y(out.size(), 0.0);
    auto delayed = [&](double position) {
        if (position < 0.0) {
            return 0.0;
        }
        const auto whole = static_cast<std::size_t>(position);
        const double fraction = position - static_cast<double>(whole);
        return (1.0 - fraction) * y[whole] + fraction * y[whole + 1];
    };
    // An allpass tuning takes a whole delay of at least half a sample less: its coefficient then
    // stays away from the pole at -1 that a fraction near 0 would give.
    const double wholeDelay = shape.allpassTuning ? std::floor(loopDelay - 0.5) : loopDelay;
    const double allpassFraction = loopDelay - wholeDelay;
    const double allpass = (1.0 - allpassFraction) / (1.0 + allpassFraction);
    double allpassIn = 0.0;
    double allpassOut = 0.0;
    // Made up for at the fundamental, the loop would gain at DC, where its filter loses nothing:
    // then a one-pole high-pass at 5 Hz in the loop takes the offset off on every round.
    const double blockerPole = std::exp(-detail::kTwoPi * 5.0 / sampleRate);
    double blockerIn = 0.0;
    double blockerOut = 0.0;
    for (std::size_t n = 0; n < y.size(); ++n) {
        const double input = n < burst ? excitation[n] - mean : 0.0;
        const double t = static_cast<double>(n) - wholeDelay;
        double fed = loopGain * (shape.loopTaps[0] * delayed(t) + shape.loopTaps[1] * delayed(t - 1.0) +
                                 shape.loopTaps[2] * delayed(t - 2.0));
        if (shape.allpassTuning) {
            const double tuned = allpass * fed + allpassIn - allpass * allpassOut;
            allpassIn = fed;
            allpassOut = tuned;
            fed = tuned;
        }
        if (shape.evenDecay && !shape.fillOffset) {
            blockerOut = fed - blockerIn + blockerPole * blockerOut;
            blockerIn = fed;
            fed = blockerOut;
        }
        y[n] = input + fed;
    }
    for (std::size_t n = 0; n < y.size(); ++n) {
        out[n] = static_cast<float>(y[n]);
    }
    detail::normaliseTo(out, level);
    return out;
}

Signal pluckedString(double hz, double seconds, double sampleRate, float level, std::uint32_t seed,
                     double decaySeconds) {
    return pluckedString(hz, seconds, sampleRate, level, seed, PluckShape{.decaySeconds = decaySeconds});
}

Signal bowedTone(double hz, double seconds, double sampleRate, float level, Vibrato vibrato) {
    const std::size_t count = sampleCount(seconds, sampleRate);
    Signal out(count, 0.0f);
    if (hz <= 0.0 || count == 0) {
        return out;
    }
    const double highestHz = hz * std::exp2(std::fabs(vibrato.depthCents) / 1200.0);
    const int harmonics = std::clamp(static_cast<int>(detail::kHighestPartialShare * sampleRate / highestHz), 1, 40);
    const std::vector<double> phase = detail::vibratoPhase(hz, count, sampleRate, vibrato);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = detail::kTwoPi * phase[i];
        const double twoCos = 2.0 * std::cos(x);
        double previous = 0.0;
        double current = std::sin(x);
        double sum = 0.0;
        for (int k = 1; k <= harmonics; ++k) {
            // Helmholtz motion gives 1/k; the body takes off a little more at the top.
            sum += current / (k * (1.0 + 0.05 * k));
            const double following = twoCos * current - previous;
            previous = current;
            current = following;
        }
        out[i] = static_cast<float>(sum);
    }
    detail::applyEdges(out, sampleRate, 0.06, 0.02);
    detail::normaliseTo(out, level);
    return out;
}

Signal voiceTone(double hz, double seconds, double sampleRate, float level, Vowel vowel, Vibrato vibrato) {
    return voiceTone(hz, seconds, sampleRate, level, VoiceShape{.vowel = vowel, .vibrato = vibrato}, 1);
}

Signal voiceTone(double hz, double seconds, double sampleRate, float level, const VoiceShape& voice,
                 std::uint32_t seed) {
    const std::size_t count = sampleCount(seconds, sampleRate);
    Signal out(count, 0.0f);
    if (hz <= 0.0 || count == 0) {
        return out;
    }
    VowelFormants shape = formantsOf(voice.vowel);
    for (Formant& formant : shape.formants) {
        formant.hz *= voice.formantScale;
    }
    if (voice.firstFormantOnFundamental) {
        shape.formants[0].hz = std::max(shape.formants[0].hz, hz);
    }
    auto formantBank = [&] {
        return std::array<Resonator, 3>{{
            {shape.formants[0].hz, shape.formants[0].bandwidthHz, sampleRate},
            {shape.formants[1].hz, shape.formants[1].bandwidthHz, sampleRate},
            {shape.formants[2].hz, shape.formants[2].bandwidthHz, sampleRate},
        }};
    };
    auto filtered = [&](std::array<Resonator, 3>& bank, double source) {
        double sum = 0.0;
        for (std::size_t f = 0; f < 3; ++f) {
            if (shape.formants[f].hz < detail::kHighestPartialShare * sampleRate) {
                sum += shape.formants[f].gain * bank[f].process(source);
            }
        }
        return sum;
    };
    std::array<Resonator, 3> voiced = formantBank();
    GlottalCycles cycles(voice, seed);
    const Wobble wobble(voice, seconds, seed);
    detail::Random breathRandom(seed ^ 0xB4EA7Bu);
    std::array<Resonator, 3> aspirated = formantBank();
    std::vector<double> breath(voice.breath > 0.0 ? count : 0, 0.0);
    double previousPulse = 0.0;
    double previousNoise = 0.0;
    double phase = 0.0; // in cycles
    for (std::size_t i = 0; i < count; ++i) {
        const double pulse = cycles.amplitude() * glottalPulse(phase);
        const double source = pulse - previousPulse; // lip radiation: the pulse's slope
        previousPulse = pulse;
        out[i] = static_cast<float>(filtered(voiced, source));
        if (!breath.empty()) {
            const double noise = breathRandom.bipolar() * (phase < kOpenPhase ? 1.0 : kClosedBreath);
            breath[i] = filtered(aspirated, noise - previousNoise); // radiated as the voice is
            previousNoise = noise;
        }
        const double t = static_cast<double>(i) / sampleRate;
        const double cents = voice.vibrato.depthCents * std::sin(detail::kTwoPi * voice.vibrato.rateHz * t);
        phase += hz * std::exp2((cents + wobble.centsAt(t)) / 1200.0) / sampleRate / cycles.periodFactor();
        if (phase >= 1.0) {
            phase -= 1.0;
            cycles.next();
        }
    }
    if (!breath.empty()) {
        auto rms = [](const auto& values) {
            double sum = 0.0;
            for (const auto v : values) {
                sum += static_cast<double>(v) * static_cast<double>(v);
            }
            return std::sqrt(sum / static_cast<double>(values.size()));
        };
        const double noiseRms = rms(breath);
        const double gain = noiseRms > 0.0 ? voice.breath * rms(out) / noiseRms : 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            out[i] += static_cast<float>(gain * breath[i]);
        }
    }
    detail::applyEdges(out, sampleRate, 0.03, 0.02);
    detail::normaliseTo(out, level);
    return out;
}

Signal pianoTone(double hz, double seconds, double sampleRate, float level) {
    const std::size_t count = sampleCount(seconds, sampleRate);
    Signal out(count, 0.0f);
    if (hz <= 0.0 || count == 0) {
        return out;
    }
    // Stiff strings stretch their partials: f_k = k f0 sqrt((1 + B k^2) / (1 + B)), B larger for
    // high notes; the fundamental stays at f0.
    const double inharmonicity = 0.0001 * std::exp2(std::log2(hz / 110.0) * 0.8);
    const double fundamentalDecaySeconds = std::clamp(2.5 * std::sqrt(261.6 / hz), 0.6, 6.0);
    for (int k = 1; k <= 24; ++k) {
        const double partialHz = k * hz * std::sqrt((1.0 + inharmonicity * k * k) / (1.0 + inharmonicity));
        if (partialHz >= detail::kHighestPartialShare * sampleRate) {
            break;
        }
        const double amplitude = 1.0 / std::pow(k, 1.1);
        const double decayPerSample = std::exp(-1.0 / ((fundamentalDecaySeconds / (1.0 + 0.3 * (k - 1))) * sampleRate));
        // Rotating phasor: one complex multiplication per sample and partial.
        const double step = detail::kTwoPi * partialHz / sampleRate;
        const double stepCos = std::cos(step) * decayPerSample;
        const double stepSin = std::sin(step) * decayPerSample;
        double re = amplitude;
        double im = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            out[i] += static_cast<float>(im);
            const double nextRe = re * stepCos - im * stepSin;
            im = re * stepSin + im * stepCos;
            re = nextRe;
        }
    }
    detail::normaliseTo(out, level);
    detail::applyEdges(out, sampleRate, 0.002, 0.0);
    return out;
}

Signal pianoChord(std::span<const int> midiPitches, double seconds, double sampleRate, float level) {
    Signal out(sampleCount(seconds, sampleRate), 0.0f);
    for (const int pitch : midiPitches) {
        mixInto(out, pianoTone(midiToHz(pitch), seconds, sampleRate, level), 0);
    }
    return out;
}

} // namespace qvl::signals
