#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "midi/midi_device_status.h"
#include "platform/midi_transport.h"

namespace qvl::midi {

inline constexpr int kMidiChannels = 16;
inline constexpr int kMidiNotes = 128;

/** The process's one virtual MIDI device, shared by every plug-in instance.

    Each instance's backend counts its notes here, so the device hears a note-on only from
    the first instance that holds the note and its note-off only when the last one lets go.
    generation grows at every close(), which tells the instances that their notes are gone.

    Lock order: sharedSourceMutex() before mutex; nothing takes sharedSourceMutex() while
    holding mutex. open() takes both, the destructor the first, sending the second. */
class SharedSource {
public:
    explicit SharedSource(std::unique_ptr<platform::MidiTransport> transport);
    /** Closes the device: note-offs for every counted note, then the transport. */
    ~SharedSource();
    SharedSource(const SharedSource&) = delete;
    SharedSource& operator=(const SharedSource&) = delete;

    /** Brings the device up, or says why it cannot: running, inUse, unsupported or failed.
        Already open: running at once. [host thread] */
    MidiDeviceStatus open();

    /** Sends one MIDI 1.0 channel-voice message as a single Universal MIDI Packet word;
        a failure marks the device as no longer open. Only with mutex held. */
    bool sendWord(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;

    /** isOpen, after a look at the transport: a device lost underneath is closed at once and
        its notes are forgotten (nothing can end them). Only with mutex held. */
    bool stillOpen() noexcept;

    /** Note-offs for every counted note, then the transport closes; every count is cleared
        and generation advances. Harmless when closed. With sharedSourceMutex() held. */
    void close() noexcept;

    std::mutex mutex;                                          // guards everything below
    std::int32_t noteRefCount[kMidiChannels][kMidiNotes] = {}; // instances holding each note
    std::uint64_t generation = 0;
    bool isOpen = false;

private:
    /** The transport closed, then forgetNotes(). Only with mutex held: open() holds it too,
        and the destructor runs only after the last instance. */
    void closeLostDevice() noexcept;
    /** Not open any more, every count cleared, generation advanced. Only with mutex held. */
    void forgetNotes() noexcept;

    bool apartmentEntered = false; // taken at the first bring-up, kept for the object's life
    std::unique_ptr<platform::MidiTransport> transport;
};

/** Guards finding, opening and destroying the process's SharedSource. */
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
