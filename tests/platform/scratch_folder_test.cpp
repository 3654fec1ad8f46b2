#include "platform/testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qvl::platform::testing {
namespace {

namespace fs = std::filesystem;

// Test processes of two suites run side by side ask for folders of the same prefix at the same
// moment; each must get one of its own, which nobody else empties or removes.
TEST(ScratchFolder, FoldersMadeAtOnceWithOnePrefixAreEachNewAndEmpty) {
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::vector<std::unique_ptr<ScratchFolder>>> made(kThreads);
    std::vector<std::thread> threads;
    for (auto& mine : made)
        threads.emplace_back([&mine] {
            for (int i = 0; i < kEach; ++i)
                mine.push_back(std::make_unique<ScratchFolder>("qvl_scratch_test_"));
        });
    for (std::thread& thread : threads)
        thread.join();

    std::set<fs::path> paths;
    for (const auto& mine : made)
        for (const auto& folder : mine) {
            paths.insert(folder->path());
            EXPECT_TRUE(fs::is_empty(folder->path())) << folder->path();
            EXPECT_EQ(folder->path().parent_path(), fs::temp_directory_path());
            EXPECT_EQ(folder->path().filename().string().rfind("qvl_scratch_test_", 0), 0u) << folder->path();
        }
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(ScratchFolder, GoesWithEverythingInIt) {
    fs::path kept;
    {
        const ScratchFolder folder("qvl_scratch_test_");
        kept = folder.path();
        fs::create_directories(kept / "a" / "b");
        std::ofstream(kept / "a" / "b" / "file") << "content\n";
    }
    EXPECT_FALSE(fs::exists(kept));
}

// A name longer than a folder may have: mkdtemp fails, which must not give an empty path.
TEST(ScratchFolder, RefusesClearlyWhenNoFolderCanBeMade) {
    const std::string tooLong(300, 'x');
    try {
        const ScratchFolder folder(tooLong);
        ADD_FAILURE() << "made " << folder.path();
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("cannot make a scratch folder "), std::string::npos) << message;
        EXPECT_NE(message.find(std::strerror(ENAMETOOLONG)), std::string::npos) << message;
    }
}

} // namespace
} // namespace qvl::platform::testing
