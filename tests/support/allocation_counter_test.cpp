// The counter sees each heap call and lock that a real-time thread must not make, on the
// counting thread only.

#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using qvl::test::AllocationCounter;

// What a planted call works on and leaves behind, made before counting starts and released
// after it stops. Volatile: the compiler may not drop a planted call whose result is unused.
struct Workbench {
    Workbench() : block(std::malloc(64)), object(new int(5)) {}
    ~Workbench() {
        std::free(block);
        std::free(made);
        delete object;
        delete fresh;
    }
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    void* volatile block;
    void* volatile made = nullptr;
    int* volatile object;
    int* volatile fresh = nullptr;
    std::mutex mutex;
    std::unique_lock<std::mutex> lock{mutex, std::defer_lock};
    std::string text;
};

struct Planted {
    const char* name;
    void (*call)(Workbench&);
};

const Planted kPlanted[] = {
    {"malloc", [](Workbench& w) { w.made = std::malloc(32); }},
    {"calloc", [](Workbench& w) { w.made = std::calloc(4, 8); }},
    {"realloc", [](Workbench& w) { w.block = std::realloc(w.block, 4096); }},
    {"free",
     [](Workbench& w) {
         std::free(w.block);
         w.block = nullptr;
     }},
    {"posix_memalign",
     [](Workbench& w) {
         void* memory = nullptr;
         EXPECT_EQ(posix_memalign(&memory, 64, 32), 0);
         w.made = memory;
     }},
    {"aligned_alloc", [](Workbench& w) { w.made = std::aligned_alloc(64, 64); }},
    {"operator new", [](Workbench& w) { w.fresh = new int(3); }},
    {"operator delete",
     [](Workbench& w) {
         delete w.object;
         w.object = nullptr;
     }},
    {"std::mutex::lock", [](Workbench& w) { w.lock.lock(); }},
    {"growing a std::string", [](Workbench& w) { w.text.assign(200, 'x'); }},
};

TEST(AllocationCounter, CatchesEachPlantedCallOnce) {
    for (const Planted& planted : kPlanted) {
        SCOPED_TRACE(planted.name);
        Workbench bench;
        AllocationCounter::start();
        planted.call(bench);
        EXPECT_EQ(AllocationCounter::stop(), 1u);
    }
}

TEST(AllocationCounter, CountsOnlyTheThreadThatStarted) {
    for (const Planted& planted : kPlanted) {
        SCOPED_TRACE(planted.name);
        // Plain atomics to hand over: waiting on a condition variable would lock a mutex here.
        std::atomic<bool> go{false};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            Workbench bench;
            while (!go.load())
                std::this_thread::yield();
            planted.call(bench);
            done.store(true);
        });
        AllocationCounter::start();
        go.store(true);
        while (!done.load())
            std::this_thread::yield();
        EXPECT_EQ(AllocationCounter::stop(), 0u);
        worker.join();
    }
}

} // namespace
