/*
 * Tests InferenceSession against small ONNX models from testModel and against the embedded model.
 * Each test builds a session from an accelerator request, the shared OnnxRuntimeLibrary and model
 * bytes, optionally with a factory that supplies the accelerated session. It then runs one window
 * through run and checks where the outputs landed and what they hold. The two factories below let
 * the accelerated path come up without its provider, or with runs that always fail, so the batch
 * override, the CPU retry and the shape refusal can each be reached. The last test expects no
 * session to be alive when it starts.
 */
#include "basic_pitch/inference_session.h"
#include "basic_pitch/embedded_model.h"
#include "tests/basic_pitch/test_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qvl::basic_pitch {
namespace {

using test::testModel;

// The exact text of the std::runtime_error the session is expected to throw for a model whose
// input shape it does not accept.
constexpr const char* kShapeRefusal = "Unexpected polyphonic model input shape";

// An accelerated session without a provider: lets the accelerated path come up on this
// CPU-only runtime, with the batch override and the accelerated shape check in force.
Ort::Session acceleratedWithoutProvider(const Ort::Env& env, Ort::SessionOptions& options,
                                        std::span<const unsigned char> model, InferenceAccelerator) {
    return Ort::Session(env, model, options);
}

// The same, but built from a model whose runs always fail.
Ort::Session acceleratedFailingRuns(const Ort::Env& env, Ort::SessionOptions& options, std::span<const unsigned char>,
                                    InferenceAccelerator) {
    // Function-local static: the failing model file is read once, on the first call, and reused by
    // later sessions.
    static const std::vector<unsigned char> failing = testModel("failing_run_model.onnx");
    return Ort::Session(env, failing, options);
}

struct ModelBuffers {
    std::vector<float> window = std::vector<float>(kModelWindowSamples, 0.0f);
    // Outputs start at -1, outside the sigmoid's 0 to 1, so a value the run never wrote cannot
    // pass the checks. The window starts as zeros, which is the silence the embedded-model test
    // runs.
    std::vector<float> outputs = std::vector<float>(kModelOutputValues, -1.0f);

    std::span<const float, kModelWindowSamples> input() const {
        return std::span<const float, kModelWindowSamples>(window.data(), window.size());
    }
    std::span<float, kModelOutputValues> output() {
        return std::span<float, kModelOutputValues>(outputs.data(), outputs.size());
    }
};

// The interface test model computes sigmoid(window[f] x w[b] + bias) for each of its three
// outputs, with w spread evenly over -4 .. 4 and a bias per output; checks that each output
// landed in its own part of the array, frame-major.
void expectInterfaceModelOutputs(const ModelBuffers& buffers) {
    struct Part {
        const char* name;
        std::size_t offset;
        int bins;
        float bias;
    };
    const Part parts[] = {
        {"notes", 0, kModelNoteBins, -0.4f},
        {"onsets", kModelNoteValues, kModelNoteBins, -0.3f},
        {"contour", 2 * kModelNoteValues, kModelContourBins, -0.5f},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        for (int frame = 0; frame < kModelFramesPerWindow; frame += 19) {
            for (int bin = 0; bin < part.bins; bin += 7) {
                // Spreads the weights linearly over the bins: bin 0 gets -4 and the last bin gets
                // 4.
                const auto weight = static_cast<float>(-4.0 + 8.0 * bin / (part.bins - 1));
                // The expected value uses the window sample at the frame's index; with fillRamp's
                // window, frame 19 uses -0.81.
                const double expected = 1.0 / (1.0 + std::exp(-(buffers.window[frame] * weight + part.bias)));
                // Frame-major layout: frame 2 of a part with b bins starts at offset + 2b.
                ASSERT_NEAR(buffers.outputs[part.offset + std::size_t(frame) * part.bins + bin], expected, 1e-5)
                    << "frame " << frame << " bin " << bin;
            }
        }
    }
}

void fillRamp(ModelBuffers& buffers) {
    for (int i = 0; i < kModelWindowSamples; ++i) {
        // A sawtooth of period 200 rising from -1: i = 0 gives -1, i = 150 gives 0.5, and i = 200
        // gives -1 again.
        buffers.window[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
    }
}

TEST(InferenceSession, AcceleratedRequestsComeUpOnTheCpuWithoutTheirProvider) {
    const std::vector<unsigned char> model = testModel("interface_model.onnx");
    // The raw value 7 sits beside the named requests, and each of the three is expected to end on
    // the cpu.
    const InferenceAccelerator requests[] = {InferenceAccelerator::directMl, InferenceAccelerator::coreMl,
                                             static_cast<InferenceAccelerator>(7)};
    for (const InferenceAccelerator requested : requests) {
        SCOPED_TRACE(static_cast<int>(requested));
        InferenceSession session(requested, OnnxRuntimeLibrary::instance(), model);
        EXPECT_EQ(session.accelerator(), InferenceAccelerator::cpu);
        ModelBuffers buffers;
        fillRamp(buffers);
        session.run(buffers.input(), buffers.output());
        expectInterfaceModelOutputs(buffers);
    }
}

TEST(InferenceSession, BindsEachOutputToItsPartOfTheArray) {
    const std::vector<unsigned char> model = testModel("interface_model.onnx");
    InferenceSession session(InferenceAccelerator::cpu, OnnxRuntimeLibrary::instance(), model);
    ModelBuffers buffers;
    fillRamp(buffers);
    session.run(buffers.input(), buffers.output());
    expectInterfaceModelOutputs(buffers);
}

TEST(InferenceSession, AcceleratedSessionFixesTheBatchDimension) {
    const std::vector<unsigned char> model = testModel("interface_model.onnx");
    InferenceSession session(InferenceAccelerator::directMl, OnnxRuntimeLibrary::instance(), model,
                             acceleratedWithoutProvider);
    EXPECT_EQ(session.accelerator(), InferenceAccelerator::directMl);
    ModelBuffers buffers;
    fillRamp(buffers);
    session.run(buffers.input(), buffers.output());
    // Checked again after the run: a successful accelerated run keeps the session on directMl.
    EXPECT_EQ(session.accelerator(), InferenceAccelerator::directMl);
    expectInterfaceModelOutputs(buffers);
}

TEST(InferenceSession, RefusesAWrongInputShapeOnEveryPath) {
    const std::vector<unsigned char> model = testModel("wrong_shape_model.onnx");
    struct Case {
        const char* what;
        InferenceAccelerator requested;
        AcceleratedSessionFactory factory;
    };
    // The same wrong-shape model goes down three paths: plain cpu, a directMl request that falls
    // back, and an accelerated session that does come up. Each must end in the shape refusal, not
    // in a built session or an Ort::Exception.
    const Case cases[] = {
        {"cpu", InferenceAccelerator::cpu, appendAcceleratedProvider},
        {"directMl falling back to the cpu", InferenceAccelerator::directMl, appendAcceleratedProvider},
        {"accelerated session up", InferenceAccelerator::directMl, acceleratedWithoutProvider},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            InferenceSession session(c.requested, OnnxRuntimeLibrary::instance(), model, c.factory);
            ADD_FAILURE() << "the session was built";
        } catch (const Ort::Exception& error) {
            // An Ort::Exception is caught first and counted as a failure; only a
            // std::runtime_error whose text is the refusal passes.
            ADD_FAILURE() << "runtime error instead of the shape refusal: " << error.what();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), kShapeRefusal);
        }
    }
}

