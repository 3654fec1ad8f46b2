#pragma once

#include <cstdint>

namespace qvl::basic_pitch {

inline constexpr int kModelNoteCount = 49;    // MIDI 40 to 88
inline constexpr int kFirstModelNote = 40;    // MIDI note of index 0
inline constexpr int kFirstModelNoteBin = 19; // model note bin of MIDI 40

// One timed frame of the model's output for the tracker; index k stands for MIDI 40 + k.
// Generation 0 marks a reset frame: every field 0.
struct ModelFrame {
    std::uint64_t generation = 0;
    std::uint64_t dueSample = 0; // the audio side's samplesSinceRestart at which the frame is due
    float amplitude = 0.0f;      // mean absolute value of the frame's model-rate samples
    float noteActivation[kModelNoteCount] = {};
    float onsetActivation[kModelNoteCount] = {};
    float pitch[kModelNoteCount] = {}; // 40 + k refined by the contour: -1/3, 0 or +1/3
};

} // namespace qvl::basic_pitch
