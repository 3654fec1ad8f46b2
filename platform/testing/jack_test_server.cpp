/*
 * Runs a private jackd on the dummy driver for tests, and provides three in-process JACK clients:
 * a receiver that records MIDI messages, a client whose process callback makes libjack log an
 * error, and one whose graph callbacks sleep. Each client loads libjack at run time into its own
 * function table and opens, under a name carrying the process id, the server named in
 * JACK_DEFAULT_SERVER, which JackTestServer::start sets once a probe client connects. The server
 * can be frozen, resumed, stopped on request or killed; after a kill the next start reuses the
 * same name, and the destructor restarts and stops it to clean up.
 */
#include "platform/testing/jack_test_server.h"

#include "platform/linux/jack_library.h"
#include "platform/linux/jack_quiet_messages.h"
#include "platform/testing/stopped_process_code.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace qvl::platform::testing {
namespace {

// Bounds the wait for the server to answer, for a connection to settle, and the search for a safe
// point at which to freeze the server.
constexpr auto kStartTimeout = std::chrono::seconds(20);
// Process cycles that connectFrom waits for after the connection is reported.
constexpr std::uint64_t kSettlingCycles = 4;

/** The functions the test clients call. */
struct JackClientFunctions {
    decltype(&jack_client_open) clientOpen = nullptr;
    decltype(&jack_client_close) clientClose = nullptr;
    decltype(&jack_port_register) portRegister = nullptr;
    decltype(&jack_port_get_buffer) portGetBuffer = nullptr;
    decltype(&jack_port_by_name) portByName = nullptr;
    decltype(&jack_midi_get_event_count) midiEventCount = nullptr;
    decltype(&jack_midi_event_get) midiEventGet = nullptr;
    decltype(&jack_set_process_callback) setProcessCallback = nullptr;
    decltype(&jack_activate) activate = nullptr;
    decltype(&jack_connect) connect = nullptr;
    decltype(&jack_port_connected) portConnected = nullptr;
    decltype(&jack_set_error_function) setErrorFunction = nullptr;
    decltype(&jack_set_client_registration_callback) setClientRegistrationCallback = nullptr;
    decltype(&jack_set_port_registration_callback) setPortRegistrationCallback = nullptr;
    decltype(&jack_set_port_connect_callback) setPortConnectCallback = nullptr;
    decltype(&jack_set_graph_order_callback) setGraphOrderCallback = nullptr;
    void (**errorHandler)(const char*) = nullptr; // libjack's own variable

