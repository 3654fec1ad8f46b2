#pragma once

// Runs quorvel-render as a user runs it, from a shell, and keeps what it printed;
// whether the bundle it loads is built; and a private folder for the files a test
// writes, so tests running in parallel processes never share a file.

#include "platform/testing/scratch_folder.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace qvl::render {

struct ToolRun {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs quorvel-render with arguments (already quoted for the shell), with the environment's
// assignments ("NAME=value ...") in front.
inline ToolRun runTool(const std::string& arguments, const std::string& environment = "") {
    const std::string command = environment + " '" + QVL_RENDER_PATH + "' " + arguments + " 2>&1; echo \"exit=$?\"";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        run.output += buffer.data();
    }
    pclose(pipe);
    const auto marker = run.output.rfind("exit=");
    if (marker != std::string::npos) {
        run.exitCode = std::stoi(run.output.substr(marker + 5));
        run.output.erase(marker);
    }
    return run;
}

inline bool bundleBuilt() {
    return std::filesystem::exists(std::string(QVL_BUNDLE_PATH) + "/Contents/x86_64-linux/Quorvel.so");
}

inline std::string tempPath(const std::string& name) {
    static const platform::testing::ScratchFolder folder("qvl_render_");
    return (folder.path() / name).string();
}

} // namespace qvl::render
