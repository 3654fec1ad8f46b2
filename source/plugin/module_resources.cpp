/*
 * Counts nested module entries under one mutex; the first entry works out the bundle's Resources
 * folder from the path of the module's own file, and the exit that brings the count back to zero
 * clears it.
 */
#include "plugin/module_resources.h"

#include "platform/dynamic_library.h"

#include <filesystem>
#include <mutex>

namespace qvl::plugin {
namespace {

std::mutex moduleMutex;
int entryCount = 0;
std::string resourcesPath; // also the address by which the loader names this module's file

} // namespace

bool enterModule() {
    const std::lock_guard lock(moduleMutex);
    // The post-increment tests the old count, so only the first of nested entries looks the path
    // up.
    if (entryCount++ == 0) {
        resourcesPath = resourcesPathOfModule(platform::modulePathOf(&resourcesPath));
    }
    return true;
}

bool exitModule() {
    const std::lock_guard lock(moduleMutex);
    if (entryCount == 0) {
        return false;
    }
    if (--entryCount == 0) {
        resourcesPath.clear();
    }
    return true;
}

std::string moduleResourcesPath() {
    const std::lock_guard lock(moduleMutex);
    return resourcesPath;
}

std::string resourcesPathOfModule(const std::string& modulePath) {
    if (modulePath.empty()) {
        return {};
    }
    // Goes two folders up from the binary, past its architecture folder, to Contents.
    const std::filesystem::path contents = std::filesystem::path(modulePath).parent_path().parent_path();
    return (contents / "Resources").string() + "/";
}

} // namespace qvl::plugin
