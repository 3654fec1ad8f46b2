#pragma once

#include <cstdint>
#include <memory>

#include "midi/backend.h"
#include "midi/shared_source.h"

namespace qvl::midi {

/** One plug-in instance's view of the process's shared device: the notes this instance
    holds on, counted in the SharedSource so that instances never cut each other's notes.

    send() comes from the instance's sender thread, open() and releaseAll() from the host
    thread while that thread is stopped; each takes the source's mutex (open() also
    sharedSourceMutex() first), releaseAll() only when the instance holds a note. */
class SharedDeviceBackend final : public Backend {
public:
    explicit SharedDeviceBackend(std::shared_ptr<SharedSource> source);
    /** Stops following, releases this instance's notes, then lets go of the source (the last
        one closes it). */
    ~SharedDeviceBackend() override;

    MidiDeviceStatus open() override;
    bool send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void releaseAll() override;
    bool isOpen() override;
    void follow(bool on) override;
    MidiDeviceStatus downStatus() override { return source->downStatus(); }

private:
    /** Forgets every held note when the device was closed since the last look. With the
        source's mutex held. */
    void checkGeneration() noexcept;
    bool holdsAnyNote() const noexcept;

    std::shared_ptr<SharedSource> source;
    bool noteOn[kMidiChannels][kMidiNotes] = {};
    std::uint64_t seenGeneration = 0; // the source generation noteOn belongs to
    bool following = false;
};

} // namespace qvl::midi
