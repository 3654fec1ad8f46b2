#include "midi/midi_device_sender.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qvl::midi {
namespace {

std::int64_t steadyNowNs() noexcept {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

} // namespace

// In double precision: the product of a float and 127 is exact there, so halves round as
// the velocity says and not as a float product rounds them.
std::uint8_t noteOnVelocity(float velocity) noexcept {
    const long scaled = std::lround(std::clamp(static_cast<double>(velocity), 0.0, 1.0) * 127.0);
    return static_cast<std::uint8_t>(std::clamp(scaled, 1L, 127L));
}

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(1);

void waitOnePoll() { std::this_thread::sleep_for(kPollInterval); }

std::uint8_t noteOff(int channel) noexcept { return static_cast<std::uint8_t>(0x80 | channel); }

} // namespace

MidiDeviceSender::MidiDeviceSender(std::unique_ptr<Backend> deviceBackend) : backend(std::move(deviceBackend)) {}

MidiDeviceSender::~MidiDeviceSender() { setEnabled(false); }

void MidiDeviceSender::setEnabled(bool on) {
    if (on && status() == MidiDeviceStatus::running)
        return;
    state.store(MidiDeviceStatus::off, std::memory_order_release);
    advanceGeneration();
    stopRequested.store(true, std::memory_order_release);
    if (worker.joinable())
        worker.join();
    if (backend == nullptr)
        return;
    if (!on)
        backend->follow(false);
    backend->releaseAll();
    if (!on)
        return;

    // Whatever the answer, the worker follows the device from here: it takes part once the
    // device is up and shows what the backend's retries find while it is down.
    const MidiDeviceStatus opened = backend->open();
    if (opened != MidiDeviceStatus::running)
        backend->releaseAll();
    state.store(opened, std::memory_order_release);
    stopRequested.store(false, std::memory_order_release);
    try {
        worker = std::thread(&MidiDeviceSender::run, this, opened == MidiDeviceStatus::running);
    } catch (...) { // no thread resource (system_error), no memory for its state (bad_alloc)
        backend->follow(false);
        backend->releaseAll();
        state.store(MidiDeviceStatus::failed, std::memory_order_release);
        return;
    }
    backend->follow(true);
}

bool MidiDeviceSender::show(MidiDeviceStatus shown) noexcept {
    MidiDeviceStatus current = state.load(std::memory_order_acquire);
    while (current != MidiDeviceStatus::off) { // off: a switch is stopping this worker
        if (current == shown || state.compare_exchange_weak(current, shown, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void MidiDeviceSender::run(bool deviceUp) {
    NoteTable on = {};
    std::uint64_t seen = generation.load(std::memory_order_acquire);
    bool ok = true;
    bool up = deviceUp;
    while (!stopRequested.load(std::memory_order_acquire)) {
        if (!up) {
            if (!backend->isOpen()) {
                show(backend->downStatus());
                waitOnePoll();
                continue;
            }
            // Back: what was queued before is stale, and the new generation makes the
            // processor queue a note-on for every note sounding now.
            advanceGeneration();
            seen = generation.load(std::memory_order_acquire);
            up = show(MidiDeviceStatus::running);
            ok = true;
            continue;
        }
        if (!ok) {
            // Lost: the notes this worker had on are gone from the device with it.
            releaseLocalNotes(on);
            show(MidiDeviceStatus::failed);
            up = false;
            continue;
        }
        // A device lost with nothing to send is noticed here, within a poll or two.
        if (!backend->isOpen()) {
            ok = false;
            continue;
        }
        if (generation.load(std::memory_order_acquire) != seen) {
            ok = releaseLocalNotes(on);
            seen = generation.load(std::memory_order_acquire);
        }
        std::uint64_t read = readIndex.load(std::memory_order_relaxed); // only this thread stores it
        const std::uint64_t written = writeIndex.load(std::memory_order_acquire);
        while (ok) {
            // New messages are seen only in the outer loop, after the pause.
            if (read == written || stopRequested.load(std::memory_order_acquire)) {
                waitOnePoll();
                break;
            }
            if (generation.load(std::memory_order_acquire) != seen) {
                ok = releaseLocalNotes(on);
                seen = generation.load(std::memory_order_acquire);
                if (!ok)
                    break;
            }
            const QueuedMidiMessage message = queue[read % kMidiQueueSize];
            const bool deliverable = message.generation == seen && generation.load(std::memory_order_acquire) == seen;
            if (deliverable && message.dueTimeNs > steadyNowNs()) {
                waitOnePoll(); // not due yet: it stays at the head of the ring
                break;
            }
            readIndex.store(++read, std::memory_order_release); // stale ones are consumed unsent
            if (!deliverable)
                continue;

            const int channel = message.status & 0x0F;
            bool& held = on[channel][message.data1];
            if ((message.status & 0xF0) == 0x90) {
                if (held)
                    ok = backend->send(noteOff(channel), message.data1, 0);
                held = true;
                if (ok)
                    ok = backend->send(message.status, message.data1, message.data2);
            } else if (held) {
                ok = backend->send(message.status, message.data1, 0);
                if (ok)
                    held = false;
            }
        }
    }
    releaseLocalNotes(on); // whatever the results
    if (!ok)
        state.store(MidiDeviceStatus::failed, std::memory_order_release);
}

bool MidiDeviceSender::releaseLocalNotes(NoteTable& on) {
    bool ok = true;
    for (int channel = 0; channel < 16; ++channel) {
        for (int note = 0; note < 128; ++note) {
            if (!on[channel][note])
                continue;
            ok = backend->send(noteOff(channel), static_cast<std::uint8_t>(note), 0) && ok;
            on[channel][note] = false;
        }
    }
    return ok;
}

std::uint64_t MidiDeviceSender::beginBlock(bool realtime, double blockSampleRate) noexcept {
    if (!realtime) {
        advanceGeneration();
        return 0;
    }
    const std::uint64_t token = generation.load(std::memory_order_acquire);
    if (status() != MidiDeviceStatus::running || !std::isfinite(blockSampleRate) || blockSampleRate <= 0.0)
        return 0;
    blockStartNs = steadyNowNs();
    sampleRate = blockSampleRate;
    return token;
}

void MidiDeviceSender::enqueue(const NoteEvent& event, std::uint64_t token) noexcept {
    if (token == 0 || status() != MidiDeviceStatus::running)
        return;
    if (token != generation.load(std::memory_order_acquire))
        return;
    const NoteSlot& note = event.note;
    if (note.channel > 15 || static_cast<std::uint16_t>(note.pitch) > 127 || !std::isfinite(note.velocity))
        return;

    const std::uint64_t written = writeIndex.load(std::memory_order_relaxed); // only this thread stores it
    if (written - readIndex.load(std::memory_order_acquire) >= kMidiQueueSize) {
        advanceGeneration();
        return;
    }
    QueuedMidiMessage& slot = queue[written % kMidiQueueSize];
    slot.generation = token;
    const double delaySeconds = std::max(event.sampleOffset, 0) / sampleRate;
    slot.dueTimeNs = blockStartNs + static_cast<std::int64_t>(delaySeconds * 1e9);
    const bool isOff = event.isOff != 0;
    slot.status = static_cast<std::uint8_t>((isOff ? 0x80 : 0x90) | note.channel);
    slot.data1 = static_cast<std::uint8_t>(note.pitch);
    slot.data2 = isOff ? 0 : noteOnVelocity(note.velocity);
    writeIndex.store(written + 1, std::memory_order_release);
}

} // namespace qvl::midi
