#include "midi/backend.h"

namespace qvl::midi {
namespace {

// No virtual MIDI device exists on this platform yet: opening reports it unsupported,
// and nothing is ever held or sent.
class UnsupportedBackend final : public Backend {
public:
    MidiDeviceStatus open() override { return MidiDeviceStatus::unsupported; }
    bool send(std::uint8_t, std::uint8_t, std::uint8_t) override { return false; }
    void releaseAll() override {}
};

} // namespace

std::unique_ptr<Backend> createBackend() {
    return std::make_unique<UnsupportedBackend>();
}

} // namespace qvl::midi
