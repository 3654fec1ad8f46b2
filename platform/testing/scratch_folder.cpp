/*
 * Makes a uniquely named empty folder under the system temporary folder when constructed, and
 * deletes it with its contents when destroyed.
 */
#include "platform/testing/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace qvl::platform::testing {

ScratchFolder::ScratchFolder(const std::string& prefix) {
    // mkdtemp fills in the six trailing X's and creates the folder.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Errors are ignored so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

} // namespace qvl::platform::testing
