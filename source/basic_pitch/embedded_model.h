#pragma once

// The transcription model (an ONNX protobuf file), embedded in the module's read-only data.

#include <cstddef>

extern "C" {
extern const unsigned char qvl_basic_pitch_embedded_model[];
extern const std::size_t qvl_basic_pitch_embedded_model_size;
}

namespace qvl::basic_pitch {

inline constexpr const unsigned char* kEmbeddedModel = qvl_basic_pitch_embedded_model;
inline const std::size_t& kEmbeddedModelSize = qvl_basic_pitch_embedded_model_size;

} // namespace qvl::basic_pitch
