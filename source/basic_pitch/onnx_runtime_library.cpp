/*
 * Loads the ONNX Runtime shared library at most once per process and hands out shared ownership of
 * it. findOrLoad, under one mutex, returns the runtime still held through a weak cache, or else
 * builds one from the path its callable returns, installs that runtime's API table with
 * Ort::InitApi and caches it weakly. The constructor opens the library, resolves the API base
 * symbol and rejects a table that fails the probes. The destructor clears the installed table only
 * if no newer runtime has been cached, then closes the library.
 */
#include "basic_pitch/onnx_runtime_library.h"

#include "sdk/onnxruntime/ort_api_probe.h"
#include "sdk/onnxruntime/ort_wrapper.h"

#include <mutex>
#include <stdexcept>

namespace qvl::basic_pitch {
namespace {

// An address inside this module, to find the module's own file.
constexpr char kModuleAnchor = 0;

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
std::mutex& runtimeMutex() {
    static std::mutex mutex;
    return mutex;
}

// Weak, so the cache never keeps the library loaded; only holders of the shared pointer do.
std::weak_ptr<OnnxRuntimeLibrary>& cachedRuntime() {
    static std::weak_ptr<OnnxRuntimeLibrary> runtime;
    return runtime;
}

// The runtime library beside the module that contains this code.
std::string bundledLibraryPath() {
    const platform::ModuleLocation module = platform::locateModule(&kModuleAnchor);
    if (!module.found) {
        throw std::runtime_error("Cannot locate the inference module");
    }
    // Only an absolute path names one file; a bare name would make the loader search.
    const std::size_t separator = module.path.rfind('/');
    if (module.path.empty() || module.path.front() != '/' || separator == std::string::npos) {
        throw std::runtime_error("Cannot locate the inference module path");
    }
    // Keeps the trailing slash: a module at /a/b/plugin.so gives /a/b/libonnxruntime.so.1.
    return module.path.substr(0, separator + 1) + OnnxRuntimeLibrary::kLibraryFileName;
}

} // namespace

OnnxRuntimeLibrary::OnnxRuntimeLibrary(Passkey, const std::string& libraryPath) {
    std::string loaderError;
    platform::DynamicLibrary library = platform::DynamicLibrary::open(libraryPath, loaderError);
    if (!library.isOpen()) {
        throw std::runtime_error("Cannot load bundled ONNX Runtime");
    }
    // A missing symbol leaves getApiBase null, which ends in the same error as a bad table.
    const auto getApiBase = reinterpret_cast<OrtGetApiBaseFunction>(library.symbol(kOrtGetApiBaseSymbol));
    const OrtApiBase* base = getApiBase != nullptr ? getApiBase() : nullptr;
    const OrtApi* api = base != nullptr && base->GetApi != nullptr ? base->GetApi(kOrtApiVersion) : nullptr;
    if (api == nullptr || !Ort::ApiPassesProbes(*base, *api)) {
        throw std::runtime_error("Bundled ONNX Runtime API does not match the plugin"); // library closes here
    }
    // Moved in only after every check, so a throw above still closes the library.
    module_ = std::move(library);
    api_ = api;
    version_ = base->GetVersionString();
}

OnnxRuntimeLibrary::~OnnxRuntimeLibrary() {
    {
        // A runtime loaded meanwhile has the same table, which must stay installed.
        const std::lock_guard lock(runtimeMutex());
        // Expired means no runtime has replaced this one in the cache, so the table being cleared
        // is its own.
        if (cachedRuntime().expired()) {
            Ort::ClearApi(api_);
        }
    }
    module_.close();
}

// The path comes from a callable, so it is only worked out when nothing is alive;
// bundledLibraryPath can only throw then.
template <typename LibraryPath>
std::shared_ptr<OnnxRuntimeLibrary> OnnxRuntimeLibrary::findOrLoad(const LibraryPath& libraryPath) {
    const std::lock_guard lock(runtimeMutex());
    if (std::shared_ptr<OnnxRuntimeLibrary> alive = cachedRuntime().lock()) {
        return alive;
    }
    // A throw here leaves the cache as it was, and the guard releases the mutex.
    auto runtime = std::make_shared<OnnxRuntimeLibrary>(Passkey{}, libraryPath());
    // Installed before caching, so any runtime found through the cache already has its table in
    // place.
    Ort::InitApi(runtime->api_);
    cachedRuntime() = runtime;
    return runtime;
}

std::shared_ptr<OnnxRuntimeLibrary> OnnxRuntimeLibrary::instance() { return findOrLoad(bundledLibraryPath); }

std::shared_ptr<OnnxRuntimeLibrary> OnnxRuntimeLibrary::instanceFrom(const std::string& directory) {
    return findOrLoad([&directory] { return directory + "/" + kLibraryFileName; });
}

std::shared_ptr<OnnxRuntimeLibrary> OnnxRuntimeLibrary::current() {
    const std::lock_guard lock(runtimeMutex());
    return cachedRuntime().lock();
}

} // namespace qvl::basic_pitch
