// Bounded calls from a module that is loaded and unloaded many times, in a child process,
// since a process that ran out of thread keys is of no use afterwards.

#include "platform/testing/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvl::platform::testing::ChildProcess;

/** The child's one line of results and its exit status. */
struct ChildResult {
    std::string line;
    int exitStatus = -1;
};

ChildResult runCycles(const std::vector<std::string>& arguments) {
    ChildProcess child;
    ChildProcess::Options options;
    options.talkative = true;
    std::string error;
    std::vector<std::string> all = {QVL_BOUNDED_CALL_MODULE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    EXPECT_TRUE(child.start(QVL_BOUNDED_CALL_CYCLES, all, options, error)) << error;
    ChildResult result;
    result.line = child.readLine(std::chrono::minutes(5)).value_or("(no answer)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!child.hasExited(result.exitStatus) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return result;
}

TEST(BoundedCallModule, ThousandsOfLoadsLeaveEveryThreadKeyFreeAndNothingMapped) {
    // More loads than the process has thread keys (1024): one kept per load would run out.
    const auto start = std::chrono::steady_clock::now();
    const ChildResult result = runCycles({"cycles", "2000"});
    std::printf("[ figure ] 2000 load, task, unload cycles in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(result.exitStatus, 0) << result.line;
    unsigned long before = 0, after = 1;
    int loaded = -1;
    ASSERT_EQ(std::sscanf(result.line.c_str(), "keys-before %lu keys-after %lu loaded %d", &before, &after, &loaded), 3)
        << result.line;
    EXPECT_GT(before, 0u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(loaded, 0);
}

TEST(BoundedCallModule, TheModuleGoesOnlyOnceNoTaskIsInsideIt) {
    struct Case {
        const char* mode;
        const char* expected;
    };
    const Case cases[] = {
        // The host unloads while the task runs: the task keeps the module until it is done.
        {"outlive", "finished 0 loaded-after-unload 1 unloaded 1"},
        // Without a thread key a task runs on the caller's thread, or not at all when it must be
        // bounded; with keys again on a thread of its own.
        {"no-keys", "finished 1 bounded-only -1 unloaded 1 keys-back finished 0 unloaded 1"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mode);
        const ChildResult result = runCycles({row.mode});
        EXPECT_EQ(result.line, row.expected);
        EXPECT_EQ(result.exitStatus, 0);
    }
}

} // namespace
