#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"

namespace qvl::platform::testing {

/** A private server of JACK clients for a test, started and stopped by process id: jackd
    (JackTestServer) or PipeWire (PipeWireTestServer). */
class TestAudioServer {
public:
    virtual ~TestAudioServer() = default;
    /** Starts the server and waits until it answers clients; then makes it the one clients
        opened in this process find. False with the reason in error. Call before the test
        starts threads of its own. After kill() the new server takes the killed one's place. */
    virtual bool start(std::string& error) = 0;
    /** Stops the server (SIGTERM, SIGKILL if it lingers). */
    virtual void stop() = 0;
    /** Ends the server at once (SIGKILL), as a crash does. */
    virtual void kill() = 0;
    /** Stops the server's process where it is (SIGSTOP): it answers nothing until resumed. */
    virtual void freeze() = 0;
    /** Lets a frozen server go on (SIGCONT). */
    virtual void resume() = 0;
    /** Makes clients opened in this process from now on find no server of this kind. */
    virtual void directClientsToNoServer() = 0;
};

/** A private JACK server for a test: jackd with its dummy driver (no sound card, no device
    reservation) under a name of its own, so nothing else on the machine is touched. It runs
    without real-time scheduling unless asked for it. */
class JackTestServer final : public TestAudioServer {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kPeriodFrames = 256;

    /** The jackd program, or empty when JACK's server is not installed. */
    static std::string program();
    /** Whether this process may give a thread real-time priority (SCHED_FIFO), as a
        real-time server's clients need; when not, the reason is in why. */
    static bool realTimeAllowed(std::string& why);

    explicit JackTestServer(bool realTime = false) : realTimeScheduling(realTime) {}
    ~JackTestServer() override;

    /** Also makes it this process's default server (JACK_DEFAULT_SERVER). */
    bool start(std::string& error) override;
    void stop() override;
    /** A killed server stays in JACK's machine-wide registry, which holds eight servers,
        until a server of the same name starts: the next start() does, or the destructor
        starts and stops one. */
    void kill() override;
    /** Stops it where it is, as kill() does first, but never inside an update of the metadata
        that it shares with the user's other JACK servers and clients. */
    void freeze() override;
    void resume() override;
    void directClientsToNoServer() override;

    const std::string& name() const noexcept { return serverName; }
    /** One period of the server, in seconds. */
    static constexpr double periodSeconds() { return static_cast<double>(kPeriodFrames) / kSampleRate; }

private:
    void removeSemaphores() const;
    /** Stops the server where it is, outside the code of JACK's metadata database. */
    void freezeOutsideMetadata();
    /** SIGTERM, then whether the server ended within a few seconds (it is reaped then). */
    bool endsOnRequest();

    bool realTimeScheduling;
    std::string serverName;
    bool killed = false; // serverName's registry entry waits to be reclaimed
    ChildProcess jackd;
};

/** A host's own JACK client that makes libjack write one error message from its process
    callback in every cycle (it asks for the buffer of a port that does not exist), with an
    error handler of the host's that counts what reaches it. The handler is installed by
    open() and the one before it is put back by close(). */
class JackLoggingClient {
public:
    struct Counts {
        std::uint64_t logged = 0; // cycles whose message libjack was given
        std::uint64_t heard = 0;  // of those, the messages the host's handler received
    };

    JackLoggingClient();
    ~JackLoggingClient();
    JackLoggingClient(const JackLoggingClient&) = delete;
    JackLoggingClient& operator=(const JackLoggingClient&) = delete;

    /** Opens and activates the client on this process's default server; false with the
        reason in error. */
    bool open(std::string& error);
    /** Whether its process callback ran with real-time scheduling. */
    bool processRunsRealTime() const;
    /** What was logged and heard so far; a message is heard a little after it is logged. */
    Counts counts() const;
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** A client of the session that takes its time over every notification of the server (a
    client that registers, a port that is registered or connected, the graph's new order), as
    a busy patchbay on a loaded machine does. */
class JackSlowClient {
public:
    JackSlowClient();
    ~JackSlowClient();
    JackSlowClient(const JackSlowClient&) = delete;
    JackSlowClient& operator=(const JackSlowClient&) = delete;

    /** Opens and activates the client on this process's default server; each notification
        then sleeps for delay. False with the reason in error. */
    bool open(std::chrono::milliseconds delay, std::string& error);
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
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
