// The virtual MIDI device on JACK: a client with one MIDI output port, fed from a lock-free
// word ring in the client's process callback. A marker socket in the abstract Unix-domain
// namespace tells other processes that the device is taken; the kernel frees it with the
// process, so a crash never leaves the device blocked.

#include "platform/linux/jack_library.h"
#include "platform/linux/word_ring.h"
#include "platform/midi_transport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>

namespace qvl::platform {
namespace {

constexpr const char* kProbeClientName = "QUORVEL probe";
// How long close() lets the last words (the note-offs of a closing device) go out.
constexpr auto kDrainTimeout = std::chrono::milliseconds(200);

/** What the process and shutdown callbacks share with the sending side. Everything the
    callbacks read is written before the release store of attached; each process cycle ends
    with a release step of cycles, so the owner can free it after closing the client. */
struct Delivery {
    const JackDeviceFunctions* jack = nullptr;
    jack_port_t* port = nullptr;
    WordRing ring;
    std::atomic<bool> attached{false};
    std::atomic<bool> serverGone{false};
    std::atomic<std::uint64_t> cycles{0};
};

// [JACK process thread] no allocation, no locks.
int deliverWords(jack_nframes_t frameCount, void* argument) noexcept {
    auto& delivery = *static_cast<Delivery*>(argument);
    if (!delivery.attached.load(std::memory_order_acquire))
        return 0;
    void* buffer = delivery.jack->portGetBuffer(delivery.port, frameCount);
    delivery.jack->midiClearBuffer(buffer);
    std::uint32_t word = 0;
    while (delivery.ring.front(word)) {
        const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(word >> 16 & 0xFF),
                                           static_cast<jack_midi_data_t>(word >> 8 & 0xFF),
                                           static_cast<jack_midi_data_t>(word & 0xFF)};
        if (delivery.jack->midiEventWrite(buffer, 0, bytes, sizeof bytes) != 0)
            break; // the port buffer is full: the rest waits for the next cycle // the port buffer is full: the rest waits for the next cycle
        delivery.ring.pop();
    }
    delivery.cycles.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

void noteServerGone(void* argument) noexcept {
    static_cast<Delivery*>(argument)->serverGone.store(true, std::memory_order_release);
}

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
    ~JackMidiTransport() override { close(); }

    bool loadLibrary() override { return library.load() && jack.resolve(library); }

    bool enterApartment() override { return true; } // JACK needs nothing per thread

    bool serviceAvailable() override {
        jack_status_t status{};
        jack_client_t* probe = jack.clientOpen(kProbeClientName, JackNoStartServer, &status);
        if (probe == nullptr)
            return false;
        jack.clientClose(probe);
        return true;
    }

    MarkerClaim claimMarker(const char* name) override { return claimAbstractSocket(name, markerSocket); }

    bool openSession(const char* name) override {
        jack_status_t status{};
        client = jack.clientOpen(name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
        return client != nullptr;
    }

    bool createDevice(const VirtualMidiDeviceDescription& description) override {
        port = jack.portRegister(client, description.description, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        return port != nullptr;
    }

    bool connect() override {
        delivery.reset(new (std::nothrow) Delivery);
        return delivery != nullptr;
    }

    bool attach() override {
        delivery->jack = &jack;
        delivery->port = port;
        delivery->attached.store(true, std::memory_order_release);
        if (jack.setProcessCallback(client, deliverWords, delivery.get()) != 0)
            return false;
        jack.onShutdown(client, noteServerGone, delivery.get());
        return true;
    }

    bool open() override {
        active = jack.activate(client) == 0;
        return active;
    }

    bool sendWord(std::uint32_t word) noexcept override {
        if (delivery == nullptr || delivery->serverGone.load(std::memory_order_acquire))
            return false;
        return delivery->ring.push(word);
    }

    void close() noexcept override {
        drain();
        if (client != nullptr)
            jack.clientClose(client); // no callback runs once this returns
        client = nullptr;
        port = nullptr;
        if (delivery != nullptr)
            delivery->cycles.load(std::memory_order_acquire); // the last cycle's accesses come before the free
        delivery.reset();
        if (markerSocket >= 0)
            ::close(markerSocket);
        markerSocket = -1;
        active = false;
    }

private:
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
    std::unique_ptr<Delivery> delivery;
};

} // namespace

std::unique_ptr<MidiTransport> createMidiTransport() { return std::make_unique<JackMidiTransport>(); }

} // namespace qvl::platform
