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
// libjack cancels its client threads asynchronously (pthread_cancel) when a client closes.
// So no function those threads run here is noexcept, which would turn the cancellation into
// std::terminate. A client whose server has gone is freed the way the loaded library expects:
// jackd2's libjack frees it itself (LostClients), PipeWire's only when it is closed.

#include "platform/linux/bounded_call.h"
#include "platform/linux/jack_library.h"
#include "platform/linux/jack_quiet_messages.h"
#include "platform/linux/module_hold.h"
#include "platform/linux/word_ring.h"
#include "platform/midi_transport.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace qvl::platform {
namespace {

constexpr const char* kProbeClientName = "QUORVEL probe";
// How long close() lets the last words (the note-offs of a closing device) go out, and then
// how long it waits for the server to let the client go: together about a second.
constexpr auto kDrainTimeout = std::chrono::milliseconds(200);
constexpr auto kCloseTimeout = std::chrono::milliseconds(800);
// How long an open waits for the notification threads of clients whose server has gone.
constexpr auto kNotificationsEndTimeout = std::chrono::milliseconds(500);
// How long a bring-up may take, from the probe to the activated client.
constexpr auto kOpenTimeout = std::chrono::milliseconds(1000);

/** What the process and shutdown callbacks share with the sending side. Everything the
    callbacks read is written before the release store of attached; each process cycle ends
    with a release step of cycles, so the owner can free it after closing the client. It
    keeps its own copy of the functions: a close still pending may outlive the transport. */
struct Delivery {
    JackDeviceFunctions jack;
    jack_port_t* port = nullptr;
    WordRing ring;
    std::atomic<bool> attached{false};
    std::atomic<bool> serverGone{false};
    std::atomic<pthread_t> processThread{};   // the process callback's thread, once activated
    std::atomic<pid_t> notificationThread{0}; // the thread id of libjack's notification thread, once it reported
    std::atomic<std::uint64_t> cycles{0};
    OwnJackThreadMark threadMark;
    Delivery* nextLost = nullptr; // in LostClients
    void* module = nullptr;       // LostClients' hold on this module, or null
};

// [JACK process thread] no allocation, no locks.
int deliverWords(jack_nframes_t frameCount, void* argument) {
    auto& delivery = *static_cast<Delivery*>(argument);
    if (!delivery.attached.load(std::memory_order_acquire))
        return 0;
    void* buffer = delivery.jack.portGetBuffer(delivery.port, frameCount);
    delivery.jack.midiClearBuffer(buffer);
    std::uint32_t word = 0;
    while (delivery.ring.front(word)) {
        const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(word >> 16 & 0xFF),
                                           static_cast<jack_midi_data_t>(word >> 8 & 0xFF),
                                           static_cast<jack_midi_data_t>(word & 0xFF)};
        if (delivery.jack.midiEventWrite(buffer, 0, bytes, sizeof bytes) != 0)
            break; // the port buffer is full: the rest waits for the next cycle
        delivery.ring.pop();
    }
    delivery.cycles.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

// libjack reports a lost server up to twice, first through the info callback, then through
// the plain one: from the notification thread (on a server's last notification, and when the
// server's socket closes) and from the process thread.
void noteServerGone(Delivery& delivery) {
    const pthread_t process = delivery.processThread.load(std::memory_order_acquire);
    if (process == pthread_t{} || pthread_equal(process, pthread_self()) == 0)
        delivery.notificationThread.store(gettid(), std::memory_order_release);
    delivery.serverGone.store(true, std::memory_order_release);
}

// The thread that reported as the notification thread has ended; the kernel forgets a
// thread's id as soon as it exits, whether or not it was joined.
bool notificationThreadEnded(const Delivery& delivery) noexcept {
    const pid_t thread = delivery.notificationThread.load(std::memory_order_acquire);
    return thread != 0 && syscall(SYS_tgkill, getpid(), thread, 0) != 0 && errno == ESRCH;
}

void noteServerGoneFirst(jack_status_t, const char*, void* argument) {
    noteServerGone(*static_cast<Delivery*>(argument));
}

void noteServerGoneAgain(void* argument) { noteServerGone(*static_cast<Delivery*>(argument)); }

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

    // libjack runs one open or close at a time in the process, so an open behind a close of
    // ours that still waits for a frozen server would wait as long: first our earlier calls
    // are let end. A server that does not answer in time, or our earlier calls that do not
    // end, count as a server that is there but stuck: the session then fails, so the answer
    // is failed and not unsupported.
    //
    // A bring-up comes right after a close, which clears what a failure left. When that close
    // gave up on the server, the server has just not answered for most of a second, and it is
    // not waited for a second time.
    bool serviceAvailable() override {
        openDeadline = std::chrono::steady_clock::now() + kOpenTimeout;
        serverAnswers = false;
        if (std::exchange(closeGaveUp, false) || !waitForBoundedTasks(openDeadline))
            return true;
        const auto found = boundedJackCall(
            [jack = jack] {
                const OwnJackCalls own;
                const LostClients::Opening opening;
                jack_status_t status{};
                jack_client_t* probe = jack.clientOpen(kProbeClientName, JackNoStartServer, &status);
                if (probe == nullptr)
                    return false;
                jack.clientClose(probe);
                return true;
            },
            [](bool) {});
        serverAnswers = found.result.has_value();
        return found.result.value_or(true);
    }

