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
    void* symbol(const char* name) const noexcept;
    void close() noexcept;

private:
    explicit DynamicLibrary(void* handle) noexcept : handle_(handle) {}
    void* handle_ = nullptr;
};

// Absolute path of the file (executable or shared library) that contains address,
// or an empty string when the loader does not know it.
std::string modulePathOf(const void* address);

} // namespace qvl::platform
