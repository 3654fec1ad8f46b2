// The virtual MIDI device on JACK: a client with one MIDI output port, fed from a lock-free
// word ring in the client's process callback. A marker socket in the abstract Unix-domain
// namespace tells other processes that the device is taken; the kernel frees it with the
// process, so a crash never leaves the device blocked.
//
// libjack's messages about this client stay off the terminal (JackQuietMessages), and opening
// and closing the client have a time bound: a frozen server never answers, so every libjack
// call that talks to the server runs on a thread of its own that is left to finish, and to
// undo what it made, whenever the server lets it.
//
// libjack writes to the server's socket, and a server that has gone raises SIGPIPE on the
// writing thread: every call of ours runs on a bounded-call thread, which has the signal
// blocked, and so have the threads libjack starts from it.
//
// libjack cancels its client threads asynchronously (pthread_cancel) when a client closes:
// what they run of ours is in jack_thread_callbacks.h. A client whose server has gone is
// freed the way the loaded library expects: jackd2's libjack frees it itself (LostClients),
// PipeWire's only when it is closed.

#include "platform/linux/bounded_call.h"
#include "platform/linux/jack_library.h"
#include "platform/linux/jack_quiet_messages.h"
#include "platform/linux/jack_thread_callbacks.h"
#include "platform/linux/module_hold.h"
#include "platform/linux/sigpipe_block.h"
#include "platform/linux/word_ring.h"
#include "platform/midi_transport.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace qvl::platform {
namespace {

// The probe's name is the process's own: jackd2's libjack binds each client's notification
// socket under its name and the user's id alone, whatever the server, so two processes that
// open clients of one name at once on two servers take each other's socket.
constexpr const char* kProbeClientPrefix = "QUORVEL probe ";
// How long close() lets the last words (the note-offs of a closing device) go out, and then
// how long it waits for the server to let the client go: together about a second.
constexpr auto kDrainTimeout = std::chrono::milliseconds(200);
constexpr auto kCloseTimeout = std::chrono::milliseconds(800);
// How long an open waits for the notification threads of clients whose server has gone.
constexpr auto kNotificationsEndTimeout = std::chrono::milliseconds(500);
// How long a bring-up may take, from the probe to the activated client, unless the caller
// allows more.
constexpr auto kOpenTimeout = std::chrono::milliseconds(1000);
// How long a switch-on, from when it was asked for, waits for our earlier calls that are
// still running: a slow server on a loaded machine may take most of a second to let one go.
constexpr auto kEarlierCallsTimeout = std::chrono::milliseconds(1000);
// How long a late step whose call failed waits for libjack to tell whether the server has gone.
constexpr auto kLossVerdictTimeout = std::chrono::milliseconds(200);

// The thread that reported as the notification thread has ended; the kernel forgets a
// thread's id as soon as it exits, whether or not it was joined.
bool notificationThreadEnded(const Delivery& delivery) noexcept {
    const pid_t thread = delivery.notificationThread.load(std::memory_order_acquire);
    return thread != 0 && syscall(SYS_tgkill, getpid(), thread, 0) != 0 && errno == ESRCH;
}

/** Clients whose server has gone, under jackd2's libjack. Such a client belongs to libjack:
    the process's next jack_client_open closes and deletes it, so a close here could touch a
    deleted client.
    What its callbacks use stays until one of our own opens has returned, and so does this
    module, since libjack may still call into it until then. Not for the process thread. */
class LostClients {
public:
    static void keep(std::unique_ptr<Delivery> delivery) noexcept {
        const ModuleHold hold = holdThisModule();
        delivery->module = hold.handle;
        const std::lock_guard lock(mutex);
        delivery->nextLost = head;
        head = delivery.release();
    }

