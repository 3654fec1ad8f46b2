/*
 * Checks the Ort C++ wrapper on top of the loaded runtime. Errors from the runtime come back as
 * Ort::Exception carrying the runtime's error code and message. A free-dimension override changes
 * the input shape a session reports. Tensors wrap a caller-owned buffer and are refused when the
 * shape needs more elements than the buffer holds.
 */
#include "sdk/onnxruntime/ort_wrapper.h"
#include "basic_pitch/onnx_runtime_library.h"
#include "tests/basic_pitch/test_models.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace qvl::basic_pitch {
namespace {

class OrtWrapper : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the runtime is loaded and its API installed
    // before Env is built. They are destroyed in reverse order, so Env goes before the handle is
    // released.
    std::shared_ptr<OnnxRuntimeLibrary> runtime = OnnxRuntimeLibrary::instance();
    Ort::Env env{ORT_LOGGING_LEVEL_ERROR, "Quorvel.Test"};
};

TEST_F(OrtWrapper, FailuresCarryTheRuntimesCodeAndMessage) {
    Ort::SessionOptions options;
    try {
        // 7 is cast into the enum type but is not one of its defined levels.
        options.SetGraphOptimizationLevel(static_cast<GraphOptimizationLevel>(7));
        FAIL() << "an invalid level was accepted";
    } catch (const Ort::Exception& error) {
        EXPECT_EQ(error.GetOrtErrorCode(), ORT_INVALID_ARGUMENT);
        // The message must name the offending option, not just carry the code.
        EXPECT_NE(std::string(error.what()).find("graph_optimization_level"), std::string::npos) << error.what();
    }

    // Eight bytes that cannot parse as a model protobuf.
    const std::array<unsigned char, 8> garbage = {1, 2, 3, 4, 5, 6, 7, 8};
    try {
        Ort::Session session(env, garbage, options);
        FAIL() << "garbage became a session";
    } catch (const Ort::Exception& error) {
        EXPECT_EQ(error.GetOrtErrorCode(), ORT_INVALID_PROTOBUF);
    }
}

TEST_F(OrtWrapper, FreeDimensionOverrideFixesTheBatch) {
    const std::vector<unsigned char> model = test::testModel("interface_model.onnx");
    Ort::SessionOptions freeBatch;
    Ort::SessionOptions fixedBatch;
    // The override name must match the symbolic dimension of the model's input exactly; the first
    // dimension then reports 1 instead of -1.
    fixedBatch.AddFreeDimensionOverrideByName("unk__749", 1);
    EXPECT_EQ(Ort::Session(env, model, freeBatch).GetInputTypeInfo(0).GetTensorShape(),
              (std::vector<std::int64_t>{-1, 43844, 1}));
    EXPECT_EQ(Ort::Session(env, model, fixedBatch).GetInputTypeInfo(0).GetTensorShape(),
              (std::vector<std::int64_t>{1, 43844, 1}));
}

TEST_F(OrtWrapper, DirectMlIsNotInThisBuild) {
    Ort::SessionOptions options;
    try {
        // DisableMemPattern returns the options, which lets the calls chain; the DML provider is
        // then rejected with an invalid-argument code.
        options.DisableMemPattern().AppendExecutionProvider("DML", {}, {});
        FAIL() << "the DML provider was appended";
    } catch (const Ort::Exception& error) {
        EXPECT_EQ(error.GetOrtErrorCode(), ORT_INVALID_ARGUMENT);
    }
}

TEST_F(OrtWrapper, TensorsWrapTheCallersBuffer) {
    const auto memoryInfo = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<float> buffer(6);
    const std::array<std::int64_t, 2> fits = {2, 3};
    const std::array<std::int64_t, 2> tooLarge = {2, 4};
    // A 2 x 3 shape needs 6 floats, which matches the buffer; 2 x 4 needs 8 and throws.
    EXPECT_TRUE(Ort::Value::CreateTensor(memoryInfo, buffer, fits));
    EXPECT_THROW(Ort::Value::CreateTensor(memoryInfo, buffer, tooLarge), Ort::Exception);
}

} // namespace
} // namespace qvl::basic_pitch
