// The device over JACK, against a private jackd that each test starts and stops.

#include "midi/backend.h"
#include "midi/midi_device_sender.h"
#include "midi/shared_device_backend.h"
#include "platform/midi_transport.h"
#include "platform/testing/jack_test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvl::midi::MidiDeviceSender;
using qvl::midi::MidiDeviceStatus;
using qvl::platform::MarkerClaim;
using qvl::platform::testing::JackMidiReceiver;
using qvl::platform::testing::JackTestServer;
using qvl::platform::testing::ReceivedMidi;

constexpr const char* kDevicePort = "QUORVEL:Detected notes";

std::vector<ReceivedMidi> waitForMessages(JackMidiReceiver& receiver, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<ReceivedMidi> got = receiver.received();
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        got = receiver.received();
    }
    return got;
}

/** Opens the device; the marker is machine-wide, so while a test run elsewhere on the machine
    holds it the open is tried again. */
MidiDeviceStatus openWhenFree(qvl::midi::Backend& backend) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    MidiDeviceStatus status = backend.open();
    while (status == MidiDeviceStatus::inUse && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        status = backend.open();
    }
    return status;
}

/** Switches the sender on; while a test run elsewhere on the machine holds the marker, again. */
MidiDeviceStatus switchOnWhenFree(MidiDeviceSender& sender) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    sender.setEnabled(true);
    while (sender.status() == MidiDeviceStatus::inUse && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        sender.setEnabled(true);
    }
    return sender.status();
}

/** How long the sender took to leave running, or nothing when it did not within 10 s. */
std::optional<std::chrono::duration<double, std::milli>> timeUntilNotRunning(const MidiDeviceSender& sender) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(10);
    while (sender.status() == MidiDeviceStatus::running) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::steady_clock::now() - start;
}

template <class Action>
double millisecondsOf(Action&& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A frozen server answers nothing; a switch-on still comes back within about a second.
constexpr double kFrozenBoundMs = 1500.0;

qvl::NoteEvent noteOn(int pitch) {
    qvl::NoteEvent event{};
    event.isOff = 0;
    event.note.noteId = pitch;
    event.note.pitch = static_cast<std::int16_t>(pitch);
    event.note.velocity = 0.8f;
    return event;
}

class JackDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (JackTestServer::program().empty())
            GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    }
    void startServer() {
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
    }
    JackTestServer server;
};

TEST_F(JackDevice, WithoutAServerTheDeviceIsUnsupported) {
    qvl::platform::testing::setEnvironment("JACK_DEFAULT_SERVER", "qvl-test-nobody-runs-this");
    const std::unique_ptr<qvl::midi::Backend> backend = qvl::midi::createBackend();
    EXPECT_EQ(backend->open(), MidiDeviceStatus::unsupported);
    EXPECT_FALSE(backend->send(0x90, 60, 100));
}

TEST_F(JackDevice, MessagesReachAClientConnectedToTheDevicePort) {
    startServer();
    std::unique_ptr<qvl::midi::Backend> backend = qvl::midi::createBackend();
    ASSERT_EQ(openWhenFree(*backend), MidiDeviceStatus::running);
    JackMidiReceiver receiver;
    std::string error;
    ASSERT_TRUE(receiver.open(error)) << error;
    ASSERT_TRUE(receiver.hasPort(kDevicePort));
    ASSERT_TRUE(receiver.connectFrom(kDevicePort));

    EXPECT_TRUE(backend->send(0x92, 64, 100));
    EXPECT_TRUE(backend->send(0x92, 67, 1));
    EXPECT_TRUE(backend->send(0x82, 64, 0));
    const std::vector<ReceivedMidi> got = waitForMessages(receiver, 3);
    ASSERT_EQ(got.size(), 3u);
    const std::uint8_t expected[3][3] = {{0x92, 64, 100}, {0x92, 67, 1}, {0x82, 64, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].status, expected[i][0]);
        EXPECT_EQ(got[i].data1, expected[i][1]);
        EXPECT_EQ(got[i].data2, expected[i][2]);
    }

    // The last instance to go ends its sounding note before the device disappears.
    backend.reset();
    const std::vector<ReceivedMidi> after = waitForMessages(receiver, 4);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3].status, 0x82);
    EXPECT_EQ(after[3].data1, 67);
}

