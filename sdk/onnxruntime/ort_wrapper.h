#pragma once

// A small C++ layer over our C API declarations: errors become Ort::Exception, objects are
// owned by move-only handles that release themselves. Manual initialisation: nothing works
// until Ort::InitApi has installed a loaded runtime's table, and every call goes through it.

#include "sdk/onnxruntime/ort_c_api.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Ort {

// Installs the process-wide table (null uninstalls it). Callable from any thread.
void InitApi(const OrtApi* api) noexcept;

// Uninstalls api only if it is still the installed table.
void ClearApi(const OrtApi* api) noexcept;

// The installed table; throws Ort::Exception when none is installed.
const OrtApi& GetApi();

// The installed table, or null.
const OrtApi* InstalledApi() noexcept;

// An ONNX Runtime failure: the runtime's message and error code.
class Exception : public std::exception {
public:
    Exception(std::string message, OrtErrorCode code) : message_(std::move(message)), code_(code) {}
    const char* what() const noexcept override { return message_.c_str(); }
    OrtErrorCode GetOrtErrorCode() const noexcept { return code_; }

private:
    std::string message_;
    OrtErrorCode code_;
};

// Throws the status as an Ort::Exception after releasing it; does nothing for null (success).
void ThrowOnError(OrtStatus* status);

// Calls the table's function for slot E and throws its failure status.
template <typename E, typename... Args>
void Check(Args... args) {
    ThrowOnError(OrtSlot::function<E>(GetApi())(args...));
}

// Owns one runtime object of type T, released through slot ReleaseEntry.
template <typename T, typename ReleaseEntry>
class Handle {
public:
    Handle() = default;
    explicit Handle(T* object) noexcept : object_(object) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    void reset() noexcept {
        // Objects never outlive their runtime, so the table is installed whenever one exists.
        const OrtApi* api = InstalledApi();
        if (object_ != nullptr && api != nullptr) {
            OrtSlot::function<ReleaseEntry> (*api)(object_);
        }
        object_ = nullptr;
    }

protected:
    void adopt(T* object) noexcept {
        reset();
        object_ = object;
    }

private:
    T* object_ = nullptr;
};

class Env : public Handle<OrtEnv, OrtSlot::ReleaseEnv> {
public:
    Env() = default;
    // The process's environment (the runtime shares one per process); declares this wrapper
    // as the calling language.
    Env(OrtLoggingLevel level, const char* logId);
};

class SessionOptions : public Handle<OrtSessionOptions, OrtSlot::ReleaseSessionOptions> {
public:
    SessionOptions();
    SessionOptions& SetIntraOpNumThreads(int threads);
    SessionOptions& SetInterOpNumThreads(int threads);
    SessionOptions& SetExecutionMode(ExecutionMode mode);
    SessionOptions& SetGraphOptimizationLevel(GraphOptimizationLevel level);
    SessionOptions& AddConfigEntry(const char* key, const char* value);
    SessionOptions& AddFreeDimensionOverrideByName(const char* dimensionName, std::int64_t value);
    SessionOptions& DisableMemPattern();
    // Appends a provider by name with keys[i] = values[i] as its options.
    SessionOptions& AppendExecutionProvider(const char* name, std::span<const char* const> keys,
                                            std::span<const char* const> values);
};

class TypeInfo : public Handle<OrtTypeInfo, OrtSlot::ReleaseTypeInfo> {
public:
    using Handle::Handle;
    // Dimensions of a tensor type; a free dimension reads -1.
    std::vector<std::int64_t> GetTensorShape() const;
};

class MemoryInfo : public Handle<OrtMemoryInfo, OrtSlot::ReleaseMemoryInfo> {
public:
    using Handle::Handle;
    static MemoryInfo CreateCpu(OrtAllocatorType allocator, OrtMemType memoryType);
};

class Value : public Handle<OrtValue, OrtSlot::ReleaseValue> {
public:
    using Handle::Handle;
    // A float tensor over the caller's buffer of data.size() values; nothing is copied and the
    // buffer must outlive the value.
    static Value CreateTensor(const MemoryInfo& memoryInfo, std::span<float> data, std::span<const std::int64_t> shape);
};

class Session : public Handle<OrtSession, OrtSlot::ReleaseSession> {
public:
    Session() = default;
    // A session for a model held in memory; the runtime copies what it needs.
    Session(const Env& env, std::span<const unsigned char> model, const SessionOptions& options);
    TypeInfo GetInputTypeInfo(std::size_t index) const;
    // Runs without run options; outputs[i] are bound to outputNames[i] and written in place.
    void Run(std::span<const char* const> inputNames, std::span<const OrtValue* const> inputs,
             std::span<const char* const> outputNames, std::span<OrtValue*> outputs);
};

} // namespace Ort
