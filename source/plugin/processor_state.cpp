/*
 * Reads and writes the processor's persisted record: a version, the settings, the polyphony and
 * percussion fields with the learned-pad mask, then every feature value and every preview sample.
 * readProcessorStateExplained runs readHeaderAndSettings, readFeatures and readPreviews in that
 * order on one IBStreamer. It stops at the first refusal and copies the record into the caller's
 * state only when all three accept. writeProcessorState emits the same fields in the same order
 * through writeSettings and writeKitData, so reader and writer must change together.
 */
#include "plugin/processor_state.h"

#include <cmath>
#include <memory>

#include "sdk/vst3/helpers/streamer.h"

namespace qvl::plugin {

using Steinberg::IBStreamer;

namespace {

// Pad 0 and the bits above pad 11 are never learned.
constexpr std::uint16_t kUnlearnablePadBits = 0xF001;
// Bounds of the squared length of a learned feature vector.
constexpr float kLearnedEnergyLow = 1.2f;
constexpr float kLearnedEnergyHigh = 1.3f;

// Both bounds are inclusive: between(3, 0, 3) is true, between(4, 0, 3) is false.
bool between(std::int32_t value, std::int32_t low, std::int32_t high) noexcept { return value >= low && value <= high; }

bool isOnOff(std::int32_t value) noexcept { return between(value, 0, 1); }

bool isLearned(std::uint16_t learnedMask, std::size_t pad) noexcept { return (learnedMask >> pad & 1u) != 0; }

using Refusal = StateRefusal;

// Fields are read in the order writeSettings writes them. A refusal returns at once, leaving the
// stream part-read and the record part-filled, and the caller then drops the record.
Refusal readHeaderAndSettings(IBStreamer& in, ProcessorState& s) {
    std::int32_t version = 0;
    if (!in.readInt32(version))
        return Refusal::shortStream;
    if (version != kProcessorStateVersion)
        return Refusal::version;
    if (!(in.readInt32(s.inputProfile) && in.readInt32(s.maximumPolyphony) && in.readInt32(s.scaleMask) &&
          in.readDouble(s.inputThreshold) && in.readInt32(s.stability) && in.readInt32(s.highQualityPolyphony) &&
          in.readInt32(s.inputMinimum) && in.readInt32(s.inputMaximum) && in.readInt32(s.velocityEnabled) &&
          in.readInt32(s.retrigger) && in.readInt32(s.minimumDurationMs) && in.readInt32(s.holdMs) &&
          in.readInt32(s.shiftOctave) && in.readInt32(s.chordIndex) && in.readInt32(s.chordEnabled)))
        return Refusal::shortStream;
    // The range checks come after all reads of this group, so a short stream is reported before a
    // bad value in it. inputMaximum's lower bound is inputMinimum: a minimum of 2 with a maximum
    // of 1 is refused as setting.
    const bool valid = std::isfinite(s.inputThreshold) && s.inputThreshold >= 0.0 && s.inputThreshold <= 1.0 &&
                       isOnOff(s.inputProfile) && between(s.maximumPolyphony, 1, 12) &&
                       between(s.scaleMask, 0, 0xFFF) && between(s.stability, 0, 3) &&
                       isOnOff(s.highQualityPolyphony) && between(s.inputMinimum, 0, 3) &&
                       between(s.inputMaximum, s.inputMinimum, 3) && isOnOff(s.velocityEnabled) &&
                       isOnOff(s.retrigger) && between(s.minimumDurationMs, 0, 150) && between(s.holdMs, 0, 250) &&
                       between(s.shiftOctave, -2, 2) && between(s.chordIndex, 0, 65) && isOnOff(s.chordEnabled);
    if (!valid)
        return Refusal::setting;

    if (!in.readInt32(s.polyphony))
        return Refusal::shortStream;
    // Polyphony follows chordEnabled in the stream and is checked against it: polyphony 1 with
    // chordEnabled 1 is refused.
    if (!isOnOff(s.polyphony) || (s.polyphony == 1 && s.chordEnabled != 0))
        return Refusal::polyphony;

    if (!(in.readInt32(s.percussion) && in.readInt32(s.percussionSingleChannel) &&
          in.readInt32(s.percussionEnableMask) && in.readInt16u(s.kit.learnedMask)))
        return Refusal::shortStream;
    if (!isOnOff(s.percussion) || (s.percussion == 1 && s.polyphony == 1) || !isOnOff(s.percussionSingleChannel))
        return Refusal::percussion;
    if ((s.kit.learnedMask & kUnlearnablePadBits) != 0)
        return Refusal::unlearnablePad;
    // This is checked apart from the next test so that a negative mask keeps its own refusal; that
    // test would also catch it, because ~learnedMask has every bit above 15 set.
    if (s.percussionEnableMask < 0)
        return Refusal::enableMask;
    // Every enabled pad must be learned: learnedMask 0x0006 with enable mask 0x0004 passes, while
    // enable mask 0x0008 is refused.
    if ((s.percussionEnableMask & ~static_cast<std::int32_t>(s.kit.learnedMask)) != 0)
        return Refusal::unlearnedPadEnabled;
    return Refusal::none;
}

// A learned pad's example has a squared length of 1.2 to 1.3; an unlearned pad holds
// only zeros.
Refusal readFeatures(IBStreamer& in, PercussionKit& kit) {
    for (std::size_t pad = 0; pad < kPercussionPads; ++pad) {
        const bool learned = isLearned(kit.learnedMask, pad);
        for (auto& example : kit.features[pad]) {
            float energy = 0.0f;
            for (float& value : example) {
                if (!in.readFloat(value))
                    return Refusal::shortStream;
                // Each value is checked as soon as it is read, so the first bad value ends the
                // read and the rest of the stream is left unread.
                if (!std::isfinite(value) || value < 0.0f || value > 1.0f || (!learned && value != 0.0f))
                    return Refusal::feature;
                energy += value * value;
            }
            // The squared length is summed over the example's values, so a learned example of all
            // zeros sums to 0 and is refused as featureLength.
            if (learned && !(energy >= kLearnedEnergyLow && energy <= kLearnedEnergyHigh))
                return Refusal::featureLength;
        }
    }
    return Refusal::none;
}

Refusal readPreviews(IBStreamer& in, PercussionKit& kit) {
    for (std::size_t pad = 0; pad < kPercussionPads; ++pad) {
        const bool learned = isLearned(kit.learnedMask, pad);
        for (float& value : kit.previews[pad]) {
            if (!in.readFloat(value))
                return Refusal::shortStream;
            // Preview samples may be negative, unlike feature values, but an unlearned pad's
            // preview must be all zeros.
            if (!std::isfinite(value) || value < -1.0f || value > 1.0f || (!learned && value != 0.0f))
                return Refusal::preview;
        }
    }
    return Refusal::none;
}

bool writeSettings(IBStreamer& out, const ProcessorState& s) {
    return out.writeInt32(kProcessorStateVersion) && out.writeInt32(s.inputProfile) &&
           out.writeInt32(s.maximumPolyphony) && out.writeInt32(s.scaleMask) && out.writeDouble(s.inputThreshold) &&
           out.writeInt32(s.stability) && out.writeInt32(s.highQualityPolyphony) && out.writeInt32(s.inputMinimum) &&
           out.writeInt32(s.inputMaximum) && out.writeInt32(s.velocityEnabled) && out.writeInt32(s.retrigger) &&
           out.writeInt32(s.minimumDurationMs) && out.writeInt32(s.holdMs) && out.writeInt32(s.shiftOctave) &&
           out.writeInt32(s.chordIndex) && out.writeInt32(s.chordEnabled) && out.writeInt32(s.polyphony) &&
           out.writeInt32(s.percussion) && out.writeInt32(s.percussionSingleChannel) &&
           out.writeInt32(s.percussionEnableMask) && out.writeInt16u(s.kit.learnedMask);
}

// Writes the features pad by pad and example by example, then every preview, which is the order
// readFeatures and readPreviews read them back in; nothing is checked here.
bool writeKitData(IBStreamer& out, const PercussionKit& kit) {
    for (const auto& pad : kit.features)
        for (const auto& example : pad)
            for (float value : example)
                if (!out.writeFloat(value))
                    return false;
    for (const auto& preview : kit.previews)
        for (float value : preview)
            if (!out.writeFloat(value))
                return false;
    return true;
}

} // namespace

StateRefusal readProcessorStateExplained(Steinberg::IBStream* stream, ProcessorState& state) noexcept {
    if (stream == nullptr)
        return Refusal::noStream;
    try {
        // The record is large (the kit); it is read aside and taken over only when whole.
        auto read = std::make_unique<ProcessorState>();
        IBStreamer in(stream);
        Refusal refusal = readHeaderAndSettings(in, *read);
        if (refusal == Refusal::none)
            refusal = readFeatures(in, read->kit);
        if (refusal == Refusal::none)
            refusal = readPreviews(in, read->kit);
        // Only here does the caller's state change; any refusal returns with it as it was.
        if (refusal == Refusal::none)
            state = *read;
        return refusal;
    } catch (...) {
        return Refusal::readFailed;
    }
}

bool readProcessorState(Steinberg::IBStream* stream, ProcessorState& state) noexcept {
    return readProcessorStateExplained(stream, state) == StateRefusal::none;
}

bool writeProcessorState(Steinberg::IBStream* stream, const ProcessorState& state) noexcept {
    if (stream == nullptr)
        return false;
    IBStreamer out(stream);
    // && stops at the first failure, so no kit data follows settings that failed to write.
    return writeSettings(out, state) && writeKitData(out, state.kit);
}

} // namespace qvl::plugin