    /** Lives around each of our jack_client_open calls. That open closes the lost clients,
        which cancels their notification threads; one cancelled in the middle of a notification
        leaves a lock of libjack's for the whole process locked for good. So first each lost
        client's notification thread is let end. Afterwards what the clients used goes. */
    class Opening {
    public:
        Opening() noexcept {
            {
                const std::lock_guard lock(mutex);
                lost = head;
                head = nullptr;
            }
            const auto giveUp = std::chrono::steady_clock::now() + kNotificationsEndTimeout;
            for (const Delivery* delivery = lost; delivery != nullptr; delivery = delivery->nextLost)
                while (!notificationThreadEnded(*delivery) && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ~Opening() {
            while (lost != nullptr) {
                Delivery* const next = lost->nextLost;
                void* const module = lost->module;
                delete lost;
                if (module != nullptr)
                    dlclose(module); // the caller's module holds its own reference meanwhile
                lost = next;
            }
        }
        Opening(const Opening&) = delete;
        Opening& operator=(const Opening&) = delete;

    private:
        Delivery* lost; // closed by this open
    };

    /** Whether clients are kept for the next open to free. */
    static bool waiting() noexcept {
        const std::lock_guard lock(mutex);
        return head != nullptr;
    }

private:
    // Constant-initialised and trivially destroyed: kept clients live as long as the process.
    static inline std::mutex mutex;
    static inline Delivery* head = nullptr;
};

/** The quiet message handlers, held until released or destroyed. */
class QuietHold {
public:
    QuietHold() noexcept = default;
    QuietHold(bool wanted, const JackLibrary& library) noexcept : held(wanted && JackQuietMessages::acquire(library)) {}
    QuietHold(QuietHold&& other) noexcept : held(std::exchange(other.held, false)) {}
    QuietHold& operator=(QuietHold&&) = delete;
    ~QuietHold() { release(); }

    void release() noexcept {
        if (std::exchange(held, false))
            JackQuietMessages::release();
    }

private:
    bool held = false;
};

/** Closes a client and frees what its callbacks used, on the closing thread of runBounded.
    It may hold the quiet message handlers, so what libjack says while it closes stays ours. */
class ClientClose final : public BoundedTask {
public:
    ClientClose(decltype(&jack_client_close) close, jack_client_t* closing, std::unique_ptr<Delivery> used,
                QuietHold quietHold = {})
        : clientClose(close), client(closing), delivery(std::move(used)), quiet(std::move(quietHold)) {}

