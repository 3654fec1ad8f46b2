/*
 * Synthesises one drum-like hit. Three seeded draws vary pitch, decay and level, then each sample
 * is an attack-and-decay envelope times a noise, a falling sine or a differenced noise, normalised
 * to the level scaled by the drawn gain.
 */
#include "tools/signals/synthesis.h"

#include <algorithm>
#include <cmath>

namespace qvl::signals {

namespace {

constexpr double kAttackSeconds = 0.0005;
constexpr double kThumpSweepOctaves = 1.0; // a thump starts this far above its pitch
constexpr double kThumpSweepSeconds = 0.01;

} // namespace

Signal percussionHit(const HitSound& sound, double seconds, double sampleRate, float level, std::uint32_t seed,
                     double variation) {
    // Seed 0 still starts the generator from 17. The noise sources below keep drawing from this
    // same stream after the three variation draws.
    detail::Random random(seed * 0x2545F4914F6CDD1Dull + 17u);
    const double pitchHz = sound.pitchHz * (1.0 + variation * random.bipolar());
    const double decaySeconds = sound.decaySeconds * (1.0 + variation * random.bipolar());
    // Level varies twice as much as pitch and decay, and the clamp lets it only lower the hit:
    // variation 0.1 with a draw of 0.5 gives 1.1, clamped to 1.
    const double gain = std::clamp(1.0 + 2.0 * variation * random.bipolar(), 0.1, 1.0);

    Signal out(sampleCount(seconds, sampleRate), 0.0f);
    double phase = 0.0;
    double previousNoise = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // A linear rise over 0.5 ms, so the first sample is 0, then an exponential decay.
        const double envelope = std::min(1.0, t / kAttackSeconds) * std::exp(-t / decaySeconds);
        double value = 0.0;
        switch (sound.kind) {
            case HitKind::NoiseBurst: value = random.bipolar(); break;
            case HitKind::Thump: {
                // At t = 0 the thump runs at twice its pitch; 10 ms later at 2^0.37, about 1.29
                // times.
                const double hz = pitchHz * std::exp2(kThumpSweepOctaves * std::exp(-t / kThumpSweepSeconds));
                phase = std::fmod(phase + hz / sampleRate, 1.0);
                value = std::sin(detail::kTwoPi * phase);
                break;
            }
            case HitKind::Click: {
                const double noise = random.bipolar();
                // Differencing takes the low frequencies out of the noise, leaving a bright click.
                value = 0.5 * (noise - previousNoise);
                previousNoise = noise;
                break;
            }
        }
        out[i] = static_cast<float>(envelope * value);
    }
    detail::normaliseTo(out, static_cast<float>(level * gain));
    return out;
}

} // namespace qvl::signals
