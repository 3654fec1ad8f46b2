#pragma once

#include <string>

namespace qvl::platform {

// An owned handle to a shared library opened with dlopen; closed with the last owner.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Opens path with every symbol resolved now and kept local to the library.
    // On failure returns an empty handle and puts the loader's message into error.
    static DynamicLibrary open(const std::string& path, std::string& error);

    bool isOpen() const noexcept { return handle_ != nullptr; }
    // The loader's own handle, as VST 3 module entry points expect it.
    void* nativeHandle() const noexcept { return handle_; }
    void* symbol(const char* name) const noexcept;
    void close() noexcept;

private:
    explicit DynamicLibrary(void* handle) noexcept : handle_(handle) {}
    void* handle_ = nullptr;
};

// Whether the library at path is currently loaded in this process (it is not loaded by asking).
bool isLibraryLoaded(const std::string& path);

// Loads the library at path for the rest of the process: later closes never unmap it.
// False when it cannot be loaded.
bool pinLibrary(const std::string& path);

// The loaded file (executable or shared library) that contains an address.
struct ModuleLocation {
    bool found = false; // the address lies inside a loaded file
    std::string path;   // its absolute path; empty when the loader knows no usable name
};
ModuleLocation locateModule(const void* address);

// Absolute path of the file (executable or shared library) that contains address,
// or an empty string when the loader does not know it.
std::string modulePathOf(const void* address);

} // namespace qvl::platform
