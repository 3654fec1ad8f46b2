/*
 * Runs a helper program to completion under a time limit: it resolves the path, removes the old
 * output file, starts the program through ChildProcess, polls every 5 ms until it exits or the
 * deadline passes, and turns a missing program, a failed start, a timeout or a nonzero status into
 * a message in error. uniqueSuffix pairs a per-process random number with a per-process atomic
 * call counter.
 */
#include "tools/recorded/run_program.h"

#include "platform/testing/child_process.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

namespace qvl::recorded {

bool runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputFile,
                std::chrono::seconds timeout, std::string& error) {
    // A name with a slash is used as given; otherwise it is looked up on PATH, and empty means not
    // found.
    const std::string path = program.find('/') == std::string::npos ? platform::testing::findOnPath(program) : program;
    if (path.empty()) {
        error = program + " is not installed (not found on PATH)";
        return false;
    }
    std::error_code ignored;
    // Errors are ignored, e.g. when no earlier file exists; removing it first keeps an earlier
    // run's output from being left in place.
    std::filesystem::remove(outputFile, ignored);
    platform::testing::ChildProcess child;
    if (!child.start(path, arguments, {.outputFile = outputFile}, error)) {
        return false;
    }
    // The steady clock keeps the deadline unaffected by changes to the wall clock.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (!child.hasExited(status)) {
        if (std::chrono::steady_clock::now() > deadline) {
            child.stop();
            error = program + " did not finish within " + std::to_string(timeout.count()) + " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Any nonzero status counts as failure and is reported as a number.
    if (status != 0) {
        error = program + " failed (wait status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

std::string uniqueSuffix() {
    // Two 32-bit draws make one 64-bit value, computed once on the first call; the atomic counter
    // gives callers in different threads different numbers, e.g. "<process>.0", then
    // "<process>.1".
    static const std::uint64_t process =
        (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
    static std::atomic<std::uint64_t> calls{0};
    return std::to_string(process) + "." + std::to_string(calls++);
}

} // namespace qvl::recorded
