/*
 * Builds and runs ONNX Runtime sessions of the transcription model. The constructor tries the
 * requested accelerator through the factory and falls back to the CPU on Ort::Exception.
 * createSession sets single-threaded sequential options and checks the input shape. run wraps the
 * caller's window and output array as tensors and, after an accelerated failure, rebuilds a CPU
 * session and retries once.
 */
#include "basic_pitch/inference_session.h"

#include "basic_pitch/embedded_model.h"

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qvl::basic_pitch {
namespace {

constexpr const char* kLogId = "Quorvel.Polyphonic";
// Accelerated sessions override this free dimension to 1, which is why createSession then expects
// 1 rather than -1 as their first input dimension.
constexpr const char* kBatchDimension = "unk__749";
constexpr const char* kInputName = "serving_default_input_2:0";
// Bound in the order of the output array: note activations, onsets, pitch contour.
constexpr std::array<const char*, 3> kOutputNames = {"StatefulPartitionedCall:1", "StatefulPartitionedCall:2",
                                                     "StatefulPartitionedCall:0"};

constexpr std::array<std::int64_t, 3> kInputShape = {1, kModelWindowSamples, 1};
constexpr std::array<std::int64_t, 3> kNoteShape = {1, kModelFramesPerWindow, kModelNoteBins};
constexpr std::array<std::int64_t, 3> kContourShape = {1, kModelFramesPerWindow, kModelContourBins};

bool isAccelerated(InferenceAccelerator accelerator) { return accelerator != InferenceAccelerator::cpu; }

} // namespace

// Any value other than coreMl appends DML; createSession calls this only for accelerated values.
Ort::Session appendAcceleratedProvider(const Ort::Env& env, Ort::SessionOptions& options,
                                       std::span<const unsigned char> model, InferenceAccelerator accelerator) {
    if (accelerator == InferenceAccelerator::coreMl) {
        constexpr std::array<const char*, 1> keys = {"MLComputeUnits"};
        constexpr std::array<const char*, 1> values = {"CPUAndGPU"};
        options.AppendExecutionProvider("CoreML", keys, values);
    } else {
        // DirectML refuses sessions that plan memory patterns.
        options.DisableMemPattern().AppendExecutionProvider("DML", {}, {});
    }
    return Ort::Session(env, model, options);
}

InferenceSession::InferenceSession(InferenceAccelerator requested)
    : InferenceSession(requested, OnnxRuntimeLibrary::instance(), {kEmbeddedModel, kEmbeddedModelSize}) {}

InferenceSession::InferenceSession(InferenceAccelerator requested, std::shared_ptr<OnnxRuntimeLibrary> runtimeToUse,
                                   std::span<const unsigned char> modelBytes,
                                   AcceleratedSessionFactory acceleratedFactory)
    : runtime(std::move(runtimeToUse)),
      env(ORT_LOGGING_LEVEL_ERROR, kLogId),
      memoryInfo(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault)),
      model(modelBytes),
      createAccelerated(acceleratedFactory) {
    // An Ort::Exception leaves session empty and accelerator_ at cpu, so the check below builds a
    // CPU session. The runtime_error for a wrong input shape is not caught and leaves the
    // constructor, as does any CPU failure.
    if (isAccelerated(requested)) {
        try {
            session = createSession(requested);
            accelerator_ = requested;
        } catch (const Ort::Exception&) {
            // Provider missing or refusing the model: the CPU takes over below.
        }
    }
    if (!session) {
        session = createSession(InferenceAccelerator::cpu);
    }
}

Ort::Session InferenceSession::createSession(InferenceAccelerator accelerator) {
    Ort::SessionOptions options;
    // One intra-op thread, one inter-op thread, sequential execution and no spinning: a run
    // occupies only the calling thread.
    options.SetIntraOpNumThreads(1)
        .SetInterOpNumThreads(1)
        .SetExecutionMode(ORT_SEQUENTIAL)
        .SetGraphOptimizationLevel(ORT_ENABLE_ALL)
        .AddConfigEntry("session.intra_op.allow_spinning", "0");
    Ort::Session created;
    if (isAccelerated(accelerator)) {
        options.AddFreeDimensionOverrideByName(kBatchDimension, 1);
        created = createAccelerated(env, options, model, accelerator);
    } else {
        created = Ort::Session(env, model, options);
    }
    // A CPU session keeps the batch dimension free, which the runtime reports as -1.
    const std::vector<std::int64_t> expected = {isAccelerated(accelerator) ? 1 : -1, kModelWindowSamples, 1};
    if (created.GetInputTypeInfo(0).GetTensorShape() != expected) {
        throw std::runtime_error("Unexpected polyphonic model input shape");
    }
    return created;
}

void InferenceSession::run(std::span<const float, kModelWindowSamples> window,
                           std::span<float, kModelOutputValues> outputs) {
    // The runtime only reads an input tensor, though it takes its buffer as writable.
    const std::span<float> input(const_cast<float*>(window.data()), window.size());
    const Ort::Value inputValue = Ort::Value::CreateTensor(memoryInfo, input, kInputShape);
    // Each tensor views a slice of outputs: notes take values 0 to 15,136, onsets 15,136 to
    // 30,272, and the contour the last 45,408, up to 75,680.
    const std::array<Ort::Value, 3> outputValues = {
        Ort::Value::CreateTensor(memoryInfo, outputs.first(kModelNoteValues), kNoteShape),
        Ort::Value::CreateTensor(memoryInfo, outputs.subspan(kModelNoteValues, kModelNoteValues), kNoteShape),
        Ort::Value::CreateTensor(memoryInfo, outputs.last(kModelContourValues), kContourShape),
    };
    // outputValues keeps ownership; the raw pointers stay valid across the retry below, so the CPU
    // run writes into the same caller buffers.
    std::array<OrtValue*, 3> bound = {outputValues[0].get(), outputValues[1].get(), outputValues[2].get()};
    try {
        runOnce(inputValue.get(), bound);
    } catch (const Ort::Exception&) {
        if (!isAccelerated(accelerator_)) {
            throw;
        }
        // The accelerated session is released first. If the CPU rebuild throws, session stays
        // empty and accelerator_ is cpu, so a later run throws from runOnce and is rethrown at
        // once.
        session.reset();
        accelerator_ = InferenceAccelerator::cpu;
        session = createSession(InferenceAccelerator::cpu);
        runOnce(inputValue.get(), bound);
    }
}

void InferenceSession::runOnce(const OrtValue* input, std::span<OrtValue*, 3> outputs) {
    if (!session) {
        throw Ort::Exception("The polyphonic session was lost in a failed CPU rebuild", ORT_FAIL);
    }
    const std::array<const char*, 1> inputNames = {kInputName};
    const std::array<const OrtValue*, 1> inputs = {input};
    // kOutputNames is ordered to match outputs, so "StatefulPartitionedCall:0", the contour, lands
    // in the last slice.
    session.Run(inputNames, inputs, kOutputNames, outputs);
}

std::unique_ptr<InferenceSession> makeInferenceSession(InferenceAccelerator requested) {
    return std::make_unique<InferenceSession>(requested);
}

} // namespace qvl::basic_pitch
