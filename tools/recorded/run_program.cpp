#include "tools/recorded/run_program.h"

#include "platform/testing/child_process.h"

#include <sys/wait.h>
#include <filesystem>
#include <thread>

namespace qvl::recorded {

bool runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputFile,
                std::chrono::seconds timeout, std::string& error) {
    const std::string path = program.find('/') == std::string::npos ? platform::testing::findOnPath(program) : program;
    if (path.empty()) {
        error = program + " is not installed (not found on PATH)";
        return false;
    }
    std::error_code ignored;
    std::filesystem::remove(outputFile, ignored);
    platform::testing::ChildProcess child;
    if (!child.start(path, arguments, {.outputFile = outputFile}, error)) {
        return false;
    }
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = program + (WIFEXITED(status) ? " exited with code " + std::to_string(WEXITSTATUS(status))
                                             : " ended on signal " + std::to_string(WTERMSIG(status)));
        return false;
    }
    return true;
}

} // namespace qvl::recorded