    void run() noexcept override {
        {
            const OwnJackCalls own;
            clientClose(client); // no callback runs once this returns
        }
        if (delivery != nullptr)
            delivery->cycles.load(std::memory_order_acquire); // the last cycle's accesses come before the free
        delivery.reset();
        quiet.release();
    }

private:
    decltype(&jack_client_close) clientClose;
    jack_client_t* client;
    std::unique_ptr<Delivery> delivery;
    QuietHold quiet;
};

/** Registers what a freshly opened client needs before anything else talks to its server: who
    hears of the server's loss, and the thread-init callback, which tells the threads listed
    in before (jackd2's) from the client's own. [bounded-call thread] */
void watchClient(const JackDeviceFunctions& jack, jack_client_t* client, Delivery& delivery,
                 const ThreadsBeforeOpen* before) {
    jack.onInfoShutdown(client, noteServerGoneFirst, &delivery);
    jack.onShutdown(client, noteServerGoneAgain, &delivery);
    delivery.threadInitSet = setOwnJackThreadInit(jack.setThreadInitCallback, client, before) == 0;
}

/** A late step's end of a client that nobody takes: closed, unless jackd2's libjack owns it
    because its server has gone. A call that failed may have failed for that loss, which
    libjack's notification thread reports a moment later. [bounded-call thread] */
void releaseLateClient(const JackDeviceFunctions& jack, JackLibrary::Maker maker, jack_client_t* client,
                       std::unique_ptr<Delivery> delivery, bool callFailed) {
    if (maker == JackLibrary::Maker::jack2) {
        const auto giveUp = std::chrono::steady_clock::now() + kLossVerdictTimeout;
        while (callFailed && !delivery->serverGone.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (delivery->serverGone.load(std::memory_order_acquire)) {
            LostClients::keep(std::move(delivery));
            return;
        }
    }
    ClientClose(jack.clientClose, client, std::move(delivery)).run();
}

/** What names the JACK server this process's clients reach, for the marker: jackd2's by its
    name under the user's id, PipeWire's by its runtime folder and remote. Empty for the
    user's usual server, whose marker keeps the plain name other processes know. */
std::string serverIdentity(JackLibrary::Maker maker) {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    std::string server = variable("JACK_DEFAULT_SERVER");
    if (server == "default")
        server.clear();
    if (maker == JackLibrary::Maker::jack2)
        return server.empty() ? "" : "jackd2 " + std::to_string(::getuid()) + " " + server;
    const std::string folder = variable("PIPEWIRE_RUNTIME_DIR");
    const std::string remote = variable("PIPEWIRE_REMOTE");
    if (server.empty() && folder.empty() && remote.empty())
        return "";
    return "pipewire " + std::to_string(::getuid()) + " " + folder + " " + remote + " " + server;
}

/** The marker's name for the server: the plain name, or the name with a hash of the
    server's identity, which keeps it short enough for a socket address. */
std::string markerName(const char* name, const std::string& identity) {
    if (identity.empty())
        return name;
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : identity)
        hash = (hash ^ c) * 1099511628211ull;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(hash));
    return std::string(name) + suffix;
}

MarkerClaim claimAbstractSocket(const char* name, int& socketOut) noexcept;

/** jackd2's libjack binds a client's notification socket under the client's name and the
    user's id, not the server's name, from its open until its server has connected to it: two
    processes of one user that open the device's client at once, each on a server of its own,
    would take each other's socket. So the open of the device's client holds a marker of the
    user's for that moment. One held by another process is waited for until a quarter second
    before the bring-up's budget runs out, which leaves that for this open: another open on
    a loaded machine may take most of a second. A process whose open is stuck lets go of the
    marker as soon as its bring-up gives up on it (release), since that open is lost anyway. */
class DeviceNameOpening {
public:
    DeviceNameOpening(bool needed, std::chrono::steady_clock::time_point deadline, std::atomic<int>& marker) noexcept
        : held(marker) {
        if (!needed)
            return;
        const std::string name = "com.quorvel.midi.opening." + std::to_string(::getuid());
        const auto giveUp = deadline - kOwnOpenTime;
        int socket = -1;
        while (claimAbstractSocket(name.c_str(), socket) == MarkerClaim::alreadyTaken &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held.store(socket, std::memory_order_release);
    }
    ~DeviceNameOpening() { release(held); }
    DeviceNameOpening(const DeviceNameOpening&) = delete;
    DeviceNameOpening& operator=(const DeviceNameOpening&) = delete;

    /** Lets go of the marker, from whichever thread comes first. */
    static void release(std::atomic<int>& marker) noexcept {
        const int socket = marker.exchange(-1, std::memory_order_acq_rel);
        if (socket >= 0)
            ::close(socket);
    }

private:
    static constexpr auto kOwnOpenTime = std::chrono::milliseconds(250);
    std::atomic<int>& held;
};

MarkerClaim claimAbstractSocket(const char* name, int& socketOut) noexcept {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(name);
    if (length + 1 > sizeof address.sun_path)
        return MarkerClaim::failed;
    std::memcpy(address.sun_path + 1, name, length); // leading NUL: the abstract namespace
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return MarkerClaim::failed;
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        socketOut = fd;
        return MarkerClaim::claimed;
    }
    const int error = errno;
    ::close(fd);
    if (error == EADDRINUSE)
        return MarkerClaim::alreadyTaken;
    return error == EACCES ? MarkerClaim::accessDenied : MarkerClaim::failed;
}

std::atomic<std::uint64_t> serviceLooks{0};

/** Whether a jackd2 server may listen where this process's clients would look for it: its
    socket in /dev/shm, named after the server and the user (not the user, for a promiscuous
    server), takes a connection. Nothing is sent; the server forgets the connection when it
    closes. A server gone leaves no socket, or one that refuses; anything else (a frozen
    server's full backlog, say) may be a server.
    This tells no server from one without a libjack call, which matters twice. After a
    server's loss, jackd2's libjack frees every client of the process at the next open, the
    host's own too, so a retry that opened one while no server runs could pull a lost client
    from under the host that has not closed it yet. And the first open of a process starts a
    message thread whose object libjack deletes, while the thread may still start, when the
    thread has not run within a second: on a starved machine an open without a server could
    crash the host a moment later. */
bool jack2ServerMayListen() noexcept {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string name = server != nullptr && server[0] != '\0' ? server : "default";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length =
        std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr
            ? std::snprintf(address.sun_path, sizeof address.sun_path, "/dev/shm/jack_%s_0", name.c_str())
            : std::snprintf(address.sun_path, sizeof address.sun_path, "/dev/shm/jack_%s_%u_0", name.c_str(),
                            ::geteuid());
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof address.sun_path)
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                         (errno == ENOENT || errno == ECONNREFUSED);
    ::close(fd);
    return !refused;
}

/** What the probe found: no server, a server that did not take it, or one that did. */
enum class Probe { noServer, refused, answered };
struct ProbeFound {
    Probe probe = Probe::noServer;
};

/** Whether a bring-up found calls of ours stuck, and the signs of life of stuck calls then.
    While none has ended or come back since and one is still stuck, every later switch-on
    knows the answer at once: a project that makes instance after instance while the server
    hangs waits about a second in all. A server that resumes lets its stuck calls come back
    within moments, which ends the verdict. */
class StuckVerdict {
public:
    static void record() noexcept {
        const std::lock_guard lock(mutex);
        recorded = true;
        signs = boundedSignsOfLife();
    }
    static bool stillHolds() noexcept {
        const std::lock_guard lock(mutex);
        return recorded && signs == boundedSignsOfLife() && overdueBoundedTasks() > 0;
    }

private:
    // Constant-initialised and trivially destroyed.
    static inline std::mutex mutex;
    static inline bool recorded = false;
    static inline std::uint64_t signs = 0;
};

class JackMidiTransport final : public MidiTransport {
public:
    ~JackMidiTransport() override {
        close();
        if (quiet)
            JackQuietMessages::release();
    }