TEST(InferenceSession, FailedAcceleratedRunIsRepeatedOnTheCpu) {
    const std::vector<unsigned char> model = testModel("interface_model.onnx");
    InferenceSession session(InferenceAccelerator::directMl, OnnxRuntimeLibrary::instance(), model,
                             acceleratedFailingRuns);
    ASSERT_EQ(session.accelerator(), InferenceAccelerator::directMl);
    ModelBuffers buffers;
    fillRamp(buffers);
    session.run(buffers.input(), buffers.output());
    // The failed accelerated run moves the session to the cpu, and the outputs checked next come
    // from the cpu retry.
    EXPECT_EQ(session.accelerator(), InferenceAccelerator::cpu);
    expectInterfaceModelOutputs(buffers);
}

TEST(InferenceSession, FailedCpuRunThrowsAndLeavesTheSessionAsItWas) {
    const std::vector<unsigned char> failing = testModel("failing_run_model.onnx");
    struct Case {
        const char* what;
        InferenceAccelerator requested;
        AcceleratedSessionFactory factory;
    };
    const Case cases[] = {
        {"cpu session", InferenceAccelerator::cpu, appendAcceleratedProvider},
        {"accelerated session whose cpu retry fails too", InferenceAccelerator::directMl, acceleratedFailingRuns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InferenceSession session(c.requested, OnnxRuntimeLibrary::instance(), failing, c.factory);
        ModelBuffers buffers;
        // Two attempts show that a failed run leaves the session usable and on the cpu, and that
        // it fails the same way again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_THROW(session.run(buffers.input(), buffers.output()), Ort::Exception);
            EXPECT_EQ(session.accelerator(), InferenceAccelerator::cpu);
        }
    }
}

TEST(InferenceSession, EmbeddedModelIsTheBuiltModelFile) {
    const std::vector<unsigned char> file = test::readFileBytes(QVL_TEST_EMBEDDED_MODEL_FILE);
    // The size is asserted first so that memcmp never reads past the file's bytes.
    ASSERT_EQ(kEmbeddedModelSize, file.size());
    EXPECT_EQ(std::memcmp(kEmbeddedModel, file.data(), file.size()), 0);
}

TEST(InferenceSession, EmbeddedModelGivesFiniteActivationsForSilence) {
    const auto session = makeInferenceSession(InferenceAccelerator::directMl);
    // The directMl request ends on the cpu here, as the first test shows for this runtime.
    EXPECT_EQ(session->accelerator(), InferenceAccelerator::cpu);
    ModelBuffers buffers;
    session->run(buffers.input(), buffers.output());
    for (const float value : buffers.outputs) {
        ASSERT_TRUE(std::isfinite(value));
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 1.0f);
    }
}

TEST(InferenceSession, LastSessionReleasesTheRuntime) {
    // The test expects current() to be null while no session holds the runtime, so every earlier
    // session must already be gone.
    ASSERT_EQ(OnnxRuntimeLibrary::current(), nullptr) << "another test still holds the runtime";
    auto session = makeInferenceSession(InferenceAccelerator::cpu);
    EXPECT_NE(OnnxRuntimeLibrary::current(), nullptr);
    // Dropping the only session is expected to release the runtime at once.
    session.reset();
    EXPECT_EQ(OnnxRuntimeLibrary::current(), nullptr);
}

} // namespace
} // namespace qvl::basic_pitch
