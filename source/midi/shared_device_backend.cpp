#include "midi/shared_device_backend.h"

namespace qvl::midi {

SharedDeviceBackend::SharedDeviceBackend(std::shared_ptr<SharedSource> sharedSource)
    : source(std::move(sharedSource)) {}

SharedDeviceBackend::~SharedDeviceBackend() {
    follow(false);
    releaseAll();
}

void SharedDeviceBackend::follow(bool on) {
    if (on == following)
        return;
    following = on;
    source->follow(on);
}

MidiDeviceStatus SharedDeviceBackend::open() { return source->open(); }

void SharedDeviceBackend::checkGeneration() noexcept {
    if (source->generation == seenGeneration)
        return;
    for (auto& channel : noteOn)
        for (bool& held : channel)
            held = false;
    seenGeneration = source->generation;
}

bool SharedDeviceBackend::send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const std::lock_guard lock(source->mutex);
    checkGeneration();
    if (!source->isOpen)
        return false;
    const int channel = status & 0x0F;
    bool& held = noteOn[channel][data1 & 0x7F];
    std::int32_t& count = source->noteRefCount[channel][data1 & 0x7F];

    if ((status & 0xF0) == 0x90) {
        if (held)
            return true;
        if (count == 0 && !source->sendWord(status, data1, data2))
            return false;
        ++count;
        held = true;
        return true;
    }
    if (!held)
        return true;
    if (count == 1 && !source->sendWord(static_cast<std::uint8_t>(0x80 | channel), data1, 0))
        return false; // still held and counted: a later release tries again
    --count;
    held = false;
    return true;
}

bool SharedDeviceBackend::isOpen() {
    if (!source->mayBeOpen())
        return false; // the notes were forgotten when it closed; the next look under the lock clears ours
    const std::lock_guard lock(source->mutex);
    const bool open = source->stillOpen();
    checkGeneration();
    return open;
}

bool SharedDeviceBackend::holdsAnyNote() const noexcept {
    for (const auto& channel : noteOn)
        for (const bool held : channel)
            if (held)
                return true;
    return false;
}

void SharedDeviceBackend::releaseAll() {
    // noteOn is this instance's own, and no send runs beside releaseAll: with nothing held,
    // a switch-on does not queue behind another instance's open for a lock it does not need.
    if (!holdsAnyNote())
        return;
    const std::lock_guard lock(source->mutex);
    checkGeneration();
    for (int channel = 0; channel < kMidiChannels; ++channel) {
        for (int note = 0; note < kMidiNotes; ++note) {
            if (!noteOn[channel][note])
                continue;
            std::int32_t& count = source->noteRefCount[channel][note];
            if (count == 1 &&
                !source->sendWord(static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0)) {
                if (source->generation != seenGeneration) {
                    checkGeneration(); // the device was lost: every count is gone already
                    return;
                }
                continue;
            }
            --count;
            noteOn[channel][note] = false;
        }
    }
}

} // namespace qvl::midi
