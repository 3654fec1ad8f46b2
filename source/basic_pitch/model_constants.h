#pragma once

// The embedded transcription model's interface as the session binds it.

#include <cstddef>

namespace qvl::basic_pitch {

inline constexpr double kModelSampleRate = 22050.0; // Hz, mono input
inline constexpr int kModelWindowSamples = 43844;   // input samples per run
inline constexpr int kModelFramesPerWindow = 172;   // output frames per run
inline constexpr int kModelHopSamples = 256;        // input samples per output frame
inline constexpr int kModelNoteBins = 88;           // bin b is MIDI 21 + b
inline constexpr int kModelContourBins = 264;       // three per semitone; 3 b + 1 centred on note bin b

inline constexpr std::size_t kModelNoteValues = std::size_t{kModelFramesPerWindow} * kModelNoteBins;       // 15,136
inline constexpr std::size_t kModelContourValues = std::size_t{kModelFramesPerWindow} * kModelContourBins; // 45,408
// One run's outputs in one array: note activations, onset activations, pitch contour.
inline constexpr std::size_t kModelOutputValues = 2 * kModelNoteValues + kModelContourValues; // 75,680

} // namespace qvl::basic_pitch
