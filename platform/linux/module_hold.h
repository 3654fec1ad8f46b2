#pragma once

namespace qvl::platform {

/** A reference of our own on the shared object that holds this code, so that it stays loaded
    while threads it does not control may still call into it. */
struct ModuleHold {
    bool needed = true;     // false when this code is part of the program, which never unloads
    void* handle = nullptr; // the reference (give it back with dlclose), or null
};

/** Takes a reference on this code's module; its handle is null when none is needed or none
    could be had. */
ModuleHold holdThisModule() noexcept;

} // namespace qvl::platform
