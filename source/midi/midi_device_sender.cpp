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

std::uint8_t noteOnVelocity(float velocity) noexcept {
    const long scaled = std::lround(std::clamp(velocity, 0.0f, 1.0f) * 127.0f);
    return static_cast<std::uint8_t>(std::clamp(scaled, 1L, 127L));
}

} // namespace

MidiDeviceSender::MidiDeviceSender(std::unique_ptr<Backend> deviceBackend)
    : backend(std::move(deviceBackend)) {}

MidiDeviceSender::~MidiDeviceSender() {
    setEnabled(false);
}

void MidiDeviceSender::setEnabled(bool on) {
    if (on && status() == MidiDeviceStatus::running)
        return;
    state.store(MidiDeviceStatus::off, std::memory_order_release);
    advanceGeneration();
    if (backend == nullptr)
        return;
    backend->releaseAll();
    if (!on)
        return;
    const MidiDeviceStatus opened = backend->open();
    if (opened != MidiDeviceStatus::running)
        backend->releaseAll();
    state.store(opened, std::memory_order_release);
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