    MarkerClaim claimMarker(const char* name) override { return claimAbstractSocket(name, markerSocket); }

    // The names are the caller's constants, which live as long as the module the task holds.
    bool openSession(const char* name) override {
        if (!serverAnswers)
            return false;
        const auto opened = boundedJackCall(
            [jack = jack, name] {
                const OwnJackCalls own;
                const LostClients::Opening opening;
                jack_status_t status{};
                return jack.clientOpen(name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                                       &status);
            },
            [jack = jack](jack_client_t* late) {
                if (late != nullptr)
                    ClientClose(jack.clientClose, late, nullptr).run();
            });
        client = opened.result.value_or(nullptr);
        return client != nullptr;
    }

    bool createDevice(const VirtualMidiDeviceDescription& description) override {
        const auto registered = boundedJackCall(
            [jack = jack, opened = client, portName = description.description] {
                const OwnJackCalls own;
                return jack.portRegister(opened, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            },
            [jack = jack, opened = client](jack_port_t*) { ClientClose(jack.clientClose, opened, nullptr).run(); });
        if (registered.stillRunning)
            client = nullptr; // the late step closes it
        port = registered.result.value_or(nullptr);
        return port != nullptr;
    }

    bool connect() override {
        delivery.reset(new (std::nothrow) Delivery);
        return delivery != nullptr;
    }

    bool attach() override {
        const OwnJackCalls own;
        delivery->jack = jack;
        delivery->port = port;
        delivery->attached.store(true, std::memory_order_release);
        if (jack.setProcessCallback(client, deliverWords, delivery.get()) != 0 ||
            setOwnJackThreadInit(jack.setThreadInitCallback, client, delivery->threadMark) != 0)
            return false;
        jack.onInfoShutdown(client, noteServerGoneFirst, delivery.get());
        jack.onShutdown(client, noteServerGoneAgain, delivery.get());
        return true;
    }

    bool open() override {
        const auto activated = boundedJackCall(
            [jack = jack, opened = client] {
                const OwnJackCalls own;
                return jack.activate(opened);
            },
            [jack = jack, opened = client, used = delivery.get()](int) {
                ClientClose(jack.clientClose, opened, std::unique_ptr<Delivery>(used)).run();
            });
        if (activated.stillRunning) { // the late step closes the client, then frees what its callbacks use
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

    void close() noexcept override {
        closeGaveUp = false;
        drain();
        if (client != nullptr && delivery != nullptr && delivery->serverGone.load(std::memory_order_acquire) &&
            library.maker() == JackLibrary::Maker::jack2)
            LostClients::keep(std::move(delivery));
        else if (client != nullptr)
            closeClient();
        client = nullptr;
        port = nullptr;
        delivery.reset();
        if (markerSocket >= 0)
            ::close(markerSocket);
        markerSocket = -1;
        active = false;
    }

private:
    /** A libjack call of the bring-up, bounded by its deadline; the task holds the quiet
        handlers until it and its late step are done. */
    template <class Call, class Late>
    BoundedCallResult<std::invoke_result_t<Call&>> boundedJackCall(Call call, Late late) noexcept {
        return callBounded(
            std::move(call),
            [undo = std::move(late), hold = QuietHold(quiet, library)](auto& result) mutable { undo(result); },
            openDeadline);
    }

    // The close and the free of what the callbacks use go to a task that may outlive this
    // object; it holds the quiet handlers until it is done.
    void closeClient() noexcept {
        QuietHold hold(quiet, library);
        std::unique_ptr<BoundedTask> task;
        try {
            task = std::make_unique<ClientClose>(jack.clientClose, client, std::move(delivery), std::move(hold));
        } catch (...) { // no memory for a task: closed below, still quiet
        }
        if (task != nullptr) {
            closeGaveUp = !runBounded(std::move(task), kCloseTimeout);
            return;
        }
        const OwnJackCalls own; // no memory for a task: close here, without a bound
        jack.clientClose(client);
        if (delivery != nullptr)
            delivery->cycles.load(std::memory_order_acquire);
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

    // The bring-up under way: when it gives up, and whether its probe came back in time.
    std::chrono::steady_clock::time_point openDeadline{};
    bool serverAnswers = false;
    bool closeGaveUp = false; // the last close() left its client to a closing thread
};

} // namespace

std::unique_ptr<MidiTransport> createMidiTransport() { return std::make_unique<JackMidiTransport>(); }

} // namespace qvl::platform
