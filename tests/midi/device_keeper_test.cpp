// The keeper that brings a lost device up again, over a scripted device; and the process's
// shared device followed by its instances over a scripted transport.

#include "midi/device_keeper.h"
#include "midi/shared_device_backend.h"
#include "midi/shared_source.h"
#include "tests/midi/fake_midi_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using qvl::midi::DeviceKeeper;
using qvl::midi::MidiDeviceStatus;
using Clock = std::chrono::steady_clock;

/** A device that is down until told otherwise; each retry may be held up until released. */
class ScriptedDevice final : public DeviceKeeper::Device {
public:
    // wantsRetry reports this flag, so the keeper is asked to retry only while the device is down.
    std::atomic<bool> down{true};
    std::atomic<bool> upOnRetry{false};
    std::atomic<bool> retryHangs{false}; // a retry waits for giveUp, as one on a frozen server
    std::atomic<int> retries{0};
    std::atomic<bool> gaveUp{false};

    bool wantsRetry() override { return down; }
    // Each call is counted. When retryHangs is set, it polls every millisecond until giveUp is
    // set. A retry that was given up records that and leaves the device down. The result is true
    // only if the device is up.
    bool retry(const std::atomic<bool>& giveUp) override {
        ++retries;
        while (retryHangs && !giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (giveUp)
            gaveUp = true;
        if (upOnRetry && !giveUp)
            down = false;
        return !down;
    }
};

// Polls every millisecond for up to 20 s, then evaluates the condition once more, so the answer
// reflects the final state rather than the timeout.
template <class Condition>
bool waitUntil(Condition condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!condition() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

TEST(DeviceKeeper, RetriesOnlyWhileFollowedAndSpacesThemOutWhileNothingAnswers) {
    ScriptedDevice device;
    DeviceKeeper keeper(device);
    // No retry may happen on construction alone; follow(true) starts them.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(device.retries, 0) << "nobody follows the device yet";

    keeper.follow(true);
    ASSERT_TRUE(waitUntil([&] { return device.retries >= 1; }));
    const auto start = Clock::now();
    const int before = device.retries;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int made = device.retries - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("[ figure ] %d retries in %.1f s while the device stays down\n", made, seconds);
    EXPECT_GE(made, 1);
    // Over 3.0 s this allows at most 7 retries, while at least one must happen.
    EXPECT_LE(made, 2 * seconds + 1) << "more than about two retries a second";

    keeper.follow(false);
    // The 50 ms pause lets a retry under way finish; after that, 1.5 s must pass with no new
    // retry.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a retry under way ends
    const int stopped = device.retries;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(device.retries, stopped) << "retries went on once nobody followed";
}

TEST(DeviceKeeper, BringsTheDeviceUpAndThenOnlyLooksAtIt) {
    ScriptedDevice device;
    // The first retry brings the device up. After that, 1.2 s with no further retry shows that an
    // up device is not retried.
    device.upOnRetry = true;
    DeviceKeeper keeper(device);
    keeper.follow(true);
    ASSERT_TRUE(waitUntil([&] { return !device.down; }));
    const int retries = device.retries;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(device.retries, retries);
    // Lost again: brought up again.
    device.down = true;
    EXPECT_TRUE(waitUntil([&] { return !device.down; }));
    EXPECT_EQ(device.retries, retries + 1);
}

TEST(DeviceKeeper, ARetryUnderWayGivesUpWhenTheLastFollowerGoesOrTheKeeperStops) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "the keeper stops" : "the last follower goes");
        ScriptedDevice device;
        // The retry hangs until giveUp, so gaveUp becomes true only if stop() or follow(false)
        // sets that flag while the retry is under way.
        device.retryHangs = true;
        DeviceKeeper keeper(device);
        keeper.follow(true);
        ASSERT_TRUE(waitUntil([&] { return device.retries >= 1; }));
        if (stop)
            keeper.stop();
        else
            keeper.follow(false);
        EXPECT_TRUE(waitUntil([&] { return device.gaveUp.load(); }));
    }
}

//==============================================================================
// The shared device, followed.

using qvl::midi::SharedDeviceBackend;
using qvl::midi::SharedSource;
using qvl::test::FakeMidiTransport;
using qvl::test::FakeTransportScript;
using qvl::test::TransportStep;

// Taken under the script's mutex, since the keeper's thread reads failingStep during its retries.
void failStep(FakeTransportScript& script, std::optional<TransportStep> step) {
    const std::lock_guard lock(script.mutex);
    script.failingStep = step;
}

// Counts openSession calls, one for each bring-up that got as far as opening a session.
int bringUps(FakeTransportScript& script) {
    const std::lock_guard lock(script.mutex);
    return static_cast<int>(std::count(script.calls.begin(), script.calls.end(), "openSession"));
}

