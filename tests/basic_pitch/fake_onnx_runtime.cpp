// Stand-ins for a broken ONNX Runtime library, one per FAKE_RUNTIME_* variant, each built as
// libonnxruntime.so.1 in its own folder so the loader can be pointed at it.
#include <cstdint>

namespace {

struct ApiBase {
    const void* (*getApi)(std::uint32_t version);
    const char* (*getVersionString)();
};

#if defined(FAKE_RUNTIME_NO_API_24)

const void* getApi(std::uint32_t) { return nullptr; }

#else

using Slot = void (*)();
constexpr int kSlotCount = 415;

int statusObject;

// A status whose code reads wrong: the loader's round-trip probe must refuse this table.
void* createStatus(int, const char*) { return &statusObject; }
int getErrorCode(const void*) { return 0; }
const char* getErrorMessage(const void*) { return "probe"; }
void releaseStatus(void*) {}

Slot table[kSlotCount] = {
    reinterpret_cast<Slot>(createStatus),
    reinterpret_cast<Slot>(getErrorCode),
    reinterpret_cast<Slot>(getErrorMessage),
};

const void* getApi(std::uint32_t version) {
    table[93] = reinterpret_cast<Slot>(releaseStatus);
    return version == 24 ? table : nullptr;
}

#endif

#if defined(FAKE_RUNTIME_OLD_VERSION)
const char* getVersionString() { return "1.23.2"; }
#else
const char* getVersionString() { return "1.24.3"; }
#endif

const ApiBase base = {getApi, getVersionString};

} // namespace

#if defined(FAKE_RUNTIME_NO_ENTRY)
// Exports something, but not the entry point.
extern "C" __attribute__((visibility("default"))) const void* fakeRuntimeBase() { return &base; }
#elif defined(FAKE_RUNTIME_NULL_BASE)
extern "C" __attribute__((visibility("default"))) const ApiBase* OrtGetApiBase() {
    return base.getApi != nullptr ? nullptr : &base;
}
#else
extern "C" __attribute__((visibility("default"))) const ApiBase* OrtGetApiBase() { return &base; }
#endif
