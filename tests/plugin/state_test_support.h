#pragma once

// Byte-level helpers for the state tests: states written to and read from test streams,
// fields at their offsets, and the table of corrupted streams.

#include "plugin/processor_state.h"
#include "tests/host/buffer_stream.h"
#include "tests/plugin/state_samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace qvl::test {

using qvl::plugin::kProcessorStateBytes;
using qvl::plugin::ProcessorState;
using qvl::plugin::readProcessorState;
using qvl::plugin::writeProcessorState;
using qvl::test_host::BufferStream;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFeaturesOffset = 86;
constexpr std::size_t kPreviewsOffset = 13910;

inline Bytes written(const ProcessorState& state, Steinberg::int32 pieceSize = 0) {
    BufferStream stream;
    stream.setPieceSize(pieceSize);
    EXPECT_TRUE(writeProcessorState(&stream, state));
    return stream.bytes();
}

inline bool readFrom(const Bytes& bytes, ProcessorState& state, Steinberg::int32 pieceSize = 0) {
    BufferStream stream(bytes);
    stream.setPieceSize(pieceSize);
    return readProcessorState(&stream, state);
}

template <class T>
T at(const Bytes& bytes, std::size_t offset) {
    std::uint8_t raw[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        raw[i] = bytes.at(offset + i); // the stream is little-endian, as this machine is
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

template <class T>
void put(Bytes& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

inline std::size_t featureOffset(std::size_t pad, std::size_t example, std::size_t value) {
    return kFeaturesOffset + 4 * ((pad * kPercussionExamples + example) * kPercussionFeatures + value);
}

inline std::size_t previewOffset(std::size_t pad, std::size_t sample) {
    return kPreviewsOffset + 4 * (pad * kPercussionPreviewSamples + sample);
}

// A valid state with learned pads, spoiled in one way.
struct Corruption {
    const char* name;
    std::function<void(Bytes&)> spoil;
};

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

// Every way of spoiling nonDefaultState() that the reader must refuse.
inline std::vector<Corruption> corruptions() {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const float nanFloat = std::numeric_limits<float>::quiet_NaN();
    return {
        {"empty", truncateTo(0)},
        {"inside the version", truncateTo(2)},
        {"inside the settings", truncateTo(20)},
        {"before the pad masks", truncateTo(80)},
        {"inside the features", truncateTo(featureOffset(5, 3, 7) + 2)},
        {"inside the previews", truncateTo(previewOffset(5, 1000))},
        {"one byte short", truncateTo(kProcessorStateBytes - 1)},
        {"version 19", setInt(0, 19)},
        {"version 21", setInt(0, 21)},
        {"input profile 2", setInt(4, 2)},
        {"input profile -1", setInt(4, -1)},
        {"maximum polyphony 0", setInt(8, 0)},
        {"maximum polyphony -1", setInt(8, -1)},
        {"maximum polyphony 13", setInt(8, 13)},
        {"scale mask 0x1000", setInt(12, 0x1000)},
        {"scale mask negative", setInt(12, -1)},
        {"threshold NaN", setThreshold(kNaN)},
        {"threshold infinite", setThreshold(kInfinity)},
        {"threshold 1.5", setThreshold(1.5)},
        {"threshold negative", setThreshold(-0.01)},
        {"stability 4", setInt(24, 4)},
        {"high quality 2", setInt(28, 2)},
        {"input minimum 4", setInt(32, 4)},
        {"input minimum 2 above maximum 1",
         [](Bytes& b) {
             put<std::int32_t>(b, 32, 2);
             put<std::int32_t>(b, 36, 1);
         }},
        {"input maximum 4", setInt(36, 4)},
        {"velocity 2", setInt(40, 2)},
        {"retrigger -1", setInt(44, -1)},
        {"minimum duration 151", setInt(48, 151)},
        {"hold 251", setInt(52, 251)},
        {"shift octave 3", setInt(56, 3)},
        {"shift octave -3", setInt(56, -3)},
        {"shift octave lowest integer", setInt(56, std::numeric_limits<std::int32_t>::min())},
        {"chord 66", setInt(60, 66)},
        {"chord enabled 2", setInt(64, 2)},
        {"polyphony 2", setInt(68, 2)},
        {"polyphony with chord enabled", setInt(68, 1)},
        {"polyphony with percussion",
         [](Bytes& b) {
             put<std::int32_t>(b, 64, 0);
             put<std::int32_t>(b, 68, 1);
         }},
        {"percussion 2", setInt(72, 2)},
        {"single channel 2", setInt(76, 2)},
        {"enable mask negative", setInt(80, -1)},
        {"enable mask names an unlearned pad", setInt(80, (1 << 5) | (1 << 3))},
        {"pad 0 learned", setLearnedMask((1u << 2) | (1u << 5) | 1u)},
        {"pad 12 learned", setLearnedMask((1u << 2) | (1u << 5) | (1u << 12))},
        {"learned example of length 1.0",
         [](Bytes& b) {
             float example[kPercussionFeatures];
             fillExample(example, 3, 1.0f);
             for (std::size_t i = 0; i < kPercussionFeatures; ++i)
                 put(b, featureOffset(5, 4, i), example[i]);
         }},
        {"feature NaN", setFloat(featureOffset(2, 0, 5), nanFloat)},
        {"feature above 1", setFloat(featureOffset(2, 0, 5), 1.5f)},
        {"feature negative", setFloat(featureOffset(2, 0, 5), -0.01f)},
        {"unlearned pad with a feature", setFloat(featureOffset(3, 11, 23), 0.001f)},
        {"unlearned pad with a tiny feature", setFloat(featureOffset(0, 0, 0), 1e-30f)},
        {"preview NaN", setFloat(previewOffset(2, 10), nanFloat)},
        {"preview infinite", setFloat(previewOffset(2, 10), std::numeric_limits<float>::infinity())},
        {"preview above 1", setFloat(previewOffset(5, 10), 1.01f)},
        {"preview below -1", setFloat(previewOffset(5, 10), -1.01f)},
        {"unlearned pad with a preview sample", setFloat(previewOffset(11, 2047), 0.5f)},
    };
}

} // namespace qvl::test