TEST_F(JackDevice, OnlyOneHolderOfTheMarkerAtATime) {
    // The marker needs no server: two transports in one process stand for two processes,
    // under a name of this test's own.
    const std::string name = "com.quorvel.midi.test-" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto first = qvl::platform::createMidiTransport();
    const auto second = qvl::platform::createMidiTransport();
    ASSERT_EQ(first->claimMarker(name.c_str()), MarkerClaim::claimed);
    EXPECT_EQ(second->claimMarker(name.c_str()), MarkerClaim::alreadyTaken);
    first->close();
    EXPECT_EQ(second->claimMarker(name.c_str()), MarkerClaim::claimed);
}

TEST_F(JackDevice, AStoppedServerFailsTheNextSendsAndNothingHangs) {
    startServer();
    const std::unique_ptr<qvl::midi::Backend> backend = qvl::midi::createBackend();
    ASSERT_EQ(openWhenFree(*backend), MidiDeviceStatus::running);
    ASSERT_TRUE(backend->send(0x90, 60, 100));
    server.stop();
    bool failed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!failed && std::chrono::steady_clock::now() < deadline) {
        failed = !backend->send(0x91, 62, 100) || !backend->send(0x81, 62, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(failed);
    // Switching on again finds no server now.
    EXPECT_EQ(backend->open(), MidiDeviceStatus::unsupported);
}

TEST_F(JackDevice, AKilledServerFailsTheOutputAndTheNextSwitchOnFindsANewServerOrNone) {
    for (const bool notePlaying : {false, true}) {
        SCOPED_TRACE(notePlaying ? "a note playing" : "no note playing");
        ASSERT_NO_FATAL_FAILURE(startServer());
        MidiDeviceSender sender(qvl::midi::createBackend());
        ASSERT_EQ(switchOnWhenFree(sender), MidiDeviceStatus::running);
        if (notePlaying)
            sender.enqueue(noteOn(60), sender.beginBlock(true, JackTestServer::kSampleRate));

        server.kill();
        const auto took = timeUntilNotRunning(sender);
        ASSERT_TRUE(took.has_value()) << "still running 10 s after the server was killed";
        EXPECT_EQ(sender.status(), MidiDeviceStatus::failed);
        std::printf("[ figure ] status failed %.1f ms after the server was killed (%s)\n", took->count(),
                    notePlaying ? "a note playing" : "no note playing");
        EXPECT_LT(took->count(), 1000.0); // within a few polls; the wait above is generous

        // A new server: switching on again brings the client and its port back.
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_EQ(switchOnWhenFree(sender), MidiDeviceStatus::running);
        JackMidiReceiver receiver;
        std::string error;
        ASSERT_TRUE(receiver.open(error)) << error;
        EXPECT_TRUE(receiver.hasPort(kDevicePort));
        ASSERT_TRUE(receiver.connectFrom(kDevicePort));
        sender.enqueue(noteOn(62), sender.beginBlock(true, JackTestServer::kSampleRate));
        const std::vector<ReceivedMidi> got = waitForMessages(receiver, 1);
        ASSERT_EQ(got.size(), 1u) << "status " << static_cast<int>(sender.status());
        EXPECT_EQ(got[0].data1, 62);
        receiver.close();

        // No server at all: not supported.
        server.stop();
        ASSERT_TRUE(timeUntilNotRunning(sender).has_value());
        sender.setEnabled(true);
        EXPECT_EQ(sender.status(), MidiDeviceStatus::unsupported);
    }
}

/** Switches the sender on and fills its ring until a send fails: what a server that froze
    while the device ran does. The output's status afterwards. */
MidiDeviceStatus sendUntilFailed(MidiDeviceSender& sender) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int note = 0; sender.status() == MidiDeviceStatus::running && std::chrono::steady_clock::now() < deadline;
         ++note) {
        qvl::NoteEvent event = noteOn(note % 128);
        sender.enqueue(event, sender.beginBlock(true, JackTestServer::kSampleRate));
        event.isOff = 1;
        sender.enqueue(event, sender.beginBlock(true, JackTestServer::kSampleRate));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return sender.status();
}

