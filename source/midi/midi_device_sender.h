#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/note_records.h"
#include "midi/backend.h"
#include "midi/midi_device_status.h"

namespace qvl::midi {

/** One timed MIDI message in the sender's ring. */
struct QueuedMidiMessage {
    std::uint64_t generation = 0; // token the message was queued with
    std::int64_t dueTimeNs = 0;   // steady clock
    std::uint8_t status = 0;      // 0x90 | channel or 0x80 | channel
    std::uint8_t data1 = 0;       // pitch
    std::uint8_t data2 = 0;       // velocity 1 to 127, 0 for a note-off
};

inline constexpr std::size_t kMidiQueueSize = 256;

/** A note-on's velocity byte: round(clamp(velocity, 0, 1) x 127), halves away from zero,
    then at least 1. */
std::uint8_t noteOnVelocity(float velocity) noexcept;

/** Plays one processor's notes into the MIDI device.

    The audio thread stamps each note with its due time and puts it into a ring of 256
    messages; a generation counter makes everything queued stale whenever the timeline
    restarts (offline or prefetch blocks, set-up, deactivation, a full ring, switching off).
    While the output runs, a worker thread polls the ring every millisecond and hands each
    message to the backend when it is due; it is the only thread that sends. While the device
    is down, the same worker waits for the backend to bring it up again. */
class MidiDeviceSender {
public:
    explicit MidiDeviceSender(std::unique_ptr<Backend> backend);
    /** Switches the output off (the worker joined, this instance's notes released), then
        destroys the backend. */
    ~MidiDeviceSender();
    MidiDeviceSender(const MidiDeviceSender&) = delete;
    MidiDeviceSender& operator=(const MidiDeviceSender&) = delete;

    /** Switches the device output on or off; on while running changes nothing. Any switch
        first stops the worker and releases this instance's notes; on then opens the backend
        and starts the worker, which from then on follows the device: when the device is
        down (its server lost, slow to answer or not yet started), the backend's retries
        bring it up again and the worker carries on, while the status shows what they find.
        Off also ends the following. [host thread] */
    void setEnabled(bool on);

    /** The device output's state. [any thread] */
    MidiDeviceStatus status() const noexcept { return state.load(std::memory_order_acquire); }

    /** Makes every queued message stale. [any thread] */
    void advanceGeneration() noexcept { generation.fetch_add(1, std::memory_order_acq_rel); }

    /** Starts a block; returns the token for enqueue(), 0 when nothing may be queued in
        this block. Non-realtime blocks also make everything queued stale.
        [audio thread] no allocation, no locks. */
    std::uint64_t beginBlock(bool realtime, double blockSampleRate) noexcept;

    /** Queues one note-on or note-off, or drops it (token 0 or stale, output not running,
        channel above 15, pitch outside 0 to 127, non-finite velocity, full ring).
        [audio thread] no allocation, no locks. */
    void enqueue(const NoteEvent& event, std::uint64_t token) noexcept;

private:
    using NoteTable = bool[16][128];

    /** The worker: while the device is up, delivers due messages and skips stale ones; when
        a send fails or the device is lost, shows failed and waits for it to come back. Ends
        on stop. deviceUp: the switch-on opened the device. */
    void run(bool deviceUp);
    /** Sets the status from the worker, unless a switch has set off meanwhile; false then. */
    bool show(MidiDeviceStatus shown) noexcept;
    /** Note-offs for every note in on, each tried; false when any send failed. */
    bool releaseLocalNotes(NoteTable& on);

    std::unique_ptr<Backend> backend;
    QueuedMidiMessage queue[kMidiQueueSize];
    // writeIndex is stored by the audio thread with release, readIndex by the consumer
    // with release; each side loads the other's with acquire.
    std::atomic<std::uint64_t> writeIndex{0};
    std::atomic<std::uint64_t> readIndex{0};
    std::atomic<std::uint64_t> generation{1}; // only grows, so a real token is never 0
    std::atomic<MidiDeviceStatus> state{MidiDeviceStatus::off};
    std::atomic<bool> stopRequested{false};
    std::int64_t blockStartNs = 0; // audio thread only
    double sampleRate = 48000.0;   // audio thread only
    std::thread worker;
};

} // namespace qvl::midi
