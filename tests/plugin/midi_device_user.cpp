// A second process for the device tests: brings the plug-in up in the test host (which
// switches its device output on) and follows commands on its input, one per line:
// "on", "off", "query" and "quit", after each of which it prints the device status the
// processor answered, as "status N" ("status none" when no answer came);
// "wait-down", which asks for the status until it is no longer 1 (up to 10 s) and prints it;
// "shutdown", which shuts the host down and prints "closed MS loaded L" (how long it took,
// and whether the module is still loaded);
// "wait-unload", which waits up to 10 s for the module to be unloaded and prints
// "unloaded 1" or "unloaded 0";
// "cycles N", which shuts the host down, then N times loads the plug-in in a new host (its
// initialize switches the device on), shuts it down and waits up to 10 s for the module to
// be unloaded; it prints "keys-before B keys-after A loaded L": how many thread keys the
// process could still create before and after, and whether the module is still loaded;
// "own-jack" (with --own-jack-handlers), which opens a JACK client of its own on a server
// that does not run and prints "heard-before B own N kept K": the messages its own handlers
// had received before, those its own attempt brought, and whether its handler is still
// installed;
// "exit", which ends the process at once, whatever the plug-in still does.
//
// With --own-jack-handlers as second argument it installs JACK error and info handlers of its
// own before it loads the plug-in, as a host that uses JACK itself does.

#include "platform/dynamic_library.h"
#include "platform/testing/thread_keys.h"
#include "tests/host/test_host.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using MessageHandler = void (*)(const char*);

std::atomic<int> heard{0};
void ownHandler(const char*) { heard.fetch_add(1); }

/** The pieces of libjack a host that uses JACK itself would call. */
struct HostJack {
    void* library = nullptr;
    void (*setErrorFunction)(MessageHandler) = nullptr;
    void (*setInfoFunction)(MessageHandler) = nullptr;
    MessageHandler* errorHandler = nullptr;
    void* (*clientOpen)(const char*, int, int*, ...) = nullptr;

    bool load() {
        library = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return false;
        setErrorFunction = reinterpret_cast<decltype(setErrorFunction)>(dlsym(library, "jack_set_error_function"));
        setInfoFunction = reinterpret_cast<decltype(setInfoFunction)>(dlsym(library, "jack_set_info_function"));
        errorHandler = static_cast<MessageHandler*>(dlsym(library, "jack_error_callback"));
        clientOpen = reinterpret_cast<decltype(clientOpen)>(dlsym(library, "jack_client_open"));
        return setErrorFunction != nullptr && setInfoFunction != nullptr && errorHandler != nullptr &&
               clientOpen != nullptr;
    }
};

int lastStatus(qvl::test_host::PluginHost& host) {
    const auto& deliveries = host.processorProxy().deliveries();
    for (auto it = deliveries.rbegin(); it != deliveries.rend(); ++it) {
        const auto status = it->ints.find("status");
        if (it->messageId == "qvl.midi.status" && status != it->ints.end())
            return static_cast<int>(status->second);
    }
    return -1;
}

void printLastStatus(qvl::test_host::PluginHost& host) {
    const int status = lastStatus(host);
    if (status < 0)
        std::cout << "status none" << std::endl;
    else
        std::cout << "status " << status << std::endl;
}

bool waitFor(const auto& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// When a close that waited for a frozen server lets the module go, the module's static
// destructors run on that closing thread. The dynamic loader's own lock orders them after
// the host's last calls into the module, but the thread sanitizer cannot see that lock.
extern "C" [[gnu::visibility("default")]] const char* __tsan_default_suppressions() {
    return "race:cxa_at_exit_wrapper\n";
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--own-jack-handlers")) {
        std::cerr << "usage: " << argv[0] << " BUNDLE.vst3 [--own-jack-handlers]\n";
        return 2;
    }
    HostJack jack;
    if (argc == 3) {
        if (!jack.load()) {
            std::cerr << "libjack.so.0 is missing or incomplete\n";
            return 2;
        }
        jack.setErrorFunction(ownHandler);
        jack.setInfoFunction(ownHandler);
    }
    try {
        const std::string modulePath = qvl::test_host::Module::modulePathOf(argv[1]);
        auto host = std::make_unique<qvl::test_host::PluginHost>(argv[1]);
        host->sendToProcessor("qvl.midi.query");
        printLastStatus(*host);
        for (std::string line; std::getline(std::cin, line) && line != "quit";) {
            if (line == "exit") {
                std::cout.flush();
                std::exit(0); // static destructors and all
            } else if (line == "shutdown") {
                const auto start = Clock::now();
                host->shutDown();
                host.reset();
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                std::cout << "closed " << took.count() << " loaded " << qvl::platform::isLibraryLoaded(modulePath)
                          << std::endl;
            } else if (line.rfind("cycles ", 0) == 0) {
                if (host != nullptr)
                    host->shutDown();
                host.reset();
                const std::size_t before = qvl::platform::testing::freeThreadKeys();
                const int cycles = std::stoi(line.substr(7));
                for (int cycle = 0; cycle < cycles; ++cycle) {
                    qvl::test_host::PluginHost(argv[1]).shutDown();
                    if (!waitFor([&] { return !qvl::platform::isLibraryLoaded(modulePath); }))
                        break;
                }
                std::cout << "keys-before " << before << " keys-after " << qvl::platform::testing::freeThreadKeys()
                          << " loaded " << qvl::platform::isLibraryLoaded(modulePath) << std::endl;
            } else if (line == "wait-unload") {
                std::cout << "unloaded " << waitFor([&] { return !qvl::platform::isLibraryLoaded(modulePath); })
                          << std::endl;
            } else if (line == "own-jack") {
                const int before = heard.load();
                int status = 0;
                void* client = jack.clientOpen("qvl-test-host-own", 1 /* JackNoStartServer */, &status);
                std::cout << "heard-before " << before << " own " << heard.load() - before << " kept "
                          << (*jack.errorHandler == ownHandler) << (client != nullptr ? " (a client?)" : "")
                          << std::endl;
            } else if (host == nullptr) {
                std::cout << "status none" << std::endl;
            } else if (line == "wait-down") {
                waitFor([&] {
                    host->sendToProcessor("qvl.midi.query");
                    return lastStatus(*host) != 1;
                });
                printLastStatus(*host);
            } else {
                if (line == "on" || line == "off")
                    host->sendToProcessor("qvl.midi.set", {{"enabled", line == "on" ? 1 : 0}});
                else
                    host->sendToProcessor("qvl.midi.query");
                printLastStatus(*host);
            }
        }
        return host == nullptr || host->shutDown().empty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
