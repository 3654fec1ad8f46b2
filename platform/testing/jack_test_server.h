#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"

namespace qvl::platform::testing {

/** A private JACK server for a test: jackd with its dummy driver (no sound card, no real-time
    scheduling, no device reservation) under a name of its own, so nothing else on the machine
    is touched. Stopped by its process id. */
class JackTestServer {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kPeriodFrames = 256;

    /** The jackd program, or empty when JACK's server is not installed. */
    static std::string program();

    ~JackTestServer();

    /** Starts the server and waits until it answers clients; then makes it this process's
        default server (JACK_DEFAULT_SERVER), so clients opened here find it. False with the
        reason in error. Call before the test starts threads of its own. After kill() the
        new server takes the killed one's name (see kill()). */
    bool start(std::string& error);
    /** Stops the server (SIGTERM, SIGKILL if it lingers). */
    void stop();
    /** Ends the server at once (SIGKILL), as a crash does. A killed server stays in JACK's
        machine-wide registry, which holds eight servers, until a server of the same name
        starts: the next start() does, or the destructor starts and stops one. */
    void kill();
    /** Stops the server's process where it is (SIGSTOP): it answers nothing until resumed. */
    void freeze();
    /** Lets a frozen server go on (SIGCONT). */
    void resume();

    const std::string& name() const noexcept { return serverName; }
    /** One period of the server, in seconds. */
    static constexpr double periodSeconds() { return static_cast<double>(kPeriodFrames) / kSampleRate; }

private:
    void removeSemaphores() const;

    std::string serverName;
    bool killed = false; // serverName's registry entry waits to be reclaimed
    ChildProcess jackd;
};

/** A MIDI message as a test client received it, with its arrival on the steady clock. */
struct ReceivedMidi {
    std::uint8_t status = 0, data1 = 0, data2 = 0;
    std::int64_t arrivalNs = 0;
};

/** A JACK client of the test with one MIDI input port, which records what arrives.
    The process callback neither locks nor allocates: it fills a fixed ring that received()
    empties. */
class JackMidiReceiver {
public:
    JackMidiReceiver();
    ~JackMidiReceiver();
    JackMidiReceiver(const JackMidiReceiver&) = delete;
    JackMidiReceiver& operator=(const JackMidiReceiver&) = delete;

    /** Opens the client on this process's default server; false with the reason in error. */
    bool open(std::string& error);
    /** Whether the server knows a port of that full name ("client:port"). */
    bool hasPort(const std::string& fullName);
    /** Connects the named output port to this client's input. */
    bool connectFrom(const std::string& sourcePort);
    /** Everything received since open(), in order of arrival. */
    std::vector<ReceivedMidi> received();
    /** Closes the client; received() keeps what came before. */
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace qvl::platform::testing
