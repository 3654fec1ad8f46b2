#include "tools/render/terminal.h"

#include <filesystem>
#include <string>

namespace qvl::render {

// Through the link of the process's descriptor 2, so that no OS header is needed here:
// terminals are the pseudo-terminal and tty devices.
bool stderrIsTerminal() {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink("/proc/self/fd/2", error).string();
    return !error && (target.starts_with("/dev/pts/") || target.starts_with("/dev/tty"));
}

} // namespace qvl::render
