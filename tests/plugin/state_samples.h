/*
 * Builds the images that the state tests compare and spoil. nonDefaultState() fills a
 * ProcessorState whose settings differ from the defaults and whose pads 2 and 5 are learned
 * through learnPad and fillExample, so one written image exercises each field and both learned and
 * empty pads. at and put read and patch that image at fixed offsets, and featureOffset and
 * previewOffset locate a float by pad and example or sample. corruptions() truncates or patches
 * the image of nonDefaultState(), so its offsets and chosen pads assume that state; for example,
 * pad 3 must stay unlearned for its entries to break the rule they name.
 */
#pragma once

// Processor states for the state tests and the fuzzing seeds: valid ones, with settings and
// learned pads unlike the defaults, and the table of ways to spoil one, each breaking one
// rule of the reader. Fields at their offsets in the bytes of a written state.

#include "plugin/processor_state.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace qvl::test {

using Bytes = std::vector<std::uint8_t>;
using plugin::kProcessorStateBytes;

// The features follow the uint16 learned mask at 84. The 13824 bytes up to kPreviewsOffset hold
// 3456 floats, 12 pads × 12 examples × 24 values, as the indices used here up to pad 11, example
// 11 and value 23 require.
inline constexpr std::size_t kFeaturesOffset = 86;
inline constexpr std::size_t kPreviewsOffset = 13910;

// Squared length of a generated learned feature vector: inside the accepted 1.2 to 1.3.
inline constexpr float kLearnedExampleEnergy = 1.25f;

// An example of 24 different values in 0..1 whose squares sum to energy.
inline void fillExample(float (&example)[kPercussionFeatures], std::size_t seed, float energy) {
    // Raw values run from 0.2 to 0.3 in steps of 0.01, chosen by (i * 7 + seed * 3) mod 11, and
    // scaling by sqrt(energy / sum) makes their squares sum to energy. For seed 0 the squares sum
    // to about 1.510, so energy 1.25 gives a scale near 0.910 and values near 0.18 to 0.27.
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
    // The learned bit and the features are set together, because the reader refuses nonzero
    // features on a pad whose bit is clear and learned examples of the wrong squared length.
    kit.learnedMask = static_cast<std::uint16_t>(kit.learnedMask | 1u << pad);
    for (std::size_t e = 0; e < kPercussionExamples; ++e)
        fillExample(kit.features[pad][e], pad * 13 + e, kLearnedExampleEnergy);
    // The preview starts at most 0.9 in size and decays with a 300-sample time constant, so it
    // stays inside the -1..1 the reader accepts.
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
    // Chord enabled is on, so Polyphony must stay 0: the reader refuses the two together.
    s.chordEnabled = 1;
    s.percussion = 1;
    s.percussionSingleChannel = 1;
    learnPad(s.kit, 2);
    learnPad(s.kit, 5);
    // Only pad 5 is enabled, 1 << 5 = 32. Pad 2 stays learned but off, since an enable bit on an
    // unlearned pad would be refused.
    s.percussionEnableMask = 1 << 5;
    return state;
}

