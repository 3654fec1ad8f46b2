// Under the leak checker, keeps the ONNX Runtime beside the test executable mapped for the
// whole run. The runtime leaves a few small objects behind at every unload (about 1.5 KB after
// an environment was made); once its image is gone the checker can neither reach nor name
// them and reports them as leaks of an unknown module. Pinned, they stay reachable.
#include "basic_pitch/onnx_runtime_library.h"
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class RuntimePin : public ::testing::Environment {
public:
    void SetUp() override {
        static const char anchor = 0;
        const std::filesystem::path executable = qvl::platform::modulePathOf(&anchor);
        const auto library = executable.parent_path() / qvl::basic_pitch::OnnxRuntimeLibrary::kLibraryFileName;
        ASSERT_TRUE(qvl::platform::pinLibrary(library)) << library;
    }
};

[[maybe_unused]] ::testing::Environment* const pin = ::testing::AddGlobalTestEnvironment(new RuntimePin);

} // namespace
