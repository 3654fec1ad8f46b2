#include "tests/support/allocation_counter.h"
#include "tests/support/allocation_failure.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

// The test binary defines the C heap functions and pthread_mutex_lock itself. The dynamic
// linker looks in the executable first, so its definitions win over the C library's and over
// a sanitizer runtime's interceptors, for the binary and for every library it loads. Each one
// counts the call and hands it on to the definition it hides: the sanitizer's interceptor in
// a sanitizer build, the C library's otherwise, so the sanitizers still see every call.
//
// This file is built without sanitizer instrumentation: its functions run while a sanitizer
// runtime is still starting up. It has no exception tables either: libjack's threads run
// these functions too, and libjack cancels its threads asynchronously, which would end the
// process in std::terminate on any noexcept frame with a table.

extern "C" {
// dlsym allocates and frees, so the functions it calls are reached by name: a sanitizer
// runtime defines each as a weak alias of its interceptor __interceptor_<name> (null here
// without one), and the C library exports its own as __libc_<name>.
[[gnu::weak]] void* __interceptor_malloc(std::size_t size) noexcept;
[[gnu::weak]] void* __interceptor_calloc(std::size_t count, std::size_t size) noexcept;
[[gnu::weak]] void* __interceptor_realloc(void* memory, std::size_t size) noexcept;
[[gnu::weak]] void __interceptor_free(void* memory) noexcept;
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* memory, std::size_t size) noexcept;
void __libc_free(void* memory) noexcept;
}

namespace {

// Initial-exec storage: reading these never allocates, even from inside malloc.
[[gnu::tls_model("initial-exec")]] thread_local bool countingThisThread = false;
[[gnu::tls_model("initial-exec")]] thread_local std::uint64_t callsThisThread = 0;
[[gnu::tls_model("initial-exec")]] thread_local bool refusingThisThread = false;

void countCall() noexcept {
    if (countingThisThread)
        ++callsThisThread;
}

// The next definition of the function named after the test binary's (dlsym with
// RTLD_NEXT), looked up on first use. Races only store the same address twice.
template <class Function>
class Next {
public:
    explicit constexpr Next(const char* symbol) noexcept : name(symbol) {}

    Function* operator()() noexcept {
        Function* function = address.load(std::memory_order_relaxed);
        if (function == nullptr) {
            function = reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
            if (function == nullptr)
                std::abort();
            address.store(function, std::memory_order_relaxed);
        }
        return function;
    }

private:
    const char* name;
    std::atomic<Function*> address{nullptr};
};

Next<int(void**, std::size_t, std::size_t)> nextPosixMemalign{"posix_memalign"};
Next<void*(std::size_t, std::size_t)> nextAlignedAlloc{"aligned_alloc"};
Next<int(pthread_mutex_t*)> nextMutexLock{"pthread_mutex_lock"};

void* allocateOrNull(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* allocateAlignedOrNull(std::size_t size, std::align_val_t alignment) noexcept {
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    void* memory = nullptr;
    return posix_memalign(&memory, align, size == 0 ? 1 : size) == 0 ? memory : nullptr;
}

void* allocate(std::size_t size) {
    if (refusingThisThread)
        qvl::test::detail::throwBadAlloc();
    if (void* memory = allocateOrNull(size))
        return memory;
    qvl::test::detail::throwBadAlloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (refusingThisThread)
        qvl::test::detail::throwBadAlloc();
    if (void* memory = allocateAlignedOrNull(size, alignment))
        return memory;
    qvl::test::detail::throwBadAlloc();
}

} // namespace

namespace qvl::test {

void AllocationCounter::start() noexcept {
    callsThisThread = 0;
    countingThisThread = true;
}

std::uint64_t AllocationCounter::stop() noexcept {
    countingThisThread = false;
    return callsThisThread;
}

void AllocationRefusal::start() noexcept { refusingThisThread = true; }

void AllocationRefusal::stop() noexcept { refusingThisThread = false; }

} // namespace qvl::test

extern "C" {

[[gnu::visibility("default")]] void* malloc(std::size_t size) noexcept {
    countCall();
    return __interceptor_malloc != nullptr ? __interceptor_malloc(size) : __libc_malloc(size);
}

[[gnu::visibility("default")]] void* calloc(std::size_t count, std::size_t size) noexcept {
    countCall();
    return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

[[gnu::visibility("default")]] void* realloc(void* memory, std::size_t size) noexcept {
    countCall();
    return __interceptor_realloc != nullptr ? __interceptor_realloc(memory, size) : __libc_realloc(memory, size);
}

// Freeing null does nothing, so it is not counted.
[[gnu::visibility("default")]] void free(void* memory) noexcept {
    if (memory != nullptr)
        countCall();
    if (__interceptor_free != nullptr)
        __interceptor_free(memory);
    else
        __libc_free(memory);
}

[[gnu::visibility("default")]] int posix_memalign(void** memory, std::size_t alignment, std::size_t size) noexcept {
    countCall();
    return nextPosixMemalign()(memory, alignment, size);
}

[[gnu::visibility("default")]] void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    countCall();
    return nextAlignedAlloc()(alignment, size);
}

[[gnu::visibility("default")]] int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    countCall();
    return nextMutexLock()(mutex);
}

} // extern "C"

// The sanitizer runtimes bring their own operator new and delete, which bypass malloc; these
// go through the counted functions above in every build.

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAlignedOrNull(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAlignedOrNull(size, alignment);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
