#include "platform/testing/stopped_process_code.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace qvl::platform::testing {
namespace {

struct Range {
    std::uintptr_t begin = 0, end = 0;
    bool holds(std::uintptr_t address) const { return address >= begin && address < end; }
};

struct Layout {
    std::vector<Range> code;     // the library's executable mappings
    std::vector<Range> mappings; // every mapping, for the end of a stack
};

Layout readLayout(int pid, const std::string& libraryPrefix) {
    Layout layout;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string span, permissions, offset, device, inode, path;
        fields >> span >> permissions >> offset >> device >> inode >> path;
        const std::size_t dash = span.find('-');
        if (dash == std::string::npos)
            continue;
        const Range range{std::stoull(span.substr(0, dash), nullptr, 16),
                          std::stoull(span.substr(dash + 1), nullptr, 16)};
        layout.mappings.push_back(range);
        const std::string file = std::filesystem::path(path).filename().string();
        if (permissions.find('x') != std::string::npos && file.rfind(libraryPrefix, 0) == 0)
            layout.code.push_back(range);
    }
    return layout;
}

bool inCode(const Layout& layout, std::uintptr_t address) {
    return std::any_of(layout.code.begin(), layout.code.end(), [&](const Range& r) { return r.holds(address); });
}

// How much of a stack above its pointer is looked at: far more than the frames of a call
// into a library take.
constexpr std::uintptr_t kStackScanned = 512 * 1024;

/** Whether the stopped thread's program counter or live stack reaches into the code. */
bool threadIsInLibrary(int pid, const std::string& task, const Layout& layout, int memory) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + task + "/syscall");
    std::vector<std::string> fields;
    for (std::string field; file >> field;)
        fields.push_back(field);
    // "NR ARGS... SP PC" or "-1 SP PC" for a thread that is stopped; "running" for one that is not.
    if (fields.size() < 3)
        return true;
    const std::uintptr_t stack = std::stoull(fields[fields.size() - 2], nullptr, 16);
    const std::uintptr_t pc = std::stoull(fields.back(), nullptr, 16);
    if (inCode(layout, pc))
        return true;
    const auto mapping =
        std::find_if(layout.mappings.begin(), layout.mappings.end(), [&](const Range& r) { return r.holds(stack); });
    if (mapping == layout.mappings.end())
        return true;
    const std::uintptr_t top = std::min(mapping->end, stack + kStackScanned);
    std::vector<std::uintptr_t> words((top - stack) / sizeof(std::uintptr_t));
    const auto bytes = static_cast<ssize_t>(words.size() * sizeof(std::uintptr_t));
    if (::pread(memory, words.data(), static_cast<std::size_t>(bytes), static_cast<off_t>(stack)) != bytes)
        return true;
    return std::any_of(words.begin(), words.end(), [&](std::uintptr_t word) { return inCode(layout, word); });
}

} // namespace

bool stoppedProcessIsInLibrary(int pid, const std::string& libraryPrefix) {
    try {
        const Layout layout = readLayout(pid, libraryPrefix);
        if (layout.code.empty())
            return false;
        const int memory = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        if (memory < 0)
            return true;
        bool inside = false;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
            inside = inside || threadIsInLibrary(pid, task.path().filename().string(), layout, memory);
        ::close(memory);
        return inside || error;
    } catch (...) { // a field that is no number, or no memory
        return true;
    }
}

} // namespace qvl::platform::testing
