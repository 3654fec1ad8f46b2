#pragma once

#include <cstdint>

namespace qvl::test {

/** Counts the heap allocations made by the calling thread between start() and stop().

    Linking qvl_test_support replaces the global operator new and delete of the test
    binary (and of every library it loads) with counting versions over malloc and free.
    Only the thread that called start() is counted, so worker threads that allocate at the
    same time do not disturb the count. */
class AllocationCounter {
public:
    /** Starts counting this thread's allocations from 0. */
    static void start() noexcept;
    /** Stops counting and returns the allocations since start(). */
    static std::uint64_t stop() noexcept;
};

} // namespace qvl::test
