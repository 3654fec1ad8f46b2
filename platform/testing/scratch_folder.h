#pragma once

#include <filesystem>
#include <string>

namespace qvl::platform::testing {

/** A new empty folder under the temporary folder, made with mkdtemp so that no other test
    process, of this run or of another beside it, can be handed the same one; removed with
    everything in it when the object goes. Throws std::runtime_error when it cannot be made. */
class ScratchFolder {
public:
    /** prefix starts the folder's name, e.g. "qvl_loader_". */
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace qvl::platform::testing
