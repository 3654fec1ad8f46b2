// The sender against a recording backend, with its real worker thread.

#include "midi/midi_device_sender.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using qvl::NoteEvent;
using qvl::midi::MidiDeviceSender;
using qvl::midi::MidiDeviceStatus;
using Clock = std::chrono::steady_clock;

struct Sent {
    std::uint8_t status, data1, data2;
    Clock::time_point at;
    bool operator==(const Sent& other) const {
        return status == other.status && data1 == other.data1 && data2 == other.data2;
    }
};

std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    return out << std::hex << "{" << int{sent.status} << " " << std::dec << int{sent.data1} << " " << int{sent.data2}
               << "}";
}

Sent message(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) { return {status, data1, data2, {}}; }

/** What the sender did to its backend; the test keeps a view of it after the sender took it. */
struct BackendLog {
    MidiDeviceStatus openAnswer = MidiDeviceStatus::running;
    std::atomic<bool> deviceOpen{true}; // false: the device was lost underneath
    std::size_t sendsBeforeFailure = std::numeric_limits<std::size_t>::max();
    std::atomic<MidiDeviceStatus> downStatus{MidiDeviceStatus::failed}; // what retries find meanwhile
    bool following = false;

    std::mutex mutex;
    int opens = 0;
    int releases = 0;
    std::vector<Sent> sent;
    std::size_t sendCalls = 0;

    std::vector<Sent> snapshot() {
        const std::lock_guard lock(mutex);
        return sent;
    }
    /** Waits until count messages went out; the wait is generous, the check is the content. */
    std::vector<Sent> waitFor(std::size_t count) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (snapshot().size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return snapshot();
    }
};

class RecordingBackend final : public qvl::midi::Backend {
public:
    explicit RecordingBackend(std::shared_ptr<BackendLog> sharedLog) : log(std::move(sharedLog)) {}
    MidiDeviceStatus open() override {
        const std::lock_guard lock(log->mutex);
        ++log->opens;
        return log->openAnswer;
    }
    bool send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override {
        const std::lock_guard lock(log->mutex);
        if (log->sendCalls++ >= log->sendsBeforeFailure) {
            log->deviceOpen = false; // as the shared device: a failed send closes it
            return false;
        }
        log->sent.push_back({status, data1, data2, Clock::now()});
        return true;
    }
    void releaseAll() override {
        const std::lock_guard lock(log->mutex);
        ++log->releases;
    }
    bool isOpen() override { return log->deviceOpen.load(); }
    void follow(bool on) override {
        const std::lock_guard lock(log->mutex);
        log->following = on;
    }
    MidiDeviceStatus downStatus() override { return log->downStatus.load(); }

private:
    std::shared_ptr<BackendLog> log;
};

NoteEvent noteOn(int pitch, float velocity = 0.8f, int channel = 0, std::int32_t offset = 0) {
    NoteEvent event{};
    event.isOff = 0;
    event.sampleOffset = offset;
    event.note.noteId = pitch;
    event.note.pitch = pitch;
    event.note.velocity = velocity;
    event.note.channel = channel;
    return event;
}

NoteEvent noteOff(int pitch, int channel = 0, std::int32_t offset = 0) {
    NoteEvent event = noteOn(pitch, 0.0f, channel, offset);
    event.isOff = 1;
    return event;
}

/** Keeps the calling thread, and the threads it starts meanwhile, on the first count of the
    CPUs it may use. */
class CpuLimit {
public:
    explicit CpuLimit(int count) {
        sched_getaffinity(0, sizeof before, &before);
        cpu_set_t limited;
        CPU_ZERO(&limited);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &limited);
                ++kept;
            }
        }
        sched_setaffinity(0, sizeof limited, &limited);
    }
    ~CpuLimit() { sched_setaffinity(0, sizeof before, &before); }
    CpuLimit(const CpuLimit&) = delete;
    CpuLimit& operator=(const CpuLimit&) = delete;

private:
    cpu_set_t before{};
};

constexpr double kRate = 48000.0;
constexpr std::int32_t kFarFuture = 48000 * 30; // due long after the test ends

struct Sender {
    explicit Sender(MidiDeviceStatus openAnswer = MidiDeviceStatus::running) {
        log->openAnswer = openAnswer;
        sender.setEnabled(true);
    }
    std::shared_ptr<BackendLog> log = std::make_shared<BackendLog>();
    MidiDeviceSender sender{std::make_unique<RecordingBackend>(log)};
};

//==============================================================================

