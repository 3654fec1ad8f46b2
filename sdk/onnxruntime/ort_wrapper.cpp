/*
 * Keeps the process's one installed API table in an atomic pointer, and wraps the runtime's
 * objects in classes whose constructors and methods reach the table's slots through Check. InitApi
 * must run before any of them; until then, and after ClearApi, GetApi throws Exception with
 * ORT_FAIL. ThrowOnError turns a non-null status into an Exception carrying the status's code and
 * message, and releases the status first.
 */
#include "sdk/onnxruntime/ort_wrapper.h"

#include <atomic>

namespace Ort {
namespace {

std::atomic<const OrtApi*> installedApi{nullptr};

} // namespace

// The release store pairs with the acquire load in InstalledApi, so a thread that sees the pointer
// also sees what was written before it was stored.
void InitApi(const OrtApi* api) noexcept { installedApi.store(api, std::memory_order_release); }

void ClearApi(const OrtApi* api) noexcept {
    // Clears only if the given table is still the installed one, so clearing an old table does not
    // remove a newer one installed since.
    installedApi.compare_exchange_strong(api, nullptr, std::memory_order_acq_rel);
}

const OrtApi* InstalledApi() noexcept { return installedApi.load(std::memory_order_acquire); }

const OrtApi& GetApi() {
    const OrtApi* api = InstalledApi();
    if (api == nullptr) {
        throw Exception("ONNX Runtime is not loaded", ORT_FAIL);
    }
    return *api;
}

void ThrowOnError(OrtStatus* status) {
    if (status == nullptr) {
        return;
    }
    const OrtApi& api = GetApi();
    const OrtErrorCode code = OrtSlot::function<OrtSlot::GetErrorCode>(api)(status);
    const char* message = OrtSlot::function<OrtSlot::GetErrorMessage>(api)(status);
    // The message is copied before ReleaseStatus frees the status it belongs to. A null message
    // becomes an empty text.
    std::string text = message != nullptr ? message : "";
    OrtSlot::function<OrtSlot::ReleaseStatus>(api)(status);
    throw Exception(std::move(text), code);
}

Env::Env(OrtLoggingLevel level, const char* logId) {
    OrtEnv* env = nullptr;
    Check<OrtSlot::CreateEnv>(level, logId, &env);
    // adopt runs before the projection call, so the env is already held by this object if that
    // later call fails.
    adopt(env);
    Check<OrtSlot::SetLanguageProjection>(static_cast<const OrtEnv*>(env), ORT_PROJECTION_CPLUSPLUS);
}

SessionOptions::SessionOptions() {
    OrtSessionOptions* options = nullptr;
    Check<OrtSlot::CreateSessionOptions>(&options);
    adopt(options);
}

// Each setter returns *this so calls can be chained on one options object.
SessionOptions& SessionOptions::SetIntraOpNumThreads(int threads) {
    Check<OrtSlot::SetIntraOpNumThreads>(get(), threads);
    return *this;
}

SessionOptions& SessionOptions::SetInterOpNumThreads(int threads) {
    Check<OrtSlot::SetInterOpNumThreads>(get(), threads);
    return *this;
}

SessionOptions& SessionOptions::SetExecutionMode(ExecutionMode mode) {
    Check<OrtSlot::SetSessionExecutionMode>(get(), mode);
    return *this;
}

SessionOptions& SessionOptions::SetGraphOptimizationLevel(GraphOptimizationLevel level) {
    Check<OrtSlot::SetSessionGraphOptimizationLevel>(get(), level);
    return *this;
}

SessionOptions& SessionOptions::AddConfigEntry(const char* key, const char* value) {
    Check<OrtSlot::AddSessionConfigEntry>(get(), key, value);
    return *this;
}

SessionOptions& SessionOptions::AddFreeDimensionOverrideByName(const char* dimensionName, std::int64_t value) {
    Check<OrtSlot::AddFreeDimensionOverrideByName>(get(), dimensionName, value);
    return *this;
}

SessionOptions& SessionOptions::DisableMemPattern() {
    Check<OrtSlot::DisableMemPattern>(get());
    return *this;
}

SessionOptions& SessionOptions::AppendExecutionProvider(const char* name, std::span<const char* const> keys,
                                                        std::span<const char* const> values) {
    // The runtime gets one count for both arrays, taken from keys, so the sizes must match.
    if (keys.size() != values.size()) {
        throw Exception("Execution provider options need one value per key", ORT_INVALID_ARGUMENT);
    }
    Check<OrtSlot::SessionOptionsAppendExecutionProvider>(get(), name, keys.data(), values.data(), keys.size());
    return *this;
}

std::vector<std::int64_t> TypeInfo::GetTensorShape() const {
    const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr; // borrowed from the type info
    // The tensor info is borrowed from this type info and stays valid only while it does. A null
    // result means the type is not a tensor.
    Check<OrtSlot::CastTypeInfoToTensorInfo>(static_cast<const OrtTypeInfo*>(get()), &tensorInfo);
    if (tensorInfo == nullptr) {
        throw Exception("Type information is not a tensor", ORT_INVALID_ARGUMENT);
    }
    std::size_t count = 0;
    // The count is read first so the vector can be sized before the dimensions are written into
    // it. A count of 0 returns an empty shape.
    Check<OrtSlot::GetDimensionsCount>(tensorInfo, &count);
    std::vector<std::int64_t> dimensions(count);
    Check<OrtSlot::GetDimensions>(tensorInfo, dimensions.data(), dimensions.size());
    return dimensions;
}

MemoryInfo MemoryInfo::CreateCpu(OrtAllocatorType allocator, OrtMemType memoryType) {
    OrtMemoryInfo* info = nullptr;
    Check<OrtSlot::CreateCpuMemoryInfo>(allocator, memoryType, &info);
    return MemoryInfo(info);
}

Value Value::CreateTensor(const MemoryInfo& memoryInfo, std::span<float> data, std::span<const std::int64_t> shape) {
    OrtValue* value = nullptr;
    // The size is passed in bytes from size_bytes(), and the element type is always float,
    // matching the span's type.
    Check<OrtSlot::CreateTensorWithDataAsOrtValue>(static_cast<const OrtMemoryInfo*>(memoryInfo.get()),
                                                   static_cast<void*>(data.data()), data.size_bytes(), shape.data(),
                                                   shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value);
    return Value(value);
}

Session::Session(const Env& env, std::span<const unsigned char> model, const SessionOptions& options) {
    OrtSession* session = nullptr;
    // model.size() is already a byte count, because the span holds unsigned chars.
    Check<OrtSlot::CreateSessionFromArray>(static_cast<const OrtEnv*>(env.get()),
                                           static_cast<const void*>(model.data()), model.size(),
                                           static_cast<const OrtSessionOptions*>(options.get()), &session);
    adopt(session);
}

TypeInfo Session::GetInputTypeInfo(std::size_t index) const {
    OrtTypeInfo* info = nullptr;
    Check<OrtSlot::SessionGetInputTypeInfo>(static_cast<const OrtSession*>(get()), index, &info);
    return TypeInfo(info);
}

void Session::Run(std::span<const char* const> inputNames, std::span<const OrtValue* const> inputs,
                  std::span<const char* const> outputNames, std::span<OrtValue*> outputs) {
    // Run passes one count for each names-and-values pair, so both pairs are checked before the
    // call.
    if (inputNames.size() != inputs.size() || outputNames.size() != outputs.size()) {
        throw Exception("Run needs one name per tensor", ORT_INVALID_ARGUMENT);
    }
    // No run options are passed.
    Check<OrtSlot::Run>(get(), static_cast<const OrtRunOptions*>(nullptr), inputNames.data(), inputs.data(),
                        inputs.size(), outputNames.data(), outputs.size(), outputs.data());
}

} // namespace Ort
