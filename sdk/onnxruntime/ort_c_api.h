#pragma once

// Our declarations of the ONNX Runtime C API, API version 24 (ONNX Runtime 1.24, x86_64).
// The runtime is loaded at run time; every function is reached through the table of
// function pointers that OrtApiBase::GetApi hands out, slot by slot. Only the entries the
// plug-in calls are declared. Enumerations are passed as C int.

#include <cstddef>
#include <cstdint>

extern "C" {

struct OrtStatus;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtRunOptions;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;

enum OrtLoggingLevel : int {
    ORT_LOGGING_LEVEL_VERBOSE = 0,
    ORT_LOGGING_LEVEL_INFO = 1,
    ORT_LOGGING_LEVEL_WARNING = 2,
    ORT_LOGGING_LEVEL_ERROR = 3,
    ORT_LOGGING_LEVEL_FATAL = 4,
};

enum OrtErrorCode : int {
    ORT_OK = 0,
    ORT_FAIL = 1,
    ORT_INVALID_ARGUMENT = 2,
    ORT_NO_SUCHFILE = 3,
    ORT_NO_MODEL = 4,
    ORT_ENGINE_ERROR = 5,
    ORT_RUNTIME_EXCEPTION = 6,
    ORT_INVALID_PROTOBUF = 7,
    ORT_MODEL_LOADED = 8,
    ORT_NOT_IMPLEMENTED = 9,
    ORT_INVALID_GRAPH = 10,
    ORT_EP_FAIL = 11,
    ORT_MODEL_LOAD_CANCELED = 12,
    ORT_MODEL_REQUIRES_COMPILATION = 13,
    ORT_NOT_FOUND = 14,
};

enum ONNXTensorElementDataType : int {
    ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED = 0,
    ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
};

enum GraphOptimizationLevel : int {
    ORT_DISABLE_ALL = 0,
    ORT_ENABLE_BASIC = 1,
    ORT_ENABLE_EXTENDED = 2,
    ORT_ENABLE_LAYOUT = 3,
    ORT_ENABLE_ALL = 99,
};

enum ExecutionMode : int {
    ORT_SEQUENTIAL = 0,
    ORT_PARALLEL = 1,
};

enum OrtAllocatorType : int {
    OrtInvalidAllocator = -1,
    OrtDeviceAllocator = 0,
    OrtArenaAllocator = 1,
    OrtReadOnlyAllocator = 2,
};

enum OrtMemType : int {
    OrtMemTypeCPUInput = -2,
    OrtMemTypeCPUOutput = -1,
    OrtMemTypeDefault = 0,
};

enum OrtLanguageProjection : int {
    ORT_PROJECTION_C = 0,
    ORT_PROJECTION_CPLUSPLUS = 1,
};

// Number of slots in the version-24 table; later runtimes only append to it.
inline constexpr std::size_t kOrtApiSlotCount = 415;

using OrtApiSlot = void (*)();

// The function table of one API version: slot n is at byte offset 8 n.
struct OrtApi {
    OrtApiSlot slot[kOrtApiSlotCount];
};

struct OrtApiBase {
    const OrtApi* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};

// The one function the library exports by name.
using OrtGetApiBaseFunction = const OrtApiBase* (*)();
inline constexpr const char* kOrtGetApiBaseSymbol = "OrtGetApiBase";

} // extern "C"

static_assert(sizeof(OrtApiBase) == 16);
static_assert(sizeof(OrtApi) == kOrtApiSlotCount * 8);

namespace OrtSlot {

// One table entry: its slot index and the C type of the function stored there.
template <std::size_t Index, typename Signature>
struct Entry {
    static_assert(Index < kOrtApiSlotCount);
    static constexpr std::size_t index = Index;
    using Function = Signature*;
};

using CreateStatus = Entry<0, OrtStatus*(OrtErrorCode, const char*)>;
using GetErrorCode = Entry<1, OrtErrorCode(const OrtStatus*)>;
using GetErrorMessage = Entry<2, const char*(const OrtStatus*)>;
using CreateEnv = Entry<3, OrtStatus*(OrtLoggingLevel, const char*, OrtEnv**)>;
using CreateSessionFromArray =
    Entry<8, OrtStatus*(const OrtEnv*, const void*, std::size_t, const OrtSessionOptions*, OrtSession**)>;
using Run = Entry<9, OrtStatus*(OrtSession*, const OrtRunOptions*, const char* const*, const OrtValue* const*,
                                std::size_t, const char* const*, std::size_t, OrtValue**)>;
using CreateSessionOptions = Entry<10, OrtStatus*(OrtSessionOptions**)>;
using SetSessionExecutionMode = Entry<13, OrtStatus*(OrtSessionOptions*, ExecutionMode)>;
using DisableMemPattern = Entry<17, OrtStatus*(OrtSessionOptions*)>;
using SetSessionGraphOptimizationLevel = Entry<23, OrtStatus*(OrtSessionOptions*, GraphOptimizationLevel)>;
using SetIntraOpNumThreads = Entry<24, OrtStatus*(OrtSessionOptions*, int)>;
using SetInterOpNumThreads = Entry<25, OrtStatus*(OrtSessionOptions*, int)>;
using SessionGetInputTypeInfo = Entry<33, OrtStatus*(const OrtSession*, std::size_t, OrtTypeInfo**)>;
using CreateTensorWithDataAsOrtValue =
    Entry<49, OrtStatus*(const OrtMemoryInfo*, void*, std::size_t, const std::int64_t*, std::size_t,
                         ONNXTensorElementDataType, OrtValue**)>;
using CastTypeInfoToTensorInfo = Entry<55, OrtStatus*(const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo**)>;
using GetDimensionsCount = Entry<61, OrtStatus*(const OrtTensorTypeAndShapeInfo*, std::size_t*)>;
using GetDimensions = Entry<62, OrtStatus*(const OrtTensorTypeAndShapeInfo*, std::int64_t*, std::size_t)>;
using CreateCpuMemoryInfo = Entry<69, OrtStatus*(OrtAllocatorType, OrtMemType, OrtMemoryInfo**)>;
using ReleaseEnv = Entry<92, void(OrtEnv*)>;
using ReleaseStatus = Entry<93, void(OrtStatus*)>;
using ReleaseMemoryInfo = Entry<94, void(OrtMemoryInfo*)>;
using ReleaseSession = Entry<95, void(OrtSession*)>;
using ReleaseValue = Entry<96, void(OrtValue*)>;
using ReleaseTypeInfo = Entry<98, void(OrtTypeInfo*)>;
using ReleaseSessionOptions = Entry<100, void(OrtSessionOptions*)>;
using AddFreeDimensionOverrideByName = Entry<124, OrtStatus*(OrtSessionOptions*, const char*, std::int64_t)>;
using AddSessionConfigEntry = Entry<130, OrtStatus*(OrtSessionOptions*, const char*, const char*)>;
using SetLanguageProjection = Entry<145, OrtStatus*(const OrtEnv*, OrtLanguageProjection)>;
using SessionOptionsAppendExecutionProvider =
    Entry<216, OrtStatus*(OrtSessionOptions*, const char*, const char* const*, const char* const*, std::size_t)>;
using GetBuildInfoString = Entry<254, const char*()>;

// The function stored in the table's slot for E.
template <typename E>
typename E::Function function(const OrtApi& api) noexcept {
    return reinterpret_cast<typename E::Function>(api.slot[E::index]);
}

} // namespace OrtSlot
