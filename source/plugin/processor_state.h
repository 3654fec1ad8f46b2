#pragma once

#include <cstdint>

#include "engine/percussion_kit.h"
#include "sdk/vst3/base.h"

namespace qvl::plugin {

/** Version of the persisted processor state. */
inline constexpr std::int32_t kProcessorStateVersion = 20;
/** Bytes of a persisted state; a stream may go on after them, the rest is not read. */
inline constexpr std::int64_t kProcessorStateBytes = 112214;

/** Every setting that is a plug-in parameter (all but "MIDI device out") and the learned
    pads, in the processor's units; defaults as a fresh processor has them. */
struct ProcessorState {
    std::int32_t inputProfile = 0;
    std::int32_t maximumPolyphony = 6;
    std::int32_t scaleMask = 0xFFF;
    double inputThreshold = 0.0; // normalised 0 to 1
    std::int32_t stability = 1;
    std::int32_t highQualityPolyphony = 0;
    std::int32_t inputMinimum = 0;
    std::int32_t inputMaximum = 3;
    std::int32_t velocityEnabled = 0;
    std::int32_t retrigger = 1;
    std::int32_t minimumDurationMs = 0;
    std::int32_t holdMs = 0;
    std::int32_t shiftOctave = 0;
    std::int32_t chordIndex = 0;
    std::int32_t chordEnabled = 0;
    std::int32_t percussion = 0;
    std::int32_t percussionSingleChannel = 0;
    std::int32_t percussionEnableMask = 0;
    std::int32_t polyphony = 0;
    PercussionKit kit;
};

/** Reads and checks a persisted state. Only a stream that is whole and valid up to the
    end of the previews replaces state, all at once; on a short stream, a failed read or
    any value outside its rule the answer is false and state is unchanged. A null stream
    gives false. The one reader of both the processor and the controller. [host thread] */
bool readProcessorState(Steinberg::IBStream* stream, ProcessorState& state) noexcept;

/** The rule by which the reader refused a stream: the first one broken in stream order. */
enum class StateRefusal {
    none,                // accepted
    noStream,            // no stream given
    readFailed,          // reading threw (no memory for the record)
    shortStream,         // a read returned fewer bytes than asked
    version,             // not the version written
    setting,             // a setting outside its range, also the minimum above the maximum
    polyphony,           // not on or off, or on with Chord enabled
    percussion,          // Percussion or Percussion single channel not on or off, or Percussion with Polyphony
    unlearnablePad,      // pad 0 or a pad above 11 marked learned
    enableMask,          // a negative pad enable mask
    unlearnedPadEnabled, // an enable bit for a pad that is not learned
    feature,             // a feature value outside 0 to 1, or not 0 for a pad that is not learned
    featureLength,       // a learned example's squared length outside 1.2 to 1.3
    preview,             // a preview sample outside -1 to 1, or not 0 for a pad that is not learned
};

/** readProcessorState, naming the rule that refused the stream (none when state was
    replaced). For the tests and the fuzzer, which tell the refusals apart. [host thread] */
StateRefusal readProcessorStateExplained(Steinberg::IBStream* stream, ProcessorState& state) noexcept;

/** Writes state as it is, checking nothing; false at the first failed write, which leaves
    a partial state on the stream. A null stream gives false. [host thread] */
bool writeProcessorState(Steinberg::IBStream* stream, const ProcessorState& state) noexcept;

} // namespace qvl::plugin
