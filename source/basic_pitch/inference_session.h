#pragma once

#include "basic_pitch/model_constants.h"
#include "basic_pitch/onnx_runtime_library.h"
#include "sdk/onnxruntime/ort_wrapper.h"

#include <cstdint>
#include <memory>
#include <span>

namespace qvl::basic_pitch {

// The execution provider a session is asked to use.
enum class InferenceAccelerator : std::int32_t {
    cpu = 0,      // the runtime's default CPU execution; the batch dimension stays free
    coreMl = 1,   // provider "CoreML" on its CPU and GPU units
    directMl = 2, // provider "DML"; every value other than 0 and 1 means this one
};

// Builds an accelerated session of the model with options already set for it: appends the
// accelerator's provider and creates the session. appendAcceleratedProvider is the product's;
// tests pass their own to bring an accelerated session up where no provider exists.
using AcceleratedSessionFactory = Ort::Session (*)(const Ort::Env& env, Ort::SessionOptions& options,
                                                   std::span<const unsigned char> model,
                                                   InferenceAccelerator accelerator);
Ort::Session appendAcceleratedProvider(const Ort::Env& env, Ort::SessionOptions& options,
                                       std::span<const unsigned char> model, InferenceAccelerator accelerator);

// One ONNX Runtime session of the transcription model, with the environment and CPU memory
// description its tensors need. Asks for the requested accelerator first and falls back to
// the CPU when the accelerated path fails, at creation or at a run. Used by one thread at a time.
class InferenceSession {
public:
    // A session of the embedded model on the runtime beside the module.
    explicit InferenceSession(InferenceAccelerator requested);

    // A session of model, whose bytes must outlive the session, on the given runtime.
    InferenceSession(InferenceAccelerator requested, std::shared_ptr<OnnxRuntimeLibrary> runtime,
                     std::span<const unsigned char> model,
                     AcceleratedSessionFactory createAccelerated = appendAcceleratedProvider);

    ~InferenceSession() = default;
    InferenceSession(const InferenceSession&) = delete;
    InferenceSession& operator=(const InferenceSession&) = delete;

    // Runs the model on window and writes, in place and frame-major, the note activations,
    // the onset activations and the pitch contour into outputs. An accelerated run that fails
    // is repeated once on a new CPU session; a CPU failure throws Ort::Exception.
    void run(std::span<const float, kModelWindowSamples> window, std::span<float, kModelOutputValues> outputs);

    InferenceAccelerator accelerator() const noexcept { return accelerator_; }

private:
    Ort::Session createSession(InferenceAccelerator accelerator);
    void runOnce(const OrtValue* input, std::span<OrtValue*, 3> outputs);

    // Declared so that destruction releases the memory description, the session and the
    // environment before the runtime can unload.
    std::shared_ptr<OnnxRuntimeLibrary> runtime;
    Ort::Env env;
    Ort::Session session;
    Ort::MemoryInfo memoryInfo;
    InferenceAccelerator accelerator_ = InferenceAccelerator::cpu;
    std::span<const unsigned char> model;
    AcceleratedSessionFactory createAccelerated;
};

std::unique_ptr<InferenceSession> makeInferenceSession(InferenceAccelerator requested);

} // namespace qvl::basic_pitch
