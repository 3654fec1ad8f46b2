#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "midi/device_keeper.h"
#include "midi/midi_device_status.h"
#include "platform/midi_transport.h"

namespace qvl::midi {

inline constexpr int kMidiChannels = 16;
inline constexpr int kMidiNotes = 128;

/** The process's one virtual MIDI device, shared by every plug-in instance.

    Each instance's backend counts its notes here, so the device hears a note-on only from
    the first instance that holds the note and its note-off only when the last one lets go.
    generation grows at every close(), which tells the instances that their notes are gone.

    While any instance follows the device, a device that is down is brought up again by the
    keeper's thread (DeviceKeeper): one bring-up at a time, the host's or the keeper's
    (bringUpTurns), and a host's switch-on waits for one under way only as long as its own
    would take. The keeper's looks also watch the server's cycles while the device is up: a
    server that has run none for a second hangs, and the device counts as down (frozen) with
    its client kept, since a call into a hung server may never return; once the cycles move
    again it is open again, with a new generation, as after a come-back.

    Lock order: a bring-up's turn before mutex, sharedSourceMutex() before mutex; nothing
    takes either while holding mutex. A bring-up holds mutex only to look at the
    device, to close it and to mark it open: its calls to the server run without it, while
    isOpen is false and the counts are clear, so sending never reaches the transport then. */
class SharedSource final : private DeviceKeeper::Device {
public:
    explicit SharedSource(std::unique_ptr<platform::MidiTransport> transport);
    /** Stops the retries, then closes the device: note-offs for every counted note, then the
        transport. */
    ~SharedSource();
    SharedSource(const SharedSource&) = delete;
    SharedSource& operator=(const SharedSource&) = delete;

    /** Brings the device up, or says why it cannot: running, inUse, unsupported or failed.
        Already open: running at once. Behind a bring-up under way, what that one found, once
        it is done or once a switch-on has waited as long as it may. [host thread] */
    MidiDeviceStatus open();

    /** One instance more or less wants the device brought up again whenever it is down. */
    void follow(bool on) noexcept { keeper.follow(on); }

    /** What the latest bring-up found while the device is not open: failed (also once the
        device was lost), unsupported or inUse. [any thread] */
    MidiDeviceStatus downStatus() const noexcept { return lastFound.load(std::memory_order_acquire); }

    /** Sends one MIDI 1.0 channel-voice message as a single Universal MIDI Packet word;
        a failure marks the device as no longer open. Only with mutex held. */
    bool sendWord(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;

    /** isOpen, after a look at the transport: a device lost underneath is closed at once and
        its notes are forgotten (nothing can end them). Only with mutex held. */
    bool stillOpen() noexcept;

    /** Note-offs for every counted note, then the transport closes; every count is cleared
        and generation advances. Harmless when closed. With mutex held, or alone. */
    void close() noexcept;

    /** False once the device is known not to be open: a look that needs no lock, for the
        workers that wait for it to come back while a bring-up holds mutex. [any thread] */
    bool mayBeOpen() const noexcept { return openSeen.load(std::memory_order_acquire); }

    std::mutex mutex;                                          // guards everything below
    std::int32_t noteRefCount[kMidiChannels][kMidiNotes] = {}; // instances holding each note
    std::uint64_t generation = 0;
    bool isOpen = false;

private:
    bool wantsRetry() override;
    bool retry(const std::atomic<bool>& giveUp) override;

    /** One bring-up, in its turn: the device closed first, then every step;
        what it found goes to lastFound. */
    MidiDeviceStatus bringUp(std::chrono::steady_clock::time_point requestedAt, std::chrono::milliseconds budget,
                             const std::atomic<bool>* giveUp, bool retry);
    MidiDeviceStatus found(MidiDeviceStatus status) noexcept;
    /** One look at the server's cycles while the device is open or frozen: frozen after a
        second without one, open again once one has run. Only with mutex held. */
    void watchCycles() noexcept;
    /** Note-offs for every counted note into the transport, which delivers them once the
        server runs again, then down like forgetNotes(), with the client kept. Only with
        mutex held. */
    void freeze() noexcept;
    void closeLocked() noexcept;
    /** The transport closed, then forgetNotes(). Only with mutex held: a bring-up holds it
        too, and the destructor runs only after the last instance. */
    void closeLostDevice() noexcept;
    /** Not open any more, every count cleared, generation advanced. Only with mutex held. */
    void forgetNotes() noexcept;

    /** One bring-up at a time: a switch-on waits for its turn until a deadline, a retry as
        long as it takes. Held, it guards the two fields below and the transport's steps. */
    class BringUpTurns {
    public:
        bool takeBy(std::chrono::steady_clock::time_point deadline);
        void take();
        /** verdict: the turn ended with a bring-up that ran to its end, whose lastFound holds. */
        void give(bool verdict) noexcept;
        /** How many turns have ended with a verdict so far. */
        std::uint64_t verdicts();

    private:
        std::mutex mutex;
        std::condition_variable turnFree;
        bool taken = false;
        std::uint64_t verdictCount = 0;
    };

    BringUpTurns bringUpTurns;
    bool apartmentEntered = false; // taken at the first bring-up, kept for the object's life
    std::unique_ptr<platform::MidiTransport> transport;
    std::atomic<MidiDeviceStatus> lastFound{MidiDeviceStatus::failed};
    std::atomic<bool> openSeen{false}; // isOpen, as last set
    // The server hangs: not open, the transport as it was. Guarded by mutex, like the three
    // below, which tell when the server's cycle count last moved.
    bool frozen = false;
    bool cyclesKnown = false;
    std::uint64_t cyclesSeen = 0;
    std::chrono::steady_clock::time_point cyclesMovedAt{};

    DeviceKeeper keeper{*this};
};

/** Guards finding and destroying the process's SharedSource. */
std::mutex& sharedSourceMutex();

using MidiTransportFactory = std::unique_ptr<platform::MidiTransport> (*)();

/** The process's SharedSource: the living one, or a new unopened one over a transport from
    makeTransport when none lives. */
std::shared_ptr<SharedSource> acquireSharedSource(MidiTransportFactory makeTransport = platform::createMidiTransport);

/** The word of a MIDI 1.0 channel-voice message on group 0. */
constexpr std::uint32_t midi1ChannelVoiceWord(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept {
    return 0x20000000u | std::uint32_t{status} << 16 | std::uint32_t{data1} << 8 | data2;
}

} // namespace qvl::midi
