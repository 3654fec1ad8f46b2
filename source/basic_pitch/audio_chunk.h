#pragma once

#include <cstdint>

namespace qvl::basic_pitch {

inline constexpr int kChunkSamples = 256; // host-rate samples per chunk

// Consecutive input samples at the host rate on their way to the worker thread.
struct AudioChunk {
    std::uint64_t generation = 0; // the audio side's generation when the chunk was closed
    std::uint8_t highQuality = 0; // High quality polyphony (0 or 1) when the chunk was closed
    float samples[kChunkSamples] = {};
};

} // namespace qvl::basic_pitch
