#pragma once

// Processor states for the state tests and the fuzzing seeds: each valid, with settings
// and learned pads unlike the defaults.

#include "plugin/processor_state.h"

#include <cmath>
#include <cstddef>
#include <memory>

namespace qvl::test {

// Squared length of a generated learned feature vector: inside the accepted 1.2 to 1.3.
inline constexpr float kLearnedExampleEnergy = 1.25f;

// An example of 24 different values in 0..1 whose squares sum to energy.
inline void fillExample(float (&example)[kPercussionFeatures], std::size_t seed, float energy) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < kPercussionFeatures; ++i) {
        example[i] = 0.2f + 0.01f * static_cast<float>((i * 7 + seed * 3) % 11);
        sum += example[i] * example[i];
    }
    const float scale = std::sqrt(energy / sum);
    for (float& value : example)
        value *= scale;
}

// Pad learned with generated examples and a decaying tone as its preview.
inline void learnPad(PercussionKit& kit, std::size_t pad) {
    kit.learnedMask = static_cast<std::uint16_t>(kit.learnedMask | 1u << pad);
    for (std::size_t e = 0; e < kPercussionExamples; ++e)
        fillExample(kit.features[pad][e], pad * 13 + e, kLearnedExampleEnergy);
    for (std::size_t i = 0; i < kPercussionPreviewSamples; ++i)
        kit.previews[pad][i] =
            0.9f * std::exp(-static_cast<float>(i) / 300.0f) * std::sin(0.05f * static_cast<float>(i * (pad + 1)));
}

// Every setting away from its default (Chord enabled on, so Polyphony off) and pads 2
// and 5 learned, pad 5 enabled.
inline std::unique_ptr<plugin::ProcessorState> nonDefaultState() {
    auto state = std::make_unique<plugin::ProcessorState>();
    plugin::ProcessorState& s = *state;
    s.inputProfile = 1;
    s.maximumPolyphony = 12;
    s.scaleMask = 0x0A5;
    s.inputThreshold = 0.375;
    s.stability = 3;
    s.highQualityPolyphony = 1;
    s.inputMinimum = 1;
    s.inputMaximum = 2;
    s.velocityEnabled = 1;
    s.retrigger = 0;
    s.minimumDurationMs = 150;
    s.holdMs = 250;
    s.shiftOctave = -2;
    s.chordIndex = 65;
    s.chordEnabled = 1;
    s.percussion = 1;
    s.percussionSingleChannel = 1;
    learnPad(s.kit, 2);
    learnPad(s.kit, 5);
    s.percussionEnableMask = 1 << 5;
    return state;
}

} // namespace qvl::test
