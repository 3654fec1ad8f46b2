// Whether a stopped program is inside a library's code, on a program that sleeps.

#include "platform/testing/stopped_process_code.h"
#include "platform/testing/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using qvl::platform::testing::ChildProcess;
using qvl::platform::testing::findOnPath;
using qvl::platform::testing::stoppedProcessIsInLibrary;

/** Waits until the program sleeps in its system call, which it reaches once it has been loaded. */
bool sleepsInTheKernel(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
        std::string number;
        if (call >> number && number == "230") // clock_nanosleep
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(StoppedProcessCode, ASleepingProgramIsInTheCLibraryAndNotInALibraryItNeverLoaded) {
    ChildProcess sleeper;
    std::string error;
    ASSERT_TRUE(sleeper.start(findOnPath("sleep"), {"60"}, {}, error)) << error;
    ASSERT_TRUE(sleepsInTheKernel(sleeper.processId()));
    ASSERT_TRUE(sleeper.freeze());
    const struct {
        const char* library;
        bool inside;
    } rows[] = {{"libc.so", true}, {"libdb-", false}};
    for (const auto& row : rows)
        EXPECT_EQ(stoppedProcessIsInLibrary(sleeper.processId(), row.library), row.inside) << row.library;
    EXPECT_TRUE(sleeper.resume());
}

} // namespace
