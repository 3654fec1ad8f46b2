/*
 * Tests the loader that opens the ONNX Runtime shared library and hands out a shared
 * OnnxRuntimeLibrary handle. Libraries that are missing, broken or mismatched must be refused with
 * one of two messages. After a refusal, no library may stay mapped and no API table may stay
 * installed in the Ort wrapper. A good load is shared by every holder and every thread, and it
 * unloads when the last holder lets go. The tests that assert current() is null need every earlier
 * test to have dropped its handle by the end of its body.
 */
#include "basic_pitch/onnx_runtime_library.h"
#include "platform/dynamic_library.h"
#include "platform/testing/scratch_folder.h"
#include "sdk/onnxruntime/ort_wrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qvl::basic_pitch {
namespace {

namespace fs = std::filesystem;

// The tests compare whole what() strings, so these must match the loader's messages word for word.
constexpr const char* kLoadFailure = "Cannot load bundled ONNX Runtime";
constexpr const char* kApiMismatch = "Bundled ONNX Runtime API does not match the plugin";

// The runtime the tests load: the copy beside the test executable, which holds the loader.
std::string bundledRuntimePath() {
    // Passing the address of this function asks the platform which module holds its code, which is
    // the test executable.
    const std::string executable = platform::modulePathOf(reinterpret_cast<const void*>(&bundledRuntimePath));
    return fs::path(executable).parent_path() / OnnxRuntimeLibrary::kLibraryFileName;
}

// QVL_TEST_FAKE_RUNTIMES_DIR comes from the build; each variant names one subfolder used by the
// cases below.
std::string fakeRuntimeDir(const char* variant) { return std::string(QVL_TEST_FAKE_RUNTIMES_DIR) + "/" + variant; }

// Returns the runtime_error text, or "(loaded)" when nothing is thrown, so an unexpected success
// shows up as a readable mismatch in EXPECT_EQ. The handle from a successful call is discarded at
// once, which drops that reference again.
std::string loadFailureOf(const std::string& directory) {
    try {
        OnnxRuntimeLibrary::instanceFrom(directory);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(loaded)";
}

TEST(OnnxRuntimeLoader, RefusesBrokenLibrariesAndKeepsNothingLoaded) {
    const platform::testing::ScratchFolder empty("qvl_loader_");
    const platform::testing::ScratchFolder notALibrary("qvl_loader_");
    // The file carries the library's name, so the loader finds it but cannot map it as a shared
    // library.
    std::ofstream(notALibrary.path() / OnnxRuntimeLibrary::kLibraryFileName) << "not a shared library\n";

    struct Case {
        const char* what;
        std::string directory;
        const char* message;
    };
    // The first two cases fail while opening the file; the fake runtimes open but fail a later API
    // check, so they expect kApiMismatch.
    const Case cases[] = {
        {"missing file", empty.path(), kLoadFailure},
        {"not a shared library", notALibrary.path(), kLoadFailure},
        {"no OrtGetApiBase export", fakeRuntimeDir("no_entry"), kApiMismatch},
        {"null API base", fakeRuntimeDir("null_base"), kApiMismatch},
        {"no API version 24", fakeRuntimeDir("no_api_24"), kApiMismatch},
        {"version 1.23", fakeRuntimeDir("old_version"), kApiMismatch},
        {"table failing the status probe", fakeRuntimeDir("bad_table"), kApiMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadFailureOf(c.directory), c.message);
        // Every refusal must leave no handle, no mapped file and no installed API table.
        EXPECT_EQ(OnnxRuntimeLibrary::current(), nullptr);
        EXPECT_FALSE(platform::isLibraryLoaded(c.directory + "/" + OnnxRuntimeLibrary::kLibraryFileName));
        EXPECT_EQ(Ort::InstalledApi(), nullptr);
    }

    // A failed load leaves nothing behind: the next call loads afresh.
    const auto runtime = OnnxRuntimeLibrary::instance();
    // Loading the bundled runtime after the failures installs its API table in the wrapper.
    EXPECT_EQ(Ort::InstalledApi(), runtime->api());
}

TEST(OnnxRuntimeLoader, LoadsOnceForAllHoldersAndUnloadsWithTheLast) {
    ASSERT_EQ(OnnxRuntimeLibrary::current(), nullptr) << "another test still holds the runtime";
    const std::string library = bundledRuntimePath();

    auto first = OnnxRuntimeLibrary::instance();
    auto second = OnnxRuntimeLibrary::instance();
    EXPECT_EQ(first, second);
    // rfind with position 0 only matches at the start, so this checks that the version begins with
    // "1.24.".
    EXPECT_EQ(first->version().rfind("1.24.", 0), 0u) << first->version();
    EXPECT_EQ(Ort::InstalledApi(), first->api());
    EXPECT_TRUE(platform::isLibraryLoaded(library));

    first.reset();
    // The runtime stays alive while the second holder remains.
    EXPECT_EQ(OnnxRuntimeLibrary::current(), second);
    second.reset();
    EXPECT_EQ(OnnxRuntimeLibrary::current(), nullptr);
#ifndef QVL_TEST_RUNTIME_PINNED
    // A pinned build keeps the library mapped after the last release, so this check only runs when
    // it is not pinned.
    EXPECT_FALSE(platform::isLibraryLoaded(library));
#endif
    EXPECT_EQ(Ort::InstalledApi(), nullptr);
    // With no table installed, InstalledApi gives null while GetApi throws.
    EXPECT_THROW(Ort::GetApi(), Ort::Exception);

    // After a full release, the next instance() call maps the library and installs its table
    // again.
    const auto reloaded = OnnxRuntimeLibrary::instance();
    EXPECT_EQ(Ort::InstalledApi(), reloaded->api());
    EXPECT_TRUE(platform::isLibraryLoaded(library));
}

TEST(OnnxRuntimeLoader, ParallelFirstUsersShareOneRuntime) {
    ASSERT_EQ(OnnxRuntimeLibrary::current(), nullptr) << "another test still holds the runtime";
    std::vector<std::shared_ptr<OnnxRuntimeLibrary>> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        // Each thread writes only its own slot, so the vector needs no lock; the race is only
        // inside instance().
        threads.emplace_back([&slot] { slot = OnnxRuntimeLibrary::instance(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& runtime : seen) {
        EXPECT_EQ(runtime, seen.front());
    }
}

TEST(OnnxRuntimeLoader, AnAliveRuntimeServesEveryFolder) {
    const auto runtime = OnnxRuntimeLibrary::instance();
    // While a runtime is alive, instanceFrom returns it even for a folder whose library would be
    // refused.
    EXPECT_EQ(OnnxRuntimeLibrary::instanceFrom(fakeRuntimeDir("no_entry")), runtime);
}

} // namespace
} // namespace qvl::basic_pitch