    bool loadLibrary() override {
        if (!library.load() || !jack.resolve(library))
            return false;
        if (!quiet)
            quiet = JackQuietMessages::acquire(library);
        return true;
    }

    bool enterApartment() override { return true; } // JACK needs nothing per thread

    void limitBringUp(std::chrono::milliseconds budget, const std::atomic<bool>* giveUp, bool retry) noexcept override {
        openBudget = budget;
        openGiveUp = giveUp;
        retrying = retry;
    }

    // libjack runs one open or close at a time in the process, so an open behind a call of
    // ours that still waits for a frozen server would wait as long: first our earlier calls
    // are let end, within a second of the switch-on's request. One still running then counts,
    // like a server that does not answer in time, as a server that is there but stuck: the
    // session then fails, so the answer is failed and not unsupported. While none of our stuck
    // calls has ended or come back since, every later switch-on answers so at once
    // (StuckVerdict).
    // The bring-up's own second starts once our earlier calls have ended.
    //
    // Only a server that is not there is unsupported: one that is there but did not take the
    // probe fails the session.
    bool serviceAvailable(std::chrono::steady_clock::time_point requestedAt) override {
        serverAnswers = false;
        serviceLooks.fetch_add(1, std::memory_order_relaxed);
        // jackd2's libjack is asked only once a server may be there; or by a switch-on while
        // clients of a lost server wait for an open to free them, which then creates no
        // message thread, as libjack's globals live on with those clients.
        bool mayListen = true;
        try {
            mayListen = library.maker() != JackLibrary::Maker::jack2 || (!retrying && LostClients::waiting()) ||
                        jack2ServerMayListen();
        } catch (...) { // no memory for the name: libjack's probe tells
        }
        if (!mayListen)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (StuckVerdict::stillHolds() || !waitForBoundedTasks(requestedAt + kEarlierCallsTimeout, openGiveUp)) {
            if (!givenUp()) // a wait cut short says nothing about the server
                StuckVerdict::record();
            openDeadline = now;
            return true;
        }
        openDeadline = std::chrono::steady_clock::now() + openBudget;
        const auto found = boundedJackCall(
            [jack = jack, maker = library.maker()] {
                const OwnJackCalls own;
                const LostClients::Opening opening;
                // Made before the open starts the threads that read it.
                std::unique_ptr<Delivery> made(new (std::nothrow) Delivery);
                if (made == nullptr)
                    return ProbeFound{Probe::refused};
                jack_status_t status{};
                const std::string name = kProbeClientPrefix + std::to_string(::getpid());
                jack_client_t* opened = jack.clientOpen(name.c_str(), JackNoStartServer, &status);
                if (opened == nullptr)
                    return ProbeFound{(status & JackServerFailed) == 0 ? Probe::refused : Probe::noServer};
                Delivery* const watch = made.release();
                jack.onInfoShutdown(opened, noteServerGoneFirst, watch);
                jack.onShutdown(opened, noteServerGoneAgain, watch);
                if (maker == JackLibrary::Maker::jack2)
                    setMessageThreadInit(jack.setThreadInitCallback, opened);
                releaseLateClient(jack, maker, opened, std::unique_ptr<Delivery>(watch), false);
                return ProbeFound{Probe::answered};
            },
            [](ProbeFound) {});
        serverAnswers = found.result.has_value() && found.result->probe == Probe::answered;
        if (found.stillRunning && !givenUp())
            StuckVerdict::record();
        return !found.result.has_value() || found.result->probe != Probe::noServer;
    }