TEST(MidiDeviceSender, TurnsNoteEventsIntoMidiMessages) {
    Sender s;
    const std::uint64_t token = s.sender.beginBlock(true, kRate);
    ASSERT_NE(token, 0u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const NoteEvent events[] = {
        noteOn(60, 0.5f),     // 63.5 rounds up
        noteOn(61, 0.0f),     // the softest note-on is 1
        noteOn(62, 1.2f, 3),  // clamped, channel 3
        noteOn(63, nan),      // dropped
        noteOn(64, 0.5f, 16), // no channel 16: dropped
        noteOn(128),          // dropped
        noteOn(-1),           // dropped
        noteOff(60),          noteOff(62, 3), noteOff(61),
    };
    for (const NoteEvent& event : events)
        s.sender.enqueue(event, token);
    const std::vector<Sent> expected = {message(0x90, 60, 64), message(0x90, 61, 1), message(0x93, 62, 127),
                                        message(0x80, 60, 0),  message(0x83, 62, 0), message(0x80, 61, 0)};
    EXPECT_EQ(s.log->waitFor(expected.size()), expected);
}

TEST(MidiDeviceSender, RoundsVelocitiesExactlyHalvesAwayFromZero) {
    struct Case {
        float velocity;
        int expected;
    };
    std::vector<Case> cases = {{0.0f, 1},   {-0.5f, 1},         {0.5f, 64}, {1.0f, 127},
                               {1.2f, 127}, {0.0118110236f, 1}, {1e-30f, 1}};
    // The floats nearest each half step (k + 0.5) / 127 and their neighbours: the exact
    // product with 127 lies on the side of k + 0.5 the float lies on; 0.5 is one exactly.
    for (int k = 0; k < 127; ++k) {
        const double half = (k + 0.5) / 127.0;
        const float nearest = static_cast<float>(half);
        for (const float v : {nearest, std::nextafter(nearest, 0.0f), std::nextafter(nearest, 2.0f)}) {
            const bool up = static_cast<double>(v) * 254.0 >= 2.0 * k + 1.0; // exact in double
            cases.push_back({v, std::max(up ? k + 1 : k, 1)});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.velocity);
        EXPECT_EQ(qvl::midi::noteOnVelocity(c.velocity), c.expected);
    }
}

TEST(MidiDeviceSender, RepeatsANoteOnAsNoteOffThenNoteOnAndSkipsNoteOffsOfSilentNotes) {
    Sender s;
    const std::uint64_t token = s.sender.beginBlock(true, kRate);
    s.sender.enqueue(noteOff(50), token);
    s.sender.enqueue(noteOn(50, 1.0f), token);
    s.sender.enqueue(noteOn(50, 1.0f), token);
    const std::vector<Sent> expected = {message(0x90, 50, 127), message(0x80, 50, 0), message(0x90, 50, 127)};
    EXPECT_EQ(s.log->waitFor(expected.size()), expected);
}

TEST(MidiDeviceSender, SendsNothingBeforeItsDueTimeAndNegativeOffsetsAtTheBlockStart) {
    Sender s;
    const Clock::time_point blockStart = Clock::now();
    const std::uint64_t token = s.sender.beginBlock(true, kRate);
    s.sender.enqueue(noteOn(70, 0.8f, 0, 14400), token); // 0.3 s into the block
    s.sender.enqueue(noteOn(71, 0.8f, 0, -50), token);   // queued later, due at once
    const std::vector<Sent> sent = s.log->waitFor(2);
    ASSERT_EQ(sent.size(), 2u);
    // The ring keeps its order: the late message holds back the one behind it.
    EXPECT_EQ(sent[0].data1, 70);
    EXPECT_GE(sent[0].at - blockStart, std::chrono::milliseconds(300));
    EXPECT_GE(sent[1].at, sent[0].at);
}

TEST(MidiDeviceSender, OfflineBlocksQueueNothingAndMakeEverythingQueuedStale) {
    Sender s;
    const std::uint64_t realTime = s.sender.beginBlock(true, kRate);
    s.sender.enqueue(noteOn(60, 0.8f, 0, 4800), realTime); // 0.1 s ahead
    EXPECT_EQ(s.sender.beginBlock(false, kRate), 0u);
    s.sender.enqueue(noteOn(61), realTime); // its token is stale now
    s.sender.enqueue(noteOn(62), 0);
    const std::uint64_t next = s.sender.beginBlock(true, kRate);
    EXPECT_EQ(next, realTime + 1);
    s.sender.enqueue(noteOn(63), next);
    EXPECT_EQ(s.log->waitFor(1), (std::vector<Sent>{message(0x90, 63, 102)}));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(s.log->snapshot().size(), 1u);
}

TEST(MidiDeviceSender, TheEventAfterAFullRingDropsTheWholeQueue) {
    Sender s;
    const std::uint64_t token = s.sender.beginBlock(true, kRate);
    for (int i = 0; i < 256; ++i)
        s.sender.enqueue(noteOn(i % 128, 0.8f, i / 128, kFarFuture), token);
    s.sender.enqueue(noteOn(5), token); // the 257th
    s.sender.enqueue(noteOn(6), token); // the rest of the block is stale as well
    EXPECT_EQ(s.sender.beginBlock(true, kRate), token + 1);
    // Once the worker has consumed the stale messages unsent, a new block gets through.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (s.log->snapshot().empty() && Clock::now() < deadline) {
        s.sender.enqueue(noteOn(7), s.sender.beginBlock(true, kRate));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(s.log->snapshot().empty());
    EXPECT_EQ(s.log->snapshot().front(), message(0x90, 7, 102));
}

TEST(MidiDeviceSender, SwitchingOffAndOnNeverSendsWhatWasQueuedBefore) {
    Sender s;
    const std::uint64_t token = s.sender.beginBlock(true, kRate);
    s.sender.enqueue(noteOn(60, 0.8f, 0, 2400), token); // 50 ms ahead
    s.sender.setEnabled(false);
    EXPECT_EQ(s.sender.status(), MidiDeviceStatus::off);
    EXPECT_EQ(s.sender.beginBlock(true, kRate), 0u);
    s.sender.setEnabled(true);
    EXPECT_EQ(s.sender.status(), MidiDeviceStatus::running);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(s.log->snapshot().empty());
}

TEST(MidiDeviceSender, SwitchingOnTwiceOpensOnceAndSwitchingOffReleasesTheNotes) {
    Sender s;
    s.sender.setEnabled(true);
    EXPECT_EQ(s.log->opens, 1);
    const std::uint64_t token = s.sender.beginBlock(true, kRate);
    s.sender.enqueue(noteOn(60), token);
    s.log->waitFor(1);
    const int releases = s.log->releases;
    s.sender.setEnabled(false);
    // The worker ends its own note on the way out; the backend then releases the rest.
    EXPECT_EQ(s.log->snapshot().back(), message(0x80, 60, 0));
    EXPECT_EQ(s.log->releases, releases + 1);
}

TEST(MidiDeviceSender, ABackendThatCannotOpenQueuesNothingShowsWhatItsRetriesFindAndComesUpWithThem) {
    for (const MidiDeviceStatus answer :
         {MidiDeviceStatus::inUse, MidiDeviceStatus::unsupported, MidiDeviceStatus::failed}) {
        SCOPED_TRACE(static_cast<int>(answer));
        auto log = std::make_shared<BackendLog>();
        log->openAnswer = answer;
        log->deviceOpen = false;
        log->downStatus = answer;
        MidiDeviceSender sender(std::make_unique<RecordingBackend>(log));
        sender.setEnabled(true);
        EXPECT_EQ(sender.status(), answer);
        EXPECT_TRUE(log->following);
        const std::uint64_t token = sender.beginBlock(true, kRate);
        EXPECT_EQ(token, 0u);
        sender.enqueue(noteOn(60), token);
        EXPECT_EQ(log->releases, 2); // switching on releases before opening and after the refusal

        // A retry finds something else: the status shows it.
        const MidiDeviceStatus later =
            answer == MidiDeviceStatus::unsupported ? MidiDeviceStatus::failed : MidiDeviceStatus::unsupported;
        log->downStatus = later;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (sender.status() != later && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(sender.status(), later);

        // A retry brings the device up: running, with a new token, and only what is queued
        // from now on is sent.
        log->deviceOpen = true;
        while (sender.status() != MidiDeviceStatus::running && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(sender.status(), MidiDeviceStatus::running);
        const std::uint64_t upToken = sender.beginBlock(true, kRate);
        EXPECT_NE(upToken, 0u);
        sender.enqueue(noteOn(62), upToken);
        EXPECT_EQ(log->waitFor(1), (std::vector<Sent>{message(0x90, 62, 102)}));
        EXPECT_EQ(log->opens, 1) << "the sender itself opens only on a switch-on";

        // Switching off ends the following.
        sender.setEnabled(false);
        EXPECT_FALSE(log->following);
        EXPECT_EQ(sender.status(), MidiDeviceStatus::off);
    }
}

TEST(MidiDeviceSender, AFailedSendStopsTheWorkerAndEndsItsNotes) {
    Sender s;
    s.log->sendsBeforeFailure = 2;
    const std::uint64_t token = s.sender.beginBlock(true, kRate);
    s.sender.enqueue(noteOn(60), token);
    s.sender.enqueue(noteOn(62), token);
    s.sender.enqueue(noteOn(64), token); // fails
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (s.sender.status() == MidiDeviceStatus::running && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(s.sender.status(), MidiDeviceStatus::failed);
    EXPECT_EQ(s.sender.beginBlock(true, kRate), 0u);
    // The worker tried a note-off for every note it had on, past the failure.
    {
        const std::lock_guard lock(s.log->mutex);
        EXPECT_EQ(s.log->sendCalls, 6u); // 60, 62, 64 (failed), then offs for 60, 62, 64
    }
    // The device comes back by itself: the worker carries on with a new token, and the notes
    // of before are not sent again.
    {
        const std::lock_guard lock(s.log->mutex);
        s.log->sendsBeforeFailure = std::numeric_limits<std::size_t>::max();
        s.log->sent.clear();
    }
    s.log->deviceOpen = true;
    while (s.sender.status() != MidiDeviceStatus::running && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(s.sender.status(), MidiDeviceStatus::running);
    const std::uint64_t upToken = s.sender.beginBlock(true, kRate);
    EXPECT_NE(upToken, token);
    s.sender.enqueue(noteOn(65), token); // queued before the loss: stale
    s.sender.enqueue(noteOn(67), upToken);
    EXPECT_EQ(s.log->waitFor(1), (std::vector<Sent>{message(0x90, 67, 102)}));
    EXPECT_EQ(s.log->opens, 1);
}

TEST(MidiDeviceSender, ADeviceLostWithNothingToSendFailsWithinAFewPolls) {
    Sender s;
    s.log->deviceOpen = false;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (s.sender.status() == MidiDeviceStatus::running && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(s.sender.status(), MidiDeviceStatus::failed);
    EXPECT_EQ(s.sender.beginBlock(true, kRate), 0u);
    // A switch-on meanwhile asks the backend to open again; the device that comes back
    // later is taken up by the worker itself.
    s.sender.setEnabled(true);
    EXPECT_EQ(s.log->opens, 2);
    s.log->deviceOpen = true;
    while (s.sender.status() != MidiDeviceStatus::running && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(s.sender.status(), MidiDeviceStatus::running);
    EXPECT_EQ(s.log->opens, 2);
}

TEST(MidiDeviceSender, NoMemoryForTheWorkerGivesFailedAndNothingEscapes) {
    auto log = std::make_shared<BackendLog>();
    MidiDeviceSender sender(std::make_unique<RecordingBackend>(log));
    qvl::test::AllocationRefusal::start();
    EXPECT_NO_THROW(sender.setEnabled(true));
    qvl::test::AllocationRefusal::stop();
    EXPECT_EQ(sender.status(), MidiDeviceStatus::failed);
    EXPECT_EQ(log->opens, 1);
    EXPECT_EQ(log->releases, 2); // before opening, and for the worker that never started
    EXPECT_EQ(sender.beginBlock(true, kRate), 0u);
    sender.setEnabled(true); // with memory again it runs
    EXPECT_EQ(sender.status(), MidiDeviceStatus::running);
}

TEST(MidiDeviceSender, AWorkerThatFailsAtItsFirstPollIsNeverOverwrittenByRunning) {
    // The device is lost before each switch-on, so every worker ends at its first poll, and
    // on one or two CPUs that often happens before the switch-on returns.
    constexpr int kSwitchOns = 5000;
    for (const int cpus : {1, 2}) {
        SCOPED_TRACE(std::to_string(cpus) + " CPUs");
        const CpuLimit limit(cpus);
        auto log = std::make_shared<BackendLog>();
        log->deviceOpen = false;
        MidiDeviceSender sender(std::make_unique<RecordingBackend>(log));
        int switchOn = 0;
        for (; switchOn < kSwitchOns; ++switchOn) {
            sender.setEnabled(true);
            // A running status with no worker left would never change.
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (sender.status() == MidiDeviceStatus::running && Clock::now() < deadline)
                std::this_thread::yield();
            if (sender.status() != MidiDeviceStatus::failed)
                break;
        }
        EXPECT_EQ(switchOn, kSwitchOns) << "status " << static_cast<int>(sender.status()) << " after switch-on "
                                        << switchOn + 1 << ", its worker has ended";
    }
}

} // namespace
