#include "midi/shared_source.h"

namespace qvl::midi {
namespace {

constexpr const char* kSessionName = "QUORVEL";
constexpr const char* kMarkerName = "com.quorvel.midi";

constexpr platform::VirtualMidiDeviceDescription kDeviceDescription{
    .sessionName = kSessionName,
    .endpointName = "QUORVEL",
    .productInstanceId = kMarkerName,
    .deviceName = "QUORVEL",
    .description = "Detected notes",
    .manufacturer = "QUORVEL",
    .supportsMidi1Protocol = true,
    .supportsMidi2Protocol = false,
    .receivesJitterReductionTimestamps = false,
    .sendsJitterReductionTimestamps = false,
    .staticFunctionBlocks = true,
    .umpVersionMajor = 1,
    .umpVersionMinor = 1,
    .functionBlockNumber = 0,
    .functionBlockName = "",
    .functionBlockActive = true,
    .functionBlockDirection = 2,
    .functionBlockMidi1Representation = 0,
    .functionBlockFirstGroup = 0,
    .functionBlockGroupCount = 1,
};

std::weak_ptr<SharedSource> sharedSourceCache;

} // namespace

std::mutex& sharedSourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SharedSource> acquireSharedSource(MidiTransportFactory makeTransport) {
    const std::lock_guard lock(sharedSourceMutex());
    if (std::shared_ptr<SharedSource> living = sharedSourceCache.lock())
        return living;
    auto created = std::make_shared<SharedSource>(makeTransport());
    sharedSourceCache = created;
    return created;
}

SharedSource::SharedSource(std::unique_ptr<platform::MidiTransport> deviceTransport)
    : transport(std::move(deviceTransport)) {}

SharedSource::~SharedSource() {
    const std::lock_guard lock(sharedSourceMutex());
    close();
}

MidiDeviceStatus SharedSource::open() {
    const auto requestedAt = std::chrono::steady_clock::now();
    const std::lock_guard outer(sharedSourceMutex());
    const std::lock_guard inner(mutex);
    if (stillOpen())
        return MidiDeviceStatus::running;
    close(); // whatever a failed attempt or a failed send left behind

    if (!transport->loadLibrary())
        return MidiDeviceStatus::unsupported;
    if (!apartmentEntered) {
        if (!transport->enterApartment())
            return MidiDeviceStatus::failed;
        apartmentEntered = true;
    }
    if (!transport->serviceAvailable(requestedAt))
        return MidiDeviceStatus::unsupported;

    switch (transport->claimMarker(kMarkerName)) {
        case platform::MarkerClaim::claimed: break;
        case platform::MarkerClaim::alreadyTaken: close(); return MidiDeviceStatus::inUse;
        case platform::MarkerClaim::accessDenied:
            return MidiDeviceStatus::inUse; // taken under an identity this process may not see
        case platform::MarkerClaim::failed: return MidiDeviceStatus::failed;
    }

    const bool up = transport->openSession(kSessionName) && transport->createDevice(kDeviceDescription) &&
                    transport->connect() && transport->attach() && transport->open();
    if (!up) {
        close();
        return MidiDeviceStatus::failed;
    }
    isOpen = true;
    return MidiDeviceStatus::running;
}

bool SharedSource::sendWord(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept {
    if (transport->sendWord(midi1ChannelVoiceWord(status, data1, data2)))
        return true;
    if (!transport->usable())
        closeLostDevice();
    isOpen = false;
    return false;
}

bool SharedSource::stillOpen() noexcept {
    if (isOpen && !transport->usable())
        closeLostDevice();
    return isOpen;
}

// Closed at once: the JACK library frees the clients of a lost server in this process when
// anything here opens a client, so ours must be gone before that.
void SharedSource::closeLostDevice() noexcept {
    transport->close();
    forgetNotes();
}

void SharedSource::forgetNotes() noexcept {
    isOpen = false;
    for (auto& channel : noteRefCount)
        for (std::int32_t& count : channel)
            count = 0;
    ++generation;
}

void SharedSource::close() noexcept {
    for (int channel = 0; channel < kMidiChannels; ++channel)
        for (int note = 0; note < kMidiNotes; ++note)
            if (noteRefCount[channel][note] != 0)
                sendWord(static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0);
    transport->close();
    forgetNotes();
}

} // namespace qvl::midi