    // One device per server: the marker names the server the client would reach.
    MarkerClaim claimMarker(const char* name) override {
        try {
            return claimAbstractSocket(markerName(name, serverIdentity(library.maker())).c_str(), markerSocket);
        } catch (...) {
            return MarkerClaim::failed;
        }
    }

    // The names are the caller's constants, which live as long as the module the task holds.
    // What the client's callbacks use comes with it; a late step owns both.
    bool openSession(const char* name) override {
        if (!serverAnswers)
            return false;
        std::unique_ptr<Delivery> made(new (std::nothrow) Delivery);
        if (made == nullptr)
            return false;
        made->jack = jack;
        std::shared_ptr<std::atomic<int>> nameMarker;
        try {
            nameMarker = std::make_shared<std::atomic<int>>(-1);
        } catch (...) {
            return false;
        }
        const auto opened = boundedJackCall(
            [jack = jack, maker = library.maker(), name, used = made.get(), deadline = openDeadline, nameMarker] {
                const OwnJackCalls own;
                const LostClients::Opening opening;
                const DeviceNameOpening nameOpening(maker == JackLibrary::Maker::jack2, deadline, *nameMarker);
                ThreadsBeforeOpen* const before =
                    maker == JackLibrary::Maker::jack2 ? takeThreadsBeforeOpen() : nullptr;
                jack_status_t status{};
                jack_client_t* session =
                    jack.clientOpen(name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
                if (session != nullptr) {
                    if (before != nullptr)
                        before->addAllButNewest();
                    watchClient(jack, session, *used, before);
                }
                return session;
            },
            [jack = jack, maker = library.maker(), used = made.get()](jack_client_t* late) {
                std::unique_ptr<Delivery> owned(used);
                if (late != nullptr)
                    releaseLateClient(jack, maker, late, std::move(owned), false);
            });
        if (opened.stillRunning) {
            DeviceNameOpening::release(*nameMarker);
            static_cast<void>(made.release());
            return false;
        }
        client = opened.result.value_or(nullptr);
        if (client != nullptr)
            delivery = std::move(made);
        return client != nullptr;
    }

    bool createDevice(const VirtualMidiDeviceDescription& description) override {
        const auto registered = boundedJackCall(
            [jack = jack, opened = client, portName = description.description] {
                const OwnJackCalls own;
                return jack.portRegister(opened, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            },
            [jack = jack, maker = library.maker(), opened = client,
             used = delivery.get()](jack_port_t* registeredPort) {
                releaseLateClient(jack, maker, opened, std::unique_ptr<Delivery>(used), registeredPort == nullptr);
            });
        if (registered.stillRunning) { // the late step ends the client and frees what its callbacks use
            client = nullptr;
            static_cast<void>(delivery.release());
        }
        port = registered.result.value_or(nullptr);
        return port != nullptr;
    }

    bool connect() override { return delivery != nullptr; }

    bool attach() override {
        const OwnJackCalls own;
        delivery->port = port;
        delivery->attached.store(true, std::memory_order_release);
        return delivery->threadInitSet && jack.setProcessCallback(client, deliverWords, delivery.get()) == 0;
    }

    bool open() override {
        const auto activated = boundedJackCall(
            [jack = jack, opened = client] {
                const OwnJackCalls own;
                return jack.activate(opened);
            },
            [jack = jack, maker = library.maker(), opened = client, used = delivery.get()](int result) {
                releaseLateClient(jack, maker, opened, std::unique_ptr<Delivery>(used), result != 0);
            });
        if (activated.stillRunning) { // the late step ends the client and frees what its callbacks use
            client = nullptr;
            static_cast<void>(delivery.release());
        }
        active = activated.result == 0;
        if (active && delivery != nullptr)
            delivery->processThread.store(jack.clientThreadId(client), std::memory_order_release);
        return active;
    }

    bool sendWord(std::uint32_t word) noexcept override {
        if (delivery == nullptr || delivery->serverGone.load(std::memory_order_acquire))
            return false;
        return delivery->ring.push(word);
    }

    bool usable() const noexcept override {
        return delivery == nullptr || !delivery->serverGone.load(std::memory_order_acquire);
    }

    std::optional<std::uint64_t> cyclesRun() const noexcept override {
        if (!active || delivery == nullptr)
            return std::nullopt;
        return delivery->cycles.load(std::memory_order_relaxed);
    }

    void close() noexcept override {
        drain();
        if (client != nullptr && delivery != nullptr && delivery->serverGone.load(std::memory_order_acquire) &&
            library.maker() == JackLibrary::Maker::jack2)
            LostClients::keep(std::move(delivery));
        else if (client != nullptr)
            closeClient(client, std::move(delivery));
        client = nullptr;
        port = nullptr;
        delivery.reset();
        if (markerSocket >= 0)
            ::close(markerSocket);
        markerSocket = -1;
        active = false;
    }

private:
    bool givenUp() const noexcept { return openGiveUp != nullptr && openGiveUp->load(std::memory_order_acquire); }

    /** A libjack call of the bring-up, bounded by its deadline; the task holds the quiet
        handlers until it and its late step are done. */
    template <class Call, class Late>
    BoundedCallResult<std::invoke_result_t<Call&>> boundedJackCall(Call call, Late late) noexcept {
        return callBounded(
            std::move(call),
            [undo = std::move(late), hold = QuietHold(quiet, library)](auto& result) mutable { undo(result); },
            openDeadline, openGiveUp);
    }

    // The close and the free of what the callbacks use go to a task that may outlive this
    // object; it holds the quiet handlers until it is done.
    void closeClient(jack_client_t* closing, std::unique_ptr<Delivery> used) noexcept {
        QuietHold hold(quiet, library);
        std::unique_ptr<BoundedTask> task;
        try {
            task = std::make_unique<ClientClose>(jack.clientClose, closing, std::move(used), std::move(hold));
        } catch (...) { // no memory for a task: closed below, still quiet
        }
        if (task != nullptr) {
            runBounded(std::move(task), kCloseTimeout);
            return;
        }
        const OwnJackCalls own; // no memory for a task: close here, without a bound
        const SigpipeBlock pipe;
        jack.clientClose(closing);
        if (used != nullptr)
            used->cycles.load(std::memory_order_acquire);
    }

    // Words are delivered by the process callback, so a closing device waits while the server
    // runs until its last words have gone out and the cycle that carried them has ended.
    void drain() noexcept {
        if (!active || delivery == nullptr)
            return;
        const auto deadline = std::chrono::steady_clock::now() + kDrainTimeout;
        auto waitFor = [&](auto done) {
            while (!done() && !delivery->serverGone.load(std::memory_order_acquire) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        waitFor([&] { return delivery->ring.drained(); });
        const std::uint64_t carried = delivery->cycles.load(std::memory_order_acquire) + 1;
        waitFor([&] { return delivery->cycles.load(std::memory_order_acquire) > carried; });
    }

    JackLibrary library;
    JackDeviceFunctions jack;
    int markerSocket = -1;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    bool active = false;
    bool quiet = false; // the quiet message handlers are held
    std::unique_ptr<Delivery> delivery;

    // What a bring-up may take, and what ends its waits early.
    std::chrono::milliseconds openBudget = kOpenTimeout;
    const std::atomic<bool>* openGiveUp = nullptr;
    bool retrying = false;
    // The bring-up under way: when it gives up, and whether its probe came back in time.
    std::chrono::steady_clock::time_point openDeadline{};
    bool serverAnswers = false;
};

} // namespace

std::unique_ptr<MidiTransport> createMidiTransport() { return std::make_unique<JackMidiTransport>(); }

std::uint64_t midiServiceLooks() noexcept { return serviceLooks.load(std::memory_order_relaxed); }

} // namespace qvl::platform
