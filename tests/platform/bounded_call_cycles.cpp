// Loads and unloads the bounded-call module as a host does with a plug-in, and prints one
// line of what it saw. Modes:
// "cycles N": N times load, a task that ends at once, unload, until the module is gone;
//   prints "keys-before B keys-after A loaded L": how many thread keys the process could
//   still create before and after, and whether the module stayed mapped.
// "outlive": a task that is still running when the host unloads the module; prints
//   "finished F loaded-after-unload L unloaded U".
// "no-keys": the same while the process has no thread key left, and a task that must not run
//   without a bound, then the first again once there are keys; prints
//   "finished F bounded-only B unloaded U keys-back finished F2 unloaded U2".

#include "platform/dynamic_library.h"
#include "platform/testing/thread_keys.h"

#include <dlfcn.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace {

using BoundedSleep = int (*)(int, int);

using qvl::platform::testing::EveryThreadKey;
using qvl::platform::testing::freeThreadKeys;

bool unloadedWithin(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (qvl::platform::isLibraryLoaded(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

/** Loads the module, runs one task in it through the function of that name, unloads it; the
    function's answer, or -2 when the module is unusable. */
int loadRunUnload(const std::string& path, int taskMilliseconds, int waitMilliseconds,
                  const char* function = "qvlRunBoundedSleep") {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return -2;
    const auto run = reinterpret_cast<BoundedSleep>(dlsym(module, function));
    const int finished = run != nullptr ? run(taskMilliseconds, waitMilliseconds) : -2;
    dlclose(module);
    return finished;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 3 ? argv[2] : "";
    if (argc < 3 || (mode == "cycles" && argc != 4) || (mode != "cycles" && argc != 3)) {
        std::cerr << "usage: " << argv[0] << " MODULE (cycles N | outlive | no-keys)\n";
        return 2;
    }
    const std::string path = argv[1];
    if (mode == "cycles") {
        const int cycles = std::stoi(argv[3]);
        const std::size_t before = freeThreadKeys();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            if (loadRunUnload(path, 0, 1000) != 1 || !unloadedWithin(path, std::chrono::seconds(10))) {
                std::cout << "cycle " << cycle << " failed" << std::endl;
                return 1;
            }
        }
        std::cout << "keys-before " << before << " keys-after " << freeThreadKeys() << " loaded "
                  << qvl::platform::isLibraryLoaded(path) << std::endl;
    } else if (mode == "outlive") {
        const int finished = loadRunUnload(path, 200, 1);
        const bool loaded = qvl::platform::isLibraryLoaded(path);
        std::cout << "finished " << finished << " loaded-after-unload " << loaded << " unloaded "
                  << unloadedWithin(path, std::chrono::seconds(10)) << std::endl;
    } else if (mode == "no-keys") {
        std::optional<EveryThreadKey> keys(std::in_place);
        const int finished = loadRunUnload(path, 200, 1);
        const int boundedOnly = loadRunUnload(path, 200, 1, "qvlCallBoundedSleep");
        const bool unloaded = unloadedWithin(path, std::chrono::seconds(10));
        keys.reset();
        const int finishedAgain = loadRunUnload(path, 200, 1);
        std::cout << "finished " << finished << " bounded-only " << boundedOnly << " unloaded " << unloaded
                  << " keys-back finished " << finishedAgain << " unloaded "
                  << unloadedWithin(path, std::chrono::seconds(10)) << std::endl;
    } else {
        std::cerr << "unknown mode " << mode << "\n";
        return 2;
    }
    return 0;
}
