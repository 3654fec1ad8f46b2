#pragma once

#include <cstdint>

namespace qvl::test {

/** Counts the calls a real-time thread must not make, made by the calling thread between
    start() and stop(): malloc, calloc, realloc, free (of a non-null pointer), posix_memalign,
    aligned_alloc and pthread_mutex_lock, and so every operator new and delete.

    Linking qvl_test_support interposes those functions for the test binary and for every
    library it loads, in plain and in sanitizer builds. Only the thread that called start()
    is counted, so worker threads that allocate or lock at the same time do not disturb the
    count. */
class AllocationCounter {
public:
    /** Starts counting this thread's calls from 0. */
    static void start() noexcept;
    /** Stops counting and returns the calls since start(). */
    static std::uint64_t stop() noexcept;
};

/** While set, every throwing operator new of the calling thread throws std::bad_alloc, as on
    an exhausted heap; the C heap functions and the non-throwing forms still work. */
class AllocationRefusal {
public:
    static void start() noexcept;
    static void stop() noexcept;
};

} // namespace qvl::test
