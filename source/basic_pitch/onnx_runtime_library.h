#pragma once

#include "platform/dynamic_library.h"
#include "sdk/onnxruntime/ort_c_api.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvl::basic_pitch {

// The ONNX Runtime library loaded beside the plug-in module. At most one per process, shared
// by every inference session: loaded on first use, found again while anybody holds it, and
// unloaded with its last holder. Holders of runtime objects keep a reference to it so the
// library outlives them. While one exists its table is the one installed by Ort::InitApi.
class OnnxRuntimeLibrary {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr std::uint32_t kOrtApiVersion = 24;
    static constexpr const char* kLibraryFileName = "libonnxruntime.so.1";

    // The process's runtime, loading the library from the module's own folder if none is
    // alive. Callable from any thread; throws std::runtime_error when loading fails.
    static std::shared_ptr<OnnxRuntimeLibrary> instance();

    // The same, loading from the given folder instead of the module's (tools and tests). An
    // alive runtime is returned whatever folder it came from.
    static std::shared_ptr<OnnxRuntimeLibrary> instanceFrom(const std::string& directory);

    // The alive runtime, or null; never loads.
    static std::shared_ptr<OnnxRuntimeLibrary> current();

    // Loads the library at libraryPath and checks its table; only the instance functions call it.
    OnnxRuntimeLibrary(Passkey, const std::string& libraryPath);
    ~OnnxRuntimeLibrary();
    OnnxRuntimeLibrary(const OnnxRuntimeLibrary&) = delete;
    OnnxRuntimeLibrary& operator=(const OnnxRuntimeLibrary&) = delete;

    const OrtApi* api() const noexcept { return api_; }
    const std::string& version() const noexcept { return version_; }

private:
    template <typename LibraryPath>
    static std::shared_ptr<OnnxRuntimeLibrary> findOrLoad(const LibraryPath& libraryPath);

    platform::DynamicLibrary module_;
    const OrtApi* api_ = nullptr;
    std::string version_;
};

} // namespace qvl::basic_pitch
