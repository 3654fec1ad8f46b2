#pragma once

#include <cstdint>
#include <memory>

#include "midi/midi_device_status.h"

namespace qvl::midi {

/** The platform's MIDI device, seen by one plug-in instance.

    The sender opens it and releases its notes from the host thread; only the sender's
    worker thread sends. Implementations serialise access to the shared device. */
class Backend {
public:
    virtual ~Backend() = default;

    /** Opens (or joins) the device: running on success, else inUse, unsupported or failed. */
    virtual MidiDeviceStatus open() = 0;

    /** Sends one note-on (0x90 | channel) or note-off (0x80 | channel); data1 is the pitch
        0 to 127. False means the device has failed. */
    virtual bool send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;

    /** Sends a note-off for every note this object holds. */
    virtual void releaseAll() = 0;

    /** Whether the device is still open and usable; false once it was lost (its server went
        away, a send failed). Polled by the sender's worker. */
    virtual bool isOpen() = 0;

    /** While on, a device that is down is brought up again by itself, on a thread of the
        backend's own, with the retries spaced; off stops them for this object. Repeating a
        value changes nothing. [host thread] */
    virtual void follow(bool on) = 0;

    /** While the device is not open: what its latest bring-up found, failed (also once it was
        lost), unsupported or inUse. Polled by the sender's worker. */
    virtual MidiDeviceStatus downStatus() = 0;
};

/** The backend of this platform, one per plug-in instance. */
std::unique_ptr<Backend> createBackend();

} // namespace qvl::midi