TEST(SharedDeviceFollowed, ComesUpByItselfOnceTheServiceAnswersWithMoreTimeThanASwitchOnAndStopsWithTheFollowers) {
    auto script = std::make_shared<FakeTransportScript>();
    auto source = std::make_shared<SharedSource>(std::make_unique<FakeMidiTransport>(script));
    SharedDeviceBackend first(source);
    SharedDeviceBackend second(source);
    failStep(*script, TransportStep::serviceAvailable); // no server yet
    ASSERT_EQ(first.open(), MidiDeviceStatus::unsupported);
    // The budget that limitBringUp recorded for the switch-on; later retries must have been given
    // more.
    const auto switchOnBudget = script->bringUpBudget;
    first.follow(true);
    second.follow(true);
    EXPECT_EQ(first.downStatus(), MidiDeviceStatus::unsupported);

    // A server that answers but does not take the client: the retries say so.
    failStep(*script, TransportStep::openSession);
    // Once the service answers but refuses the session, the status shown moves from unsupported to
    // failed.
    ASSERT_TRUE(waitUntil([&] { return first.downStatus() == MidiDeviceStatus::failed; }));
    EXPECT_FALSE(first.isOpen());
    EXPECT_GT(script->bringUpBudget, switchOnBudget) << "a retry gives a slow server no more time than a switch-on";

    failStep(*script, std::nullopt);
    // Both backends share one source, so the retry that opens the device opens it for the second
    // backend too.
    ASSERT_TRUE(waitUntil([&] { return first.isOpen(); }));
    EXPECT_TRUE(second.isOpen());
    EXPECT_TRUE(second.send(0x90, 60, 100));

    // Lost underneath: back by itself, with the notes of before forgotten.
    script->lost = true;
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(first.downStatus(), MidiDeviceStatus::failed);
    ASSERT_TRUE(waitUntil([&] { return first.isOpen(); }));
    // Note 60 was sent before the loss; after the new bring-up its count in the source is zero.
    EXPECT_EQ(source->noteRefCount[0][60], 0);

    // Nobody follows: a lost device stays down.
    first.follow(false);
    second.follow(false);
    script->lost = true;
    EXPECT_FALSE(first.isOpen());
    // With no followers left, no openSession call may follow the loss within 1.5 s.
    const int made = bringUps(*script);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(bringUps(*script), made);
    EXPECT_FALSE(first.isOpen());
}

// A host's switch-on while the keeper's retry looks at a slow server waits for that retry and
// answers what it found: the host waits for one bring-up, not for the retry's and then its own.
TEST(SharedDeviceFollowed, ASwitchOnBehindARetryAnswersWhatTheRetryFoundWithoutABringUpOfItsOwn) {
    // Holds the step that fails during the retry and the status the switch-on must report.
    struct Case {
        const char* name;
        std::optional<TransportStep> failing; // during the retry
        MidiDeviceStatus answer;
    };
    for (const Case& c : {Case{"the server takes the device", std::nullopt, MidiDeviceStatus::running},
                          Case{"the server refuses it", TransportStep::openSession, MidiDeviceStatus::failed},
                          Case{"no server", TransportStep::serviceAvailable, MidiDeviceStatus::unsupported}}) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<FakeTransportScript>();
        auto source = std::make_shared<SharedSource>(std::make_unique<FakeMidiTransport>(script));
        SharedDeviceBackend first(source);
        SharedDeviceBackend second(source);
        // The first open fails, so the device is down and a retry begins as soon as it is
        // followed.
        failStep(*script, TransportStep::openSession);
        ASSERT_EQ(first.open(), MidiDeviceStatus::failed);
        const auto switchOnBudget = script->bringUpBudget;

        // Each service look sleeps 400 ms, which keeps the retry under way long enough for
        // second.open to arrive during it.
        script->lookMilliseconds = 400;
        failStep(*script, c.failing);
        first.follow(true);
        ASSERT_TRUE(waitUntil([&] { return script->looksUnderWay.load() > 0; }));
        std::size_t looksBefore = 0;
        {
            const std::lock_guard lock(script->mutex);
            looksBefore = script->lookBudgets.size();
        }
        // The switch-on must return exactly the status the retry reached.
        EXPECT_EQ(second.open(), c.answer);
        {
            const std::lock_guard lock(script->mutex);
            // A look recorded after the retry's with the switch-on's own budget would mean the
            // switch-on made a bring-up of its own.
            EXPECT_EQ(std::count(script->lookBudgets.begin() + static_cast<std::ptrdiff_t>(looksBefore),
                                 script->lookBudgets.end(), switchOnBudget),
                      0)
                << "the switch-on made a bring-up of its own after the retry's";
        }
        // Following ends here, so the keeper makes no further retries in this case.
        first.follow(false);
    }
}

TEST(SharedDeviceFollowed, InUseIsNotRetriedUntilTheNextSwitchOn) {
    auto script = std::make_shared<FakeTransportScript>();
    auto source = std::make_shared<SharedSource>(std::make_unique<FakeMidiTransport>(script));
    SharedDeviceBackend backend(source);
    // With the marker already taken, open answers inUse. Following for 1.5 s must still leave
    // exactly one claimMarker call, so no retry is made.
    script->markerClaim = qvl::platform::MarkerClaim::alreadyTaken;
    ASSERT_EQ(backend.open(), MidiDeviceStatus::inUse);
    backend.follow(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::lock_guard lock(script->mutex);
    EXPECT_EQ(std::count(script->calls.begin(), script->calls.end(), "claimMarker"), 1);
}

} // namespace
