/*
 * Wraps a dlopen handle in a move-only owner that closes it on destruction, on move-assignment and
 * on close, and adds helpers that test whether a library is loaded, pin one for the rest of the
 * process, and find the file holding an address. Moving leaves the source empty, so each handle is
 * closed once.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <utility>

namespace qvl::platform {

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary DynamicLibrary::open(const std::string& path, std::string& error) {
    // Clears any earlier loader error so that the message read on failure belongs to this dlopen.
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = dlerror();
        error = message != nullptr ? message : "unknown loader error";
        return {};
    }
    error.clear();
    return DynamicLibrary(handle);
}

void* DynamicLibrary::symbol(const char* name) const noexcept {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void DynamicLibrary::close() noexcept {
    if (handle_ != nullptr) {
        dlclose(std::exchange(handle_, nullptr));
    }
}

bool isLibraryLoaded(const std::string& path) {
    // With RTLD_NOLOAD, dlopen returns null instead of loading a library that is not yet loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle); // RTLD_NOLOAD still took a reference
    return true;
}

bool pinLibrary(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr; // never closed
}

ModuleLocation locateModule(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) {
        return {};
    }
    ModuleLocation location{true, {}};
    if (info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return location;
    }
    char resolved[PATH_MAX];
    // When realpath fails, the loader's own name is kept as it stands.
    location.path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    return location;
}

// Empty both when the address lies in no loaded file and when the loader gives no name for it;
// locateModule tells the two apart.
std::string modulePathOf(const void* address) { return locateModule(address).path; }

} // namespace qvl::platform