TEST_F(JackDevice, ASwitchOnWhileTheServerIsFrozenFailsInTimeAndWorksOnceItResumesOrIsReplaced) {
    enum class Before { lastInstanceClosed, nothingOfOurs, sendsFailed };
    const std::pair<Before, const char*> befores[] = {
        {Before::lastInstanceClosed, "the last instance's close still waits"},
        {Before::nothingOfOurs, "nothing of ours waits"},
        {Before::sendsFailed, "the device failed, its sends not taken, and this switch-on closes it first"}};
    for (const auto& [before, story] : befores) {
        for (const bool replaced : {false, true}) {
            SCOPED_TRACE(std::string(story) + (replaced ? ", then a new server" : ", then the server resumes"));
            ASSERT_NO_FATAL_FAILURE(startServer());
            std::unique_ptr<MidiDeviceSender> sender;
            if (before == Before::lastInstanceClosed) {
                auto last = std::make_unique<MidiDeviceSender>(qvl::midi::createBackend());
                ASSERT_EQ(switchOnWhenFree(*last), MidiDeviceStatus::running);
                server.freeze();
                last.reset(); // its close is left waiting inside libjack
            } else if (before == Before::sendsFailed) {
                sender = std::make_unique<MidiDeviceSender>(qvl::midi::createBackend());
                ASSERT_EQ(switchOnWhenFree(*sender), MidiDeviceStatus::running);
                server.freeze();
                ASSERT_EQ(sendUntilFailed(*sender), MidiDeviceStatus::failed);
            } else {
                server.freeze();
            }
            if (sender == nullptr)
                sender = std::make_unique<MidiDeviceSender>(qvl::midi::createBackend());
            // The processor's initialize and the "MIDI" toggle both come here.
            const double took = millisecondsOf([&] { sender->setEnabled(true); });
            // In use: a test run elsewhere on the machine holds the marker, which is claimed
            // before the session; the bound holds all the same.
            EXPECT_TRUE(sender->status() == MidiDeviceStatus::failed || sender->status() == MidiDeviceStatus::inUse)
                << static_cast<int>(sender->status());
            std::printf("[ figure ] switch-on with the server frozen (%s): failed in %.0f ms\n", story, took);
            EXPECT_LT(took, kFrozenBoundMs);

            if (replaced) {
                server.kill();
                ASSERT_NO_FATAL_FAILURE(startServer());
            } else {
                server.resume();
            }
            EXPECT_EQ(switchOnWhenFree(*sender), MidiDeviceStatus::running);
        }
    }
}

TEST_F(JackDevice, AServerThatFreezesDuringTheBringUpFailsThatStepInTimeAndLeavesNothingBehind) {
    static constexpr qvl::platform::VirtualMidiDeviceDescription kDescription{.sessionName = "QUORVEL",
                                                                              .description = "Detected notes"};
    const char* const steps[] = {"openSession", "createDevice", "open"};
    for (const char* const frozenStep : steps) {
        SCOPED_TRACE(std::string("the server freezes before ") + frozenStep);
        ASSERT_NO_FATAL_FAILURE(startServer());
        {
            auto transport = qvl::platform::createMidiTransport();
            ASSERT_TRUE(transport->loadLibrary());
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(transport->serviceAvailable());
            const std::vector<std::pair<const char*, std::function<bool()>>> bringUp = {
                {"openSession", [&] { return transport->openSession(kDescription.sessionName); }},
                {"createDevice", [&] { return transport->createDevice(kDescription); }},
                {"connect", [&] { return transport->connect(); }},
                {"attach", [&] { return transport->attach(); }},
                {"open", [&] { return transport->open(); }}};
            std::string failedStep = "none";
            for (const auto& [step, run] : bringUp) {
                if (std::string(step) == frozenStep)
                    server.freeze();
                if (!run()) {
                    failedStep = step;
                    break;
                }
            }
            const double took =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(failedStep, frozenStep);
            std::printf("[ figure ] bring-up with the server frozen before %s: failed in %.0f ms\n", frozenStep, took);
            EXPECT_LT(took, kFrozenBoundMs);
            // What the stuck call made belongs to it now: the close has nothing to wait for.
            EXPECT_LT(millisecondsOf([&] { transport->close(); }), 500.0);
        }
        // Once the server answers, the stuck call undoes its work: the device's name is free.
        server.resume();
        MidiDeviceSender sender(qvl::midi::createBackend());
        EXPECT_EQ(switchOnWhenFree(sender), MidiDeviceStatus::running);
        JackMidiReceiver receiver;
        std::string error;
        ASSERT_TRUE(receiver.open(error)) << error;
        EXPECT_TRUE(receiver.hasPort(kDevicePort));
    }
}

} // namespace
