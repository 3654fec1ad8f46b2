#include "midi/shared_source.h"

namespace qvl::midi {
namespace {

constexpr const char* kSessionName = "QUORVEL";
// A switch-on on the host's thread: how long it waits for a retry under way, and how long
// its own bring-up may take. A retry on the keeper's thread gives a slow server more.
constexpr auto kSwitchOnWait = std::chrono::milliseconds(1000);
constexpr auto kSwitchOnBudget = std::chrono::milliseconds(1000);
constexpr auto kRetryBudget = std::chrono::milliseconds(6000);
constexpr const char* kMarkerName = "com.quorvel.midi";
// A JACK period is at most a few hundred milliseconds: a server that has run no cycle for a
// second hangs.
constexpr auto kFrozenAfter = std::chrono::milliseconds(1000);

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
    keeper.stop();
    const std::lock_guard lock(sharedSourceMutex());
    close();
}

MidiDeviceStatus SharedSource::open() {
    const auto requestedAt = std::chrono::steady_clock::now();
    // A bring-up under way answers for this switch-on too, once it is done; one that takes
    // longer than a switch-on may wait goes on without it. Either way the host waits for one
    // bring-up at most, its own or the one before it.
    const std::uint64_t verdictsBefore = bringUpTurns.verdicts();
    const bool ownTurn = bringUpTurns.takeBy(requestedAt + kSwitchOnWait);
    if (!ownTurn || bringUpTurns.verdicts() != verdictsBefore) {
        if (ownTurn)
            bringUpTurns.give(false);
        const std::lock_guard inner(mutex);
        return stillOpen() ? MidiDeviceStatus::running : downStatus();
    }
    const MidiDeviceStatus status = bringUp(requestedAt, kSwitchOnBudget, nullptr, false);
    bringUpTurns.give(true);
    keeper.attempted();
    return status;
}

bool SharedSource::BringUpTurns::takeBy(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    if (!turnFree.wait_until(lock, deadline, [&] { return !taken; }))
        return false;
    taken = true;
    return true;
}

std::uint64_t SharedSource::BringUpTurns::verdicts() {
    const std::lock_guard lock(mutex);
    return verdictCount;
}

void SharedSource::BringUpTurns::take() {
    std::unique_lock lock(mutex);
    turnFree.wait(lock, [&] { return !taken; });
    taken = true;
}

void SharedSource::BringUpTurns::give(bool verdict) noexcept {
    {
        const std::lock_guard lock(mutex);
        taken = false;
        if (verdict)
            ++verdictCount;
    }
    turnFree.notify_one();
}

bool SharedSource::wantsRetry() {
    const std::lock_guard inner(mutex);
    if (frozen && !transport->usable())
        closeLostDevice(); // gone while it hung: retried like any loss
    if (stillOpen() || frozen) {
        watchCycles();
        return false;
    }
    return downStatus() != MidiDeviceStatus::inUse; // in use: until switched on again
}

// Only the counter is read: no call reaches the server, which may never answer.
void SharedSource::watchCycles() noexcept {
    const std::optional<std::uint64_t> cycles = transport->cyclesRun();
    if (!cycles.has_value())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!cyclesKnown || *cycles != cyclesSeen) {
        cyclesKnown = true;
        cyclesSeen = *cycles;
        cyclesMovedAt = now;
        if (frozen) { // resumed: the workers carry on as after a come-back
            frozen = false;
            isOpen = true;
            openSeen.store(true, std::memory_order_release);
        }
        return;
    }
    if (!frozen && now - cyclesMovedAt >= kFrozenAfter)
        freeze();
}

void SharedSource::freeze() noexcept {
    for (int channel = 0; channel < kMidiChannels; ++channel)
        for (int note = 0; note < kMidiNotes; ++note)
            if (noteRefCount[channel][note] != 0)
                transport->sendWord(midi1ChannelVoiceWord(static_cast<std::uint8_t>(0x80 | channel),
                                                          static_cast<std::uint8_t>(note), 0));
    lastFound.store(MidiDeviceStatus::failed, std::memory_order_release); // before the workers see it down
    forgetNotes();
    frozen = true;
}

bool SharedSource::retry(const std::atomic<bool>& giveUp) {
    bringUpTurns.take();
    const bool up = !giveUp.load(std::memory_order_acquire) &&
                    bringUp(std::chrono::steady_clock::now(), kRetryBudget, &giveUp, true) == MidiDeviceStatus::running;
    // A retry cut short by giveUp found nothing about the server.
    bringUpTurns.give(!giveUp.load(std::memory_order_acquire));
    return up;
}

MidiDeviceStatus SharedSource::found(MidiDeviceStatus status) noexcept {
    if (status != MidiDeviceStatus::running)
        lastFound.store(status, std::memory_order_release);
    return status;
}

void SharedSource::closeLocked() noexcept {
    const std::lock_guard inner(mutex);
    close();
}

MidiDeviceStatus SharedSource::bringUp(std::chrono::steady_clock::time_point requestedAt,
                                       std::chrono::milliseconds budget, const std::atomic<bool>* giveUp, bool retry) {
    {
        const std::lock_guard inner(mutex);
        if (stillOpen())
            return MidiDeviceStatus::running;
        close(); // whatever a failed attempt or a failed send left behind
    }
    transport->limitBringUp(budget, giveUp, retry);

    if (!transport->loadLibrary())
        return found(MidiDeviceStatus::unsupported);
    if (!apartmentEntered) {
        if (!transport->enterApartment())
            return found(MidiDeviceStatus::failed);
        apartmentEntered = true;
    }
    if (!transport->serviceAvailable(requestedAt))
        return found(MidiDeviceStatus::unsupported);

    switch (transport->claimMarker(kMarkerName)) {
        case platform::MarkerClaim::claimed: break;
        case platform::MarkerClaim::alreadyTaken: closeLocked(); return found(MidiDeviceStatus::inUse);
        case platform::MarkerClaim::accessDenied:
            return found(MidiDeviceStatus::inUse); // taken under an identity this process may not see
        case platform::MarkerClaim::failed: return found(MidiDeviceStatus::failed);
    }

    const bool up = transport->openSession(kSessionName) && transport->createDevice(kDeviceDescription) &&
                    transport->connect() && transport->attach() && transport->open();
    if (!up) {
        closeLocked();
        return found(MidiDeviceStatus::failed);
    }
    const std::lock_guard inner(mutex);
    isOpen = true;
    openSeen.store(true, std::memory_order_release);
    // The new client's count from now: a server that hangs at once is told within a second.
    const std::optional<std::uint64_t> cycles = transport->cyclesRun();
    cyclesKnown = cycles.has_value();
    cyclesSeen = cycles.value_or(0);
    cyclesMovedAt = std::chrono::steady_clock::now();
    return MidiDeviceStatus::running;
}

bool SharedSource::sendWord(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept {
    if (transport->sendWord(midi1ChannelVoiceWord(status, data1, data2)))
        return true;
    if (!transport->usable())
        closeLostDevice();
    if (isOpen)
        lastFound.store(MidiDeviceStatus::failed, std::memory_order_release);
    isOpen = false;
    openSeen.store(false, std::memory_order_release);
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
    lastFound.store(MidiDeviceStatus::failed, std::memory_order_release);
}

void SharedSource::forgetNotes() noexcept {
    isOpen = false;
    frozen = false;
    openSeen.store(false, std::memory_order_release);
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
