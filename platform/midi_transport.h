#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace qvl::platform {

/** How the virtual MIDI device describes itself. The transport uses the items it has a place
    for; the others are kept so that every transport gets the same record. */
struct VirtualMidiDeviceDescription {
    const char* sessionName; // the client other applications see
    const char* endpointName;
    const char* productInstanceId;
    const char* deviceName;
    const char* description; // names the one output port
    const char* manufacturer;
    bool supportsMidi1Protocol;
    bool supportsMidi2Protocol;
    bool receivesJitterReductionTimestamps;
    bool sendsJitterReductionTimestamps;
    bool staticFunctionBlocks;
    std::uint8_t umpVersionMajor;
    std::uint8_t umpVersionMinor;
    // The single function block: an output block on one group.
    std::uint8_t functionBlockNumber;
    const char* functionBlockName;
    bool functionBlockActive;
    std::uint8_t functionBlockDirection; // 2: the block sends MIDI messages
    std::uint8_t functionBlockMidi1Representation;
    std::uint8_t functionBlockFirstGroup;
    std::uint8_t functionBlockGroupCount;
};

/** Result of claiming the system-wide marker that one process holds while its device is up. */
enum class MarkerClaim { claimed, alreadyTaken, accessDenied, failed };

/** The operating system's side of the virtual MIDI device, one step per operation, in the
    order a device is brought up. Every operation answers whether it worked and never throws.

    Bring-up and close() run on a host thread under the caller's lock; sendWord() runs on any
    one thread at a time (the caller serialises it), never concurrently with bring-up or close(). */
class MidiTransport {
public:
    virtual ~MidiTransport() = default;

    /** How the bring-ups from now on go: how long they may take in all, from the service check
        to open(); a flag (or null) that, once true, ends the waits of one under way as if its
        time were up; and whether they are retries on a thread of the caller's rather than a
        host's switch-on. A switch-on keeps the transport's own bound of about a second; a retry
        may allow a slow server more, and looks for the service as cheaply as the platform
        allows. */
    virtual void limitBringUp(std::chrono::milliseconds budget, const std::atomic<bool>* giveUp,
                              bool retry) noexcept = 0;

    /** The platform's MIDI library is present with everything the transport uses. */
    virtual bool loadLibrary() = 0;
    /** Whatever the thread needs before it may create platform objects; held until destruction. */
    virtual bool enterApartment() = 0;
    /** A MIDI service is running and offers virtual devices; nothing is started to get one.
        requestedAt: when the switch-on that asks was requested, before it waited for the
        caller's locks. */
    virtual bool serviceAvailable(std::chrono::steady_clock::time_point requestedAt) = 0;
    /** Claims the marker that tells other processes the device is taken. */
    virtual MarkerClaim claimMarker(const char* name) = 0;
    /** Opens the session other applications see under the given name. */
    virtual bool openSession(const char* name) = 0;
    /** Creates the device with its output endpoint as the description says. */
    virtual bool createDevice(const VirtualMidiDeviceDescription& description) = 0;
    /** Prepares the path from sendWord() to the device. */
    virtual bool connect() = 0;
    /** Attaches the device to the session's processing. */
    virtual bool attach() = 0;
    /** Starts delivering; the device is visible and usable afterwards. */
    virtual bool open() = 0;

    /** Queues one MIDI 1.0 channel-voice Universal MIDI Packet word for delivery; false when
        the device can take no more or is gone. No allocation, no blocking. */
    virtual bool sendWord(std::uint32_t word) noexcept = 0;

    /** False once the device was lost underneath (its server went away); true while closed.
        Any thread; no blocking. */
    virtual bool usable() const noexcept = 0;

    /** While open: how many processing cycles of its server have carried the device so far,
        which stops moving while the server hangs; nothing from a transport that does not
        count them. Any thread; no blocking, no call into the platform's library. */
    virtual std::optional<std::uint64_t> cyclesRun() const noexcept { return std::nullopt; }

    /** Ends the session, destroys the device and gives up the marker; harmless when closed.
        The library and the apartment stay for the next bring-up. Returns within about a
        second whatever the platform does; what it could not finish by then completes on its
        own later. */
    virtual void close() noexcept = 0;
};

/** The transport of this system: a JACK client with one MIDI output port. */
std::unique_ptr<MidiTransport> createMidiTransport();

/** How often this process's transports have looked for the MIDI service so far: once per
    bring-up, a switch-on's or a retry's. */
std::uint64_t midiServiceLooks() noexcept;

} // namespace qvl::platform