// Copies the bytes one by one, so bytes.at throws std::out_of_range past the end, and memcpy
// avoids reading a T from an unaligned address.
template <class T>
T at(const Bytes& bytes, std::size_t offset) {
    std::uint8_t raw[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        raw[i] = bytes.at(offset + i); // the stream is little-endian, as this machine is
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// Overwrites sizeof(T) bytes in host byte order without checking bounds, so offset + sizeof(T)
// must not exceed bytes.size().
template <class T>
void put(Bytes& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// For pad 5, example 11 and value 23: (5 × 12 + 11) × 24 + 23 = 1727 floats, which is 6908 bytes,
// giving offset 6994.
inline std::size_t featureOffset(std::size_t pad, std::size_t example, std::size_t value) {
    return kFeaturesOffset + 4 * ((pad * kPercussionExamples + example) * kPercussionFeatures + value);
}

// Each pad's previews are contiguous, starting kPercussionPreviewSamples floats after the previous
// pad's.
inline std::size_t previewOffset(std::size_t pad, std::size_t sample) {
    return kPreviewsOffset + 4 * (pad * kPercussionPreviewSamples + sample);
}

// A valid state with learned pads, spoiled in one way.
struct Corruption {
    const char* name;
    plugin::StateRefusal refusal; // the rule it breaks first
    // Edits the bytes in place and may also shorten them.
    std::function<void(Bytes&)> spoil;
};

// truncateTo cuts the image to size bytes. The setters below each overwrite one field and leave
// the length unchanged: the threshold double at 16, or the learned-mask uint16 at 84.
inline std::function<void(Bytes&)> truncateTo(std::size_t size) {
    return [size](Bytes& b) { b.resize(size); };
}
inline std::function<void(Bytes&)> setInt(std::size_t offset, std::int32_t value) {
    return [=](Bytes& b) { put(b, offset, value); };
}
inline std::function<void(Bytes&)> setThreshold(double value) {
    return [=](Bytes& b) { put(b, 16, value); };
}
inline std::function<void(Bytes&)> setFloat(std::size_t offset, float value) {
    return [=](Bytes& b) { put(b, offset, value); };
}
inline std::function<void(Bytes&)> setLearnedMask(std::uint16_t mask) {
    return [=](Bytes& b) { put(b, 84, mask); };
}

// Every way of spoiling the bytes of nonDefaultState() that the reader must refuse, with
// the rule that refuses it.
inline std::vector<Corruption> corruptions() {
    using Refusal = plugin::StateRefusal;
    // NaN compares false against every bound, so these entries check that non-finite values are
    // refused as well as out-of-range ones.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const float nanFloat = std::numeric_limits<float>::quiet_NaN();
    // Every truncation ends before kProcessorStateBytes, one of them inside the 4-byte version.
    // The entries naming pads 0, 3 and 11 touch pads that nonDefaultState leaves unlearned, whose
    // features and previews must be exactly zero; the 1e-30 feature shows that even a tiny value
    // is refused.
    return {
        {"empty", Refusal::shortStream, truncateTo(0)},
        {"inside the version", Refusal::shortStream, truncateTo(2)},
        {"inside the settings", Refusal::shortStream, truncateTo(20)},
        {"before the pad masks", Refusal::shortStream, truncateTo(80)},
        {"inside the features", Refusal::shortStream, truncateTo(featureOffset(5, 3, 7) + 2)},
        {"inside the previews", Refusal::shortStream, truncateTo(previewOffset(5, 1000))},
        {"one byte short", Refusal::shortStream, truncateTo(kProcessorStateBytes - 1)},
        {"version 19", Refusal::version, setInt(0, 19)},
        {"version 21", Refusal::version, setInt(0, 21)},
        {"input profile 2", Refusal::setting, setInt(4, 2)},
        {"input profile -1", Refusal::setting, setInt(4, -1)},
        {"maximum polyphony 0", Refusal::setting, setInt(8, 0)},
        {"maximum polyphony -1", Refusal::setting, setInt(8, -1)},
        {"maximum polyphony 13", Refusal::setting, setInt(8, 13)},
        {"scale mask 0x1000", Refusal::setting, setInt(12, 0x1000)},
        {"scale mask negative", Refusal::setting, setInt(12, -1)},
        {"threshold NaN", Refusal::setting, setThreshold(kNaN)},
        {"threshold infinite", Refusal::setting, setThreshold(kInfinity)},
        {"threshold 1.5", Refusal::setting, setThreshold(1.5)},
        {"threshold negative", Refusal::setting, setThreshold(-0.01)},
        {"stability 4", Refusal::setting, setInt(24, 4)},
        {"high quality 2", Refusal::setting, setInt(28, 2)},
        {"input minimum 4", Refusal::setting, setInt(32, 4)},
        {"input minimum 2 above maximum 1", Refusal::setting,
         [](Bytes& b) {
             // Each value lies in 0..3 on its own; only their order, minimum 2 above maximum 1,
             // breaks a rule.
             put<std::int32_t>(b, 32, 2);
             put<std::int32_t>(b, 36, 1);
         }},
        {"input maximum 4", Refusal::setting, setInt(36, 4)},
        {"velocity 2", Refusal::setting, setInt(40, 2)},
        {"retrigger -1", Refusal::setting, setInt(44, -1)},
        {"minimum duration 151", Refusal::setting, setInt(48, 151)},
        {"hold 251", Refusal::setting, setInt(52, 251)},
        {"shift octave 3", Refusal::setting, setInt(56, 3)},
        {"shift octave -3", Refusal::setting, setInt(56, -3)},
        {"shift octave lowest integer", Refusal::setting, setInt(56, std::numeric_limits<std::int32_t>::min())},
        {"chord 66", Refusal::setting, setInt(60, 66)},
        {"chord enabled 2", Refusal::setting, setInt(64, 2)},
        {"polyphony 2", Refusal::polyphony, setInt(68, 2)},
        {"polyphony with chord enabled", Refusal::polyphony, setInt(68, 1)},
        {"polyphony with percussion", Refusal::percussion,
         [](Bytes& b) {
             // Clearing Chord enabled lets the polyphony rule pass, so Percussion, still on from
             // nonDefaultState, is the rule that refuses the image.
             put<std::int32_t>(b, 64, 0);
             put<std::int32_t>(b, 68, 1);
         }},
        {"percussion 2", Refusal::percussion, setInt(72, 2)},
        {"single channel 2", Refusal::percussion, setInt(76, 2)},
        {"enable mask negative", Refusal::enableMask, setInt(80, -1)},
        {"enable mask names an unlearned pad", Refusal::unlearnedPadEnabled, setInt(80, (1 << 5) | (1 << 3))},
        {"pad 0 learned", Refusal::unlearnablePad, setLearnedMask((1u << 2) | (1u << 5) | 1u)},
        {"pad 12 learned", Refusal::unlearnablePad, setLearnedMask((1u << 2) | (1u << 5) | (1u << 12))},
        {"learned example of length 1.0", Refusal::featureLength,
         [](Bytes& b) {
             // A whole example of pad 5 at squared length 1.0 keeps each value in 0..1 and so
             // breaks only the 1.2 to 1.3 length band.
             float example[kPercussionFeatures];
             fillExample(example, 3, 1.0f);
             for (std::size_t i = 0; i < kPercussionFeatures; ++i)
                 put(b, featureOffset(5, 4, i), example[i]);
         }},
        {"feature NaN", Refusal::feature, setFloat(featureOffset(2, 0, 5), nanFloat)},
        {"feature above 1", Refusal::feature, setFloat(featureOffset(2, 0, 5), 1.5f)},
        {"feature negative", Refusal::feature, setFloat(featureOffset(2, 0, 5), -0.01f)},
        {"unlearned pad with a feature", Refusal::feature, setFloat(featureOffset(3, 11, 23), 0.001f)},
        {"unlearned pad with a tiny feature", Refusal::feature, setFloat(featureOffset(0, 0, 0), 1e-30f)},
        {"preview NaN", Refusal::preview, setFloat(previewOffset(2, 10), nanFloat)},
        {"preview infinite", Refusal::preview, setFloat(previewOffset(2, 10), std::numeric_limits<float>::infinity())},
        {"preview above 1", Refusal::preview, setFloat(previewOffset(5, 10), 1.01f)},
        {"preview below -1", Refusal::preview, setFloat(previewOffset(5, 10), -1.01f)},
        {"unlearned pad with a preview sample", Refusal::preview, setFloat(previewOffset(11, 2047), 0.5f)},
    };
}

} // namespace qvl::test