    bool load(JackLibrary& library) {
        if (!library.load())
            return false;
        // Every lookup runs, so a missing function never leaves a stale pointer from an earlier load.
        bool found = library.find(clientOpen, "jack_client_open");
        found &= library.find(clientClose, "jack_client_close");
        found &= library.find(portRegister, "jack_port_register");
        found &= library.find(portGetBuffer, "jack_port_get_buffer");
        found &= library.find(portByName, "jack_port_by_name");
        found &= library.find(midiEventCount, "jack_midi_get_event_count");
        found &= library.find(midiEventGet, "jack_midi_event_get");
        found &= library.find(setProcessCallback, "jack_set_process_callback");
        found &= library.find(activate, "jack_activate");
        found &= library.find(connect, "jack_connect");
        found &= library.find(portConnected, "jack_port_connected");
        found &= library.find(setErrorFunction, "jack_set_error_function");
        found &= library.find(errorHandler, "jack_error_callback");
        found &= library.find(setClientRegistrationCallback, "jack_set_client_registration_callback");
        found &= library.find(setPortRegistrationCallback, "jack_set_port_registration_callback");
        found &= library.find(setPortConnectCallback, "jack_set_port_connect_callback");
        found &= library.find(setGraphOrderCallback, "jack_set_graph_order_callback");
        return found;
    }
};

// The bytes lie in JACK's port buffers, which JACK hands from one client's process thread to
// the next through futexes the thread sanitizer cannot see; with both clients in one test
// process it would take that hand-over for a race.
__attribute__((no_sanitize("thread"), noinline)) ReceivedMidi copyMessage(const jack_midi_event_t& event,
                                                                          std::int64_t arrivalNs) {
    // Reads three bytes, so it is only called for events whose size is 3.
    return {event.buffer[0], event.buffer[1], event.buffer[2], arrivalNs};
}

/** A test client's name, the process's own: jackd2's libjack binds each client's socket under
    its name and the user's id whatever the server, so a test run beside this one must not
    open a client of the same name at the same time. */
std::string clientName(const char* base) { return std::string(base) + "-" + std::to_string(::getpid()); }

// Arrival times on the steady clock, in nanoseconds since its epoch.
std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Empty when no jackd is on PATH.
std::string JackTestServer::program() { return findOnPath("jackd"); }

// Tries SCHED_FIFO priority 1 on a throwaway thread, so the caller's own policy never changes;
// pthread_setschedparam returns the error number, which strerror then reads.
bool JackTestServer::realTimeAllowed(std::string& why) {
    int result = 0;
    std::thread probe([&] {
        sched_param priority{};
        priority.sched_priority = 1;
        result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    });
    probe.join();
    if (result != 0)
        why = std::string("no real-time scheduling for this process: ") + std::strerror(result);
    return result == 0;
}

JackTestServer::~JackTestServer() {
    stop();
    std::string ignored;
    // start keeps the killed server's name, so this brings up a server under it and stops it on
    // request, which also removes its semaphore files.
    if (killed && start(ignored)) // reclaims the killed server's entry
        stop();
}

bool JackTestServer::start(std::string& error) {
    stop();
    // Shared by every instance; with the process id it gives each server a distinct name, such as
    // qvl-test-42-0 and then qvl-test-42-1.
    static std::atomic<int> started{0};
    if (!killed)
        serverName = "qvl-test-" + std::to_string(::getpid()) + "-" + std::to_string(started++);
    ChildProcess::Options options;
    options.environment = {{"JACK_NO_AUDIO_RESERVATION", "1"}};
    std::vector<std::string> arguments = {"--no-realtime"};
    // Priority 10 only when real-time scheduling is asked for; otherwise jackd runs with
    // --no-realtime.
    if (realTimeScheduling)
        arguments = {"--realtime", "--realtime-priority", "10"};
    arguments.insert(arguments.end(), {"--name", serverName, "-d", "dummy", "--rate", std::to_string(kSampleRate),
                                       "--period", std::to_string(kPeriodFrames)});
    if (!jackd.start(program(), arguments, options, error))
        return false;

    JackLibrary library;
    JackClientFunctions jack;
    if (!jack.load(library)) {
        error = "libjack.so.0 is missing or incomplete";
        stop();
        return false;
    }
    // Each probe before the server answers would make libjack complain on the terminal.
    const bool quiet = JackQuietMessages::acquire(library);
    const OwnJackCalls own;
    // Releases the quiet messages on every return below, and only when acquire succeeded.
    struct QuietEnd {
        bool held;
        ~QuietEnd() {
            if (held)
                JackQuietMessages::release();
        }
    } quietEnd{quiet};
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Every 50 ms: a server that has already ended stops the wait at once with its status;
    // otherwise a probe client opens by explicit server name without starting a server.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (jackd.hasExited(status)) {
            error = "jackd ended while starting (status " + std::to_string(status) + ")";
            return false;
        }
        jack_status_t openStatus{};
        jack_client_t* probe = jack.clientOpen(clientName("qvl-test-wait").c_str(),
                                               static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                               &openStatus, serverName.c_str());
        if (probe != nullptr) {
            jack.clientClose(probe);
            // Clients opened later find this server through the environment; killed is cleared
            // since the name now belongs to a running server.
            setEnvironment("JACK_DEFAULT_SERVER", serverName);
            killed = false;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "jackd did not answer within 20 s";
    stop();
    return false;
}

void JackTestServer::stop() {
    jackd.resume(); // a frozen server could not act on the request to end
    if (!jackd.running())
        return;
    if (!endsOnRequest()) {
        kill(); // it lingered
        return;
    }
    // Only after a clean end; kill removes the files itself.
    removeSemaphores();
}

bool JackTestServer::endsOnRequest() {
    // Reaped through hasExited; no SIGKILL here, the caller turns to kill() on false.
    jackd.signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (!jackd.hasExited(status)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Clients that went with their server leave their semaphore files behind.
void JackTestServer::removeSemaphores() const {
    // For user 1000 and server qvl-test-42-1 this is "jack_sem.1000_qvl-test-42-1_"; the closing
    // underscore keeps the files of qvl-test-42-10 out.
    const std::string prefix = "jack_sem." + std::to_string(::getuid()) + "_" + serverName + "_";
    std::error_code ignored;
    // Errors are ignored: a missing /dev/shm removes nothing.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove(entry.path(), ignored);
}

void JackTestServer::kill() {
    // SIGKILL ends even a stopped process, so the server dies where the freeze left it.
    freezeOutsideMetadata();
    if (!jackd.signal(SIGKILL))
        return;
    jackd.stop(); // reaps it
    // Makes the next start reuse serverName.
    killed = true;
    removeSemaphores();
}

void JackTestServer::freeze() { freezeOutsideMetadata(); }

// jackd2 keeps the metadata of every server and client of the user in one Berkeley DB
// (/dev/shm/jack_db-UID), which the server updates whenever a client closes, under locks that
// it shares with every other JACK process of the user. A server stopped inside an update holds
// up every other one's clients until it resumes; killed there, it leaves them stuck in
// jack_client_open and jack_client_close for good, since nobody takes the locks back from a
// process that died. So a test stops the server outside that database's code.
void JackTestServer::freezeOutsideMetadata() {
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Freezes, checks whether the stopped process is inside a libdb- library, and if so lets it
    // run 100 µs and tries again; after kStartTimeout it stays frozen where it is.
    while (jackd.freeze() && stoppedProcessIsInLibrary(jackd.processId(), "libdb-") &&
           std::chrono::steady_clock::now() < deadline) {
        jackd.resume();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void JackTestServer::resume() { jackd.resume(); }

// A server name no one starts, so later client opens find no server.
void JackTestServer::directClientsToNoServer() { setEnvironment("JACK_DEFAULT_SERVER", "qvl-test-nobody-runs-this"); }

//==============================================================================

struct JackMidiReceiver::Impl {
    // written and read count messages without wrapping: written - read is the fill, and a count
    // modulo kCapacity picks the slot.
    static constexpr std::size_t kCapacity = 8192;

    JackLibrary library;
    JackClientFunctions jack;
    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    // Ring from the process callback to received(); indices published with release.
    std::array<ReceivedMidi, kCapacity> ring{};
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<bool> ready{false};
    // Process cycles run since ready, which connectFrom watches to let a connection settle.
    std::atomic<std::uint64_t> cycles{0};
    // Everything received since open; received() returns all of it, not only what is new.
    std::vector<ReceivedMidi> collected;

    static int process(jack_nframes_t frames, void* argument) {
        auto& self = *static_cast<Impl*>(argument);
        // Skips cycles until open has stored input.
        if (!self.ready.load(std::memory_order_acquire))
            return 0;
        void* buffer = self.jack.portGetBuffer(self.input, frames);
        const std::int64_t now = steadyNowNs();
        const jack_nframes_t count = self.jack.midiEventCount(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            // Only three-byte messages are recorded.
            if (self.jack.midiEventGet(&event, buffer, i) != 0 || event.size != 3)
                continue;
            const std::uint64_t w = self.written.load(std::memory_order_relaxed);
            // For example written 8200 and read 8 means 8192 are waiting, so the rest of this
            // cycle's events are dropped.
            if (w - self.read.load(std::memory_order_acquire) >= kCapacity)
                break; // the test reads far more often than this fills
            // Every event of one cycle gets the time taken at the start of the callback.
            self.ring[w % kCapacity] = copyMessage(event, now);
            // Release publishes the slot before the new count that received() reads.
            self.written.store(w + 1, std::memory_order_release);
        }
        self.cycles.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }
};

JackMidiReceiver::JackMidiReceiver() : impl(std::make_unique<Impl>()) {}

JackMidiReceiver::~JackMidiReceiver() { close(); }

bool JackMidiReceiver::open(std::string& error) {
    Impl& s = *impl;
    if (!s.jack.load(s.library)) {
        error = "libjack.so.0 is missing or incomplete";
        return false;
    }
    jack_status_t status{};
    s.client = s.jack.clientOpen(clientName("qvl-test-receiver").c_str(), JackNoStartServer, &status);
    if (s.client == nullptr) {
        error = "no JACK client (status " + std::to_string(status) + ")";
        return false;
    }
    s.input = s.jack.portRegister(s.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Set before the callback is installed, so every cycle after activation reads the port.
    s.ready.store(true, std::memory_order_release);
    if (s.input == nullptr || s.jack.setProcessCallback(s.client, &Impl::process, &s) != 0 ||
        s.jack.activate(s.client) != 0) {
        error = "the receiving client could not be set up";
        close();
        return false;
    }
    return true;
}

bool JackMidiReceiver::hasPort(const std::string& fullName) {
    return impl->client != nullptr && impl->jack.portByName(impl->client, fullName.c_str()) != nullptr;
}

bool JackMidiReceiver::connectFrom(const std::string& sourcePort) {
    Impl& s = *impl;
    // The destination is this receiver's own port, under its full client name.
    if (s.client == nullptr ||
        s.jack.connect(s.client, sourcePort.c_str(), (clientName("qvl-test-receiver") + ":in").c_str()) != 0)
        return false;
    // The server takes a new connection into its processing graph a few cycles later.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (s.jack.portConnected(s.input) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint64_t connectedAt = s.cycles.load(std::memory_order_acquire);
    // Counts from the cycle seen once connected: at 10 it waits until 14.
    while (s.cycles.load(std::memory_order_acquire) < connectedAt + kSettlingCycles) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<ReceivedMidi> JackMidiReceiver::received() {
    Impl& s = *impl;
    // Acquire pairs with the callback's release, so every slot below w is fully written.
    const std::uint64_t w = s.written.load(std::memory_order_acquire);
    for (std::uint64_t r = s.read.load(std::memory_order_relaxed); r < w; ++r)
        s.collected.push_back(s.ring[r % Impl::kCapacity]);
    // Release hands the read slots back to the callback for reuse.
    s.read.store(w, std::memory_order_release);
    return s.collected;
}

void JackMidiReceiver::close() {
    Impl& s = *impl;
    if (s.client != nullptr) {
        s.jack.clientClose(s.client);
        s.cycles.load(std::memory_order_acquire); // the last cycle's accesses come before what follows
        // Drains what arrived before the close, so a later received() still returns it.
        received();
    }
    s.client = nullptr;
    s.input = nullptr;
}

//==============================================================================

namespace {

// The host's handler; what libjack writes for the logging client names the port it was asked for.
constexpr const char* kLoggedText = "called with an incorrect port";
// Counted across all logging clients, since libjack's error function is one per process; each
// client subtracts its count at open.
std::atomic<std::uint64_t> heardMessages{0};

void countHeard(const char* message) {
    // Other messages are neither counted nor passed on.
    if (std::strstr(message, kLoggedText) != nullptr)
        heardMessages.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

struct JackLoggingClient::Impl {
    JackLibrary library;
    JackClientFunctions jack;
    jack_client_t* client = nullptr;
    void (*earlierHandler)(const char*) = nullptr;
    bool handlerInstalled = false;
    std::atomic<std::uint64_t> logged{0};
    std::atomic<bool> realTime{false};
    std::uint64_t heardAtOpen = 0;

    static int process(jack_nframes_t frames, void* argument) {
        auto& self = *static_cast<Impl*>(argument);
        // The scheduling policy is sampled only on the first cycle.
        if (self.logged.load(std::memory_order_relaxed) == 0) {
            const int policy = sched_getscheduler(0);
            self.realTime.store(policy == SCHED_FIFO || policy == SCHED_RR, std::memory_order_relaxed);
        }
        self.jack.portGetBuffer(nullptr, frames); // libjack writes its error for the missing port
        self.logged.fetch_add(1, std::memory_order_release);
        return 0;
    }
};

JackLoggingClient::JackLoggingClient() : impl(std::make_unique<Impl>()) {}

JackLoggingClient::~JackLoggingClient() { close(); }

bool JackLoggingClient::open(std::string& error) {
    Impl& s = *impl;
    if (!s.jack.load(s.library)) {
        error = "libjack.so.0 is missing or incomplete";
        return false;
    }
    // Read from libjack's own variable before the replacement, so close can put it back.
    s.earlierHandler = *s.jack.errorHandler;
    s.jack.setErrorFunction(countHeard);
    s.handlerInstalled = true;
    // Baseline so counts() reports only messages heard since this open.
    s.heardAtOpen = heardMessages.load();
    jack_status_t status{};
    s.client = s.jack.clientOpen(clientName("qvl-test-logging-host").c_str(), JackNoStartServer, &status);
    if (s.client == nullptr) {
        error = "no JACK client (status " + std::to_string(status) + ")";
        close();
        return false;
    }
    if (s.jack.setProcessCallback(s.client, &Impl::process, &s) != 0 || s.jack.activate(s.client) != 0) {
        error = "the logging client could not be set up";
        close();
        return false;
    }
    return true;
}

bool JackLoggingClient::processRunsRealTime() const { return impl->realTime.load(std::memory_order_relaxed); }

JackLoggingClient::Counts JackLoggingClient::counts() const {
    // Cycles run by this client, and matching messages heard since open from any client.
    return {impl->logged.load(std::memory_order_acquire), heardMessages.load() - impl->heardAtOpen};
}

void JackLoggingClient::close() {
    Impl& s = *impl;
    if (s.client != nullptr)
        s.jack.clientClose(s.client);
    s.client = nullptr;
    // Restores only while countHeard is still installed, leaving a handler set since then in
    // place.
    if (s.handlerInstalled && *s.jack.errorHandler == countHeard)
        s.jack.setErrorFunction(s.earlierHandler);
    s.handlerInstalled = false;
}

//==============================================================================

struct JackSlowClient::Impl {
    JackLibrary library;
    JackClientFunctions jack;
    jack_client_t* client = nullptr;
    std::chrono::milliseconds delay{0};

    // Each of the four graph callbacks sleeps for delay before returning to libjack.
    static void take(const Impl& self) { std::this_thread::sleep_for(self.delay); }
    static void clientRegistered(const char*, int, void* self) { take(*static_cast<Impl*>(self)); }
    static void portRegistered(jack_port_id_t, int, void* self) { take(*static_cast<Impl*>(self)); }
    static void portConnected(jack_port_id_t, jack_port_id_t, int, void* self) { take(*static_cast<Impl*>(self)); }
    static int graphReordered(void* self) {
        take(*static_cast<Impl*>(self));
        return 0;
    }
};

JackSlowClient::JackSlowClient() : impl(std::make_unique<Impl>()) {}

JackSlowClient::~JackSlowClient() { close(); }

bool JackSlowClient::open(std::chrono::milliseconds delay, std::string& error) {
    Impl& s = *impl;
    if (!s.jack.load(s.library)) {
        error = "libjack.so.0 is missing or incomplete";
        return false;
    }
    s.delay = delay;
    jack_status_t status{};
    s.client = s.jack.clientOpen(clientName("qvl-test-slow-client").c_str(), JackNoStartServer, &status);
    if (s.client == nullptr) {
        error = "no JACK client (status " + std::to_string(status) + ")";
        return false;
    }
    // && stops at the first registration that fails.
    const bool set = s.jack.setClientRegistrationCallback(s.client, &Impl::clientRegistered, &s) == 0 &&
                     s.jack.setPortRegistrationCallback(s.client, &Impl::portRegistered, &s) == 0 &&
                     s.jack.setPortConnectCallback(s.client, &Impl::portConnected, &s) == 0 &&
                     s.jack.setGraphOrderCallback(s.client, &Impl::graphReordered, &s) == 0;
    if (!set || s.jack.activate(s.client) != 0) {
        error = "the slow client could not be set up";
        close();
        return false;
    }
    return true;
}

void JackSlowClient::close() {
    Impl& s = *impl;
    if (s.client != nullptr)
        s.jack.clientClose(s.client);
    s.client = nullptr;
}

} // namespace qvl::platform::testing
