#pragma once

#include <cmath>
#include <cstdint>

namespace qvl::plugin {

// Identifiers of the plug-in's parameters, shared by processor, controller and editor.
// Hosts store them in projects: never renumber. 2, 5, 14 to 17 and 120 are unused.
enum class ParamId : std::uint32_t {
    inputProfile = 1,
    inputThreshold = 3,
    stability = 4,
    maximumPolyphony = 6,
    highQualityPolyphony = 7,
    inputMinimum = 8,
    inputMaximum = 9,
    velocity = 10,
    retrigger = 11,
    minimumDuration = 12,
    hold = 13,
    shiftOctave = 18,
    chord = 19,
    chordEnabled = 20,
    percussion = 21,
    percussionSingleChannel = 22,
    polyphony = 23,
    midiDeviceOut = 24,

    // Pitch class i (0 = C) at enablePitchClassFirst + i.
    enablePitchClassFirst = 100,
    // Pad k (1 to 11) at percussionEnabledFirst + k - 1; pad 0 has no enable.
    percussionEnabledFirst = 121,

    // Read-only display values written by the processor.
    detectedPitch = 200,
    detectionConfidence = 201,
    detectedNoteCount = 202,
    inputEnvelope = 203,
    outputNote = 204,
    polyphonicStandby = 205,
    // Voice n (1 to 12) at first + n - 1.
    detectedPitchFirst = 210,
    confidenceFirst = 230,
    outputNoteFirst = 250,
    learnedPercussionSounds = 270,
    recordingPercussionSound = 271,
    recordedPercussionExamples = 272,
    detectedPercussionSound = 273,
    percussionWaitingForQuiet = 274,
};

inline constexpr int kPitchClassCount = 12;
inline constexpr int kPercussionPadCount = 12; // pads 0 to 11; only 1 to 11 are ever learned
inline constexpr int kVoiceCount = 12;

// The id as the host sees it.
constexpr std::uint32_t toParamID(ParamId id) noexcept { return static_cast<std::uint32_t>(id); }

// The id offset entries after the start of a run (pitch classes, pads, voices).
constexpr std::uint32_t toParamID(ParamId first, int offset) noexcept {
    return toParamID(first) + static_cast<std::uint32_t>(offset);
}

// Enable parameter of percussion pad 1 to 11.
constexpr std::uint32_t percussionEnableID(int pad) noexcept {
    return toParamID(ParamId::percussionEnabledFirst, pad - 1);
}

// "Learned percussion sounds" holds the mask of learned pads (bit n = pad n) over 4095.
inline constexpr double kLearnedMaskScale = 4095.0;
inline long learnedMaskFromNormalized(double normalized) noexcept {
    return std::lround(normalized * kLearnedMaskScale);
}
constexpr double normalizedFromLearnedMask(long mask) noexcept { return static_cast<double>(mask) / kLearnedMaskScale; }

// Sharp names indexed by pitch class, 0 = C.
inline constexpr const char* kPitchClassNames[kPitchClassCount] = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
};

} // namespace qvl::plugin
