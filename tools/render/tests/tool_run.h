#pragma once

// Runs quorvel-render as a user runs it, from a shell, and keeps what it printed;
// whether the bundle it loads is built; and a private folder for the files a test
// writes, so tests running in parallel processes never share a file.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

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

// A folder of this test process's own, removed when the process ends.
class ProcessTempFolder {
public:
    ProcessTempFolder() : path(std::filesystem::temp_directory_path() / ("qvl_render_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ProcessTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ProcessTempFolder(const ProcessTempFolder&) = delete;
    ProcessTempFolder& operator=(const ProcessTempFolder&) = delete;

    const std::filesystem::path path;
};

inline std::string tempPath(const std::string& name) {
    static const ProcessTempFolder folder;
    return (folder.path / name).string();
}

} // namespace qvl::render
