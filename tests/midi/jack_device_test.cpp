// The device over JACK, against a private jackd or PipeWire that each test starts and stops.

#include "midi/backend.h"
#include "midi/midi_device_sender.h"
#include "midi/shared_device_backend.h"
#include "platform/linux/bounded_call.h"
#include "platform/midi_transport.h"
#include "platform/testing/child_process.h"
#include "platform/testing/jack_test_server.h"
#include "platform/testing/pipewire_test_server.h"
#include "platform/testing/test_audio_server_kind.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvl::midi::MidiDeviceSender;
using qvl::midi::MidiDeviceStatus;
using qvl::platform::MarkerClaim;
using qvl::platform::testing::ChildProcess;
using qvl::platform::testing::JackLoggingClient;
using qvl::platform::testing::JackMidiReceiver;
using qvl::platform::testing::JackTestServer;
using qvl::platform::testing::PipeWireTestServer;
using qvl::platform::testing::ReceivedMidi;
using qvl::platform::testing::TestAudioServer;
using qvl::platform::testing::TestAudioServerKind;

constexpr const char* kDevicePort = "QUORVEL:Detected notes";

constexpr std::uint8_t kPrimerChannel = 0x0F;

/** What the receiver got, without the notes that primed the link. */
std::vector<ReceivedMidi> receivedBesidePrimer(JackMidiReceiver& receiver) {
    std::vector<ReceivedMidi> got = receiver.received();
    std::erase_if(got, [](const ReceivedMidi& message) { return (message.status & 0x0F) == kPrimerChannel; });
    return got;
}

std::vector<ReceivedMidi> waitForMessages(JackMidiReceiver& receiver, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<ReceivedMidi> got = receivedBesidePrimer(receiver);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        got = receivedBesidePrimer(receiver);
    }
    return got;
}

/** Plays a note on the primer channel until the receiver hears it. A new link carries nothing
    until the cycles of both clients run with it, which on a loaded machine comes later than
    the server reports the connection; what is sent before is lost, as JACK loses it. */
bool primeLink(qvl::midi::Backend& backend, JackMidiReceiver& receiver) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (receiver.received().empty() && std::chrono::steady_clock::now() < deadline) {
        backend.send(0x90 | kPrimerChannel, 0, 1);
        backend.send(0x80 | kPrimerChannel, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !receiver.received().empty();
}

/** Opens the device; while another process holds the marker of the server, or the bring-up
    passed its second on a loaded machine, the open is tried again. */
MidiDeviceStatus openWhenFree(qvl::midi::Backend& backend) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    MidiDeviceStatus status = backend.open();
    while ((status == MidiDeviceStatus::inUse || status == MidiDeviceStatus::failed) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        status = backend.open();
    }
    return status;
}

/** Every switch-on against a frozen server fails; in use when another process holds the
    server's marker. */
void expectEachRefused(const std::vector<std::unique_ptr<MidiDeviceSender>>& senders) {
    for (const auto& sender : senders)
        EXPECT_TRUE(sender->status() == MidiDeviceStatus::failed || sender->status() == MidiDeviceStatus::inUse)
            << static_cast<int>(sender->status());
}

/** Switches the sender on; while another process holds the marker of the server, again. A
    switch-on whose bring-up passed its second on a loaded machine is waited out: the retries
    bring the device up. How long the last switch-on took goes to took. */
MidiDeviceStatus switchOnWhenFree(MidiDeviceSender& sender, std::chrono::duration<double, std::milli>* took = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto switchOn = [&] {
        const auto start = std::chrono::steady_clock::now();
        sender.setEnabled(true);
        if (took != nullptr)
            *took = std::chrono::steady_clock::now() - start;
    };
    // Calls of ours stuck on a server that has just resumed come back within moments; until
    // then a switch-on knows they are stuck and fails at once.
    const auto calmDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (qvl::platform::overdueBoundedTasks() > 0 && std::chrono::steady_clock::now() < calmDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    switchOn();
    while (sender.status() != MidiDeviceStatus::running && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sender.status() == MidiDeviceStatus::inUse ? 250 : 5));
        if (sender.status() == MidiDeviceStatus::inUse)
            switchOn();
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

/** How long after since the sender showed shown, or nothing when it did not within 10 s. */
std::optional<std::chrono::duration<double, std::milli>> timeUntilStatus(const MidiDeviceSender& sender,
                                                                         MidiDeviceStatus shown,
                                                                         std::chrono::steady_clock::time_point since) {
    const auto deadline = since + std::chrono::seconds(10);
    while (sender.status() != shown) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::steady_clock::now() - since;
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

using Server = TestAudioServerKind;

std::string serverName(const ::testing::TestParamInfo<Server>& info) { return testAudioServerName(info.param); }

/** The counts of this process's threads and open file descriptors. */
struct ProcessResources {
    std::size_t threads = 0;
    std::size_t descriptors = 0;
    bool operator==(const ProcessResources&) const = default;
};

ProcessResources processResources() {
    auto count = [](const char* folder) {
        const std::filesystem::directory_iterator entries(folder);
        return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
    };
    return {count("/proc/self/task"), count("/proc/self/fd")};
}

/** The counts once they hold still for a moment: the threads that end just after a
    switch-on (a probe's close, say) may still be there on a loaded machine. */
ProcessResources settledProcessResources() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    ProcessResources last = processResources();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const ProcessResources now = processResources();
        if (now == last)
            break;
        last = now;
    }
    return last;
}

/** The device cases, against a private jackd and a private PipeWire. A process loads one
    libjack.so.0 for good, so a PipeWire case in a process that has jackd2's runs again in a
    child process that finds PipeWire's first. */
class JackDevice : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        const std::string missing = missingForTestAudioServer(GetParam());
        if (!missing.empty())
            GTEST_SKIP() << missing;
        if (GetParam() == Server::jackd) {
            server = std::make_unique<JackTestServer>();
            return;
        }
        if (PipeWireTestServer::thisProcessLoadsPipeWiresJack())
            server = std::make_unique<PipeWireTestServer>();
        else
            runInAChildWithPipeWiresLibrary();
    }

    /** Whether the case runs in this process; when not, a child ran it. */
    bool runsHere() const { return server != nullptr; }

    void startServer() {
        std::string error;
        ASSERT_TRUE(server->start(error)) << error;
    }

    std::unique_ptr<TestAudioServer> server;

private:
    void runInAChildWithPipeWiresLibrary() {
        const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(test.test_suite_name()) + "." + test.name();
        const std::filesystem::path output =
            std::filesystem::temp_directory_path() / ("qvl_jack_device_" + std::to_string(::getpid()) + ".out");
        std::filesystem::remove(output);
        ChildProcess child;
        ChildProcess::Options options;
        options.outputFile = output.string();
        // Its result goes to the parent, not to a report file of its own.
        options.environment = {{"LD_LIBRARY_PATH", PipeWireTestServer::jackLibrarySearchPath()}, {"GTEST_OUTPUT", ""}};
#ifdef __SANITIZE_THREAD__
        // The thread sanitizer symbolizes the stack of every race it suppresses. The first one in
        // PipeWire's libjack, on a client's process thread, stalls that thread so long that
        // PipeWire then drops what the device sends. Races are still reported, by address.
        const char* sanitizerOptions = std::getenv("TSAN_OPTIONS");
        options.environment.emplace_back(
            "TSAN_OPTIONS", std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") + ":symbolize=0");
#endif
        std::string error;
        ASSERT_TRUE(child.start(std::filesystem::read_symlink("/proc/self/exe").string(), {"--gtest_filter=" + name},
                                options, error))
            << error;
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!child.hasExited(status) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream file(output);
        const std::string said{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::filesystem::remove(output);
        EXPECT_EQ(status, 0) << "the case in a child with PipeWire's libjack:\n" << said;
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("[ figure ]", 0) == 0)
                std::printf("%s\n", line.c_str());
        if (said.find("[  SKIPPED ] 1 test") != std::string::npos)
            GTEST_SKIP() << "skipped in the child with PipeWire's libjack:\n" << said;
        EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, JackDevice, ::testing::Values(Server::jackd, Server::pipewire), serverName);

/** A socket file where a jackd2 server would listen, with nobody listening: what a server
    that died leaves behind. Removed again with this object. */
class DeadServerSocket {
public:
    DeadServerSocket() {
        const char* name = std::getenv("JACK_DEFAULT_SERVER");
        path = "/dev/shm/jack_" + std::string(name != nullptr ? name : "default") + "_" + std::to_string(::geteuid()) +
               "_0";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        made = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~DeadServerSocket() { std::filesystem::remove(path); }
    DeadServerSocket(const DeadServerSocket&) = delete;
    DeadServerSocket& operator=(const DeadServerSocket&) = delete;

    bool made = false;

private:
    std::string path;
};

// jackd2's libjack is not even asked without a server: its first open in a process starts a
// thread whose object it deletes when the thread has not run within a second, and on a
// starved machine that thread then crashes the host. PipeWire's has no such socket to look at.
TEST_P(JackDevice, WithoutAServerTheDeviceIsUnsupported) {
    if (!runsHere())
        return;
    server->directClientsToNoServer();
    for (const bool leftBehind : {false, true}) {
        if (leftBehind && GetParam() != Server::jackd)
            continue;
        SCOPED_TRACE(leftBehind ? "a dead server's socket is left behind" : "no server's socket");
        std::optional<DeadServerSocket> dead;
        if (leftBehind) {
            dead.emplace();
            ASSERT_TRUE(dead->made);
        }
        const std::uint64_t callsBefore = qvl::platform::boundedTasksStarted();
        const std::unique_ptr<qvl::midi::Backend> backend = qvl::midi::createBackend();
        EXPECT_EQ(backend->open(), MidiDeviceStatus::unsupported);
        EXPECT_FALSE(backend->send(0x90, 60, 100));
        if (GetParam() == Server::jackd) {
            EXPECT_EQ(qvl::platform::boundedTasksStarted(), callsBefore) << "libjack was asked";
        }
    }
}

TEST_P(JackDevice, MessagesReachAClientConnectedToTheDevicePort) {
    if (!runsHere())
        return;
    startServer();
    std::unique_ptr<qvl::midi::Backend> backend = qvl::midi::createBackend();
    ASSERT_EQ(openWhenFree(*backend), MidiDeviceStatus::running);
    JackMidiReceiver receiver;
    std::string error;
    ASSERT_TRUE(receiver.open(error)) << error;
    ASSERT_TRUE(receiver.hasPort(kDevicePort));
    ASSERT_TRUE(receiver.connectFrom(kDevicePort));
    ASSERT_TRUE(primeLink(*backend, receiver));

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

TEST(JackDeviceMarker, OnlyOneHolderAtATime) {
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

TEST_P(JackDevice, AStoppedServerFailsTheNextSendsAndNothingHangs) {
    if (!runsHere())
        return;
    startServer();
    const std::unique_ptr<qvl::midi::Backend> backend = qvl::midi::createBackend();
    ASSERT_EQ(openWhenFree(*backend), MidiDeviceStatus::running);
    ASSERT_TRUE(backend->send(0x90, 60, 100));
    server->stop();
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

TEST_P(JackDevice, AKilledServerFailsTheOutputAndTheNextSwitchOnFindsANewServerOrNone) {
    if (!runsHere())
        return;
    for (const bool notePlaying : {false, true}) {
        SCOPED_TRACE(notePlaying ? "a note playing" : "no note playing");
        ASSERT_NO_FATAL_FAILURE(startServer());
        MidiDeviceSender sender(qvl::midi::createBackend());
        ASSERT_EQ(switchOnWhenFree(sender), MidiDeviceStatus::running);
        if (notePlaying)
            sender.enqueue(noteOn(60), sender.beginBlock(true, JackTestServer::kSampleRate));

        server->kill();
        const auto took = timeUntilNotRunning(sender);
        ASSERT_TRUE(took.has_value()) << "still running 10 s after the server was killed";
        // Failed; unsupported once a retry has found that no server runs.
        EXPECT_TRUE(sender.status() == MidiDeviceStatus::failed || sender.status() == MidiDeviceStatus::unsupported)
            << static_cast<int>(sender.status());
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
        server->stop();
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

TEST_P(JackDevice, ASwitchOnWhileTheServerIsFrozenFailsInTimeAndWorksOnceItResumesOrIsReplaced) {
    if (!runsHere())
        return;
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
                server->freeze();
                last.reset(); // its close is left waiting inside libjack
            } else if (before == Before::sendsFailed) {
                sender = std::make_unique<MidiDeviceSender>(qvl::midi::createBackend());
                ASSERT_EQ(switchOnWhenFree(*sender), MidiDeviceStatus::running);
                server->freeze();
                ASSERT_EQ(sendUntilFailed(*sender), MidiDeviceStatus::failed);
            } else {
                server->freeze();
            }
            if (sender == nullptr)
                sender = std::make_unique<MidiDeviceSender>(qvl::midi::createBackend());
            // The processor's initialize and the "MIDI" toggle both come here.
            const double took = millisecondsOf([&] { sender->setEnabled(true); });
            // In use: another process holds the server's marker, which is claimed before the
            // session; the bound holds all the same.
            EXPECT_TRUE(sender->status() == MidiDeviceStatus::failed || sender->status() == MidiDeviceStatus::inUse)
                << static_cast<int>(sender->status());
            std::printf("[ figure ] switch-on with the server frozen (%s): failed in %.0f ms\n", story, took);
            EXPECT_LT(took, kFrozenBoundMs);

            if (replaced) {
                server->kill();
                ASSERT_NO_FATAL_FAILURE(startServer());
            } else {
                server->resume();
            }
            EXPECT_EQ(switchOnWhenFree(*sender), MidiDeviceStatus::running);
        }
    }
}

// While a call of ours to a frozen server is stuck, every further switch-on fails at once:
// a project that makes many instances while the server hangs costs about one second.
TEST_P(JackDevice, SwitchOnsFromManyThreadsWhileTheServerIsFrozenFailTogetherInAboutASecond) {
    if (!runsHere())
        return;
    ASSERT_NO_FATAL_FAILURE(startServer());
    server->freeze();
    constexpr int kInstances = 6;
    std::vector<std::unique_ptr<MidiDeviceSender>> senders;
    for (int i = 0; i < kInstances; ++i)
        senders.push_back(std::make_unique<MidiDeviceSender>(qvl::midi::createBackend()));
    std::vector<double> took(kInstances, 0.0);
    const double all = millisecondsOf([&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < kInstances; ++i)
            threads.emplace_back([&, i] { took[i] = millisecondsOf([&] { senders[i]->setEnabled(true); }); });
        for (std::thread& thread : threads)
            thread.join();
    });
    std::sort(took.begin(), took.end());
    std::printf(
        "[ figure ] %d switch-ons from %d threads with the server frozen: all done in %.0f ms, each %.0f .. "
        "%.0f ms (%s)\n",
        kInstances, kInstances, all, took.front(), took.back(), testAudioServerName(GetParam()));
    expectEachRefused(senders);
    EXPECT_LT(all, kFrozenBoundMs);
    // Once it resumes, the first switch-on gets the device.
    server->resume();
    EXPECT_EQ(switchOnWhenFree(*senders[0]), MidiDeviceStatus::running);
}

// A project that makes instance after instance while the server hangs: the first waits for
// its stuck call, then every later one knows it is hung.
TEST_P(JackDevice, SwitchOnsOneAfterAnotherWhileTheServerIsFrozenFailAtOnceAfterTheFirst) {
    if (!runsHere())
        return;
    ASSERT_NO_FATAL_FAILURE(startServer());
    server->freeze();
    constexpr int kInstances = 8;
    std::vector<std::unique_ptr<MidiDeviceSender>> senders;
    std::vector<double> took;
    const double all = millisecondsOf([&] {
        for (int i = 0; i < kInstances; ++i) {
            senders.push_back(std::make_unique<MidiDeviceSender>(qvl::midi::createBackend()));
            took.push_back(millisecondsOf([&] { senders.back()->setEnabled(true); }));
        }
    });
    std::string each;
    for (const double ms : took)
        each += " " + std::to_string(static_cast<int>(ms));
    std::printf(
        "[ figure ] %d switch-ons one after another with the server frozen: %.0f ms in all, each (ms):%s (%s)\n",
        kInstances, all, each.c_str(), testAudioServerName(GetParam()));
    expectEachRefused(senders);
    // About a second for the first, which waits for its stuck call; the later ones know at once,
    // well within the second a wait for the server would take.
    EXPECT_LT(took.front(), kFrozenBoundMs);
    for (std::size_t i = 1; i < took.size(); ++i)
        EXPECT_LT(took[i], kFrozenBoundMs / 3) << "switch-on " << i << " waited for the frozen server";
    server->resume();
    EXPECT_EQ(switchOnWhenFree(*senders[0]), MidiDeviceStatus::running);
}

TEST_P(JackDevice, AServerThatFreezesDuringTheBringUpFailsThatStepInTimeAndLeavesNothingBehind) {
    if (!runsHere())
        return;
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
            ASSERT_TRUE(transport->serviceAvailable(std::chrono::steady_clock::now()));
            const std::vector<std::pair<const char*, std::function<bool()>>> bringUp = {
                {"openSession", [&] { return transport->openSession(kDescription.sessionName); }},
                {"createDevice", [&] { return transport->createDevice(kDescription); }},
                {"connect", [&] { return transport->connect(); }},
                {"attach", [&] { return transport->attach(); }},
                {"open", [&] { return transport->open(); }}};
            std::string failedStep = "none";
            for (const auto& [step, run] : bringUp) {
                if (std::string(step) == frozenStep)
                    server->freeze();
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
        server->resume();
        MidiDeviceSender sender(qvl::midi::createBackend());
        EXPECT_EQ(switchOnWhenFree(sender), MidiDeviceStatus::running);
        JackMidiReceiver receiver;
        std::string error;
        ASSERT_TRUE(receiver.open(error)) << error;
        EXPECT_TRUE(receiver.hasPort(kDevicePort));
    }
}

/** The host keeps SIGPIPE's default action, which ends the process, and leaves it unblocked
    on the thread that switches on, which every thread started from it inherits; libjack
    blocks it on the thread that opens the process's first client, here the test server's. */
void keepSigpipeDefault() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &action, nullptr), 0);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr), 0);
}

// A server killed while a step of the bring-up waits for it: the stuck call comes back with
// the loss, and what it made is undone or left to libjack on a thread of ours.
TEST_P(JackDevice, AServerKilledWhileAStepOfTheBringUpIsStuckLeavesTheHostRunning) {
    if (!runsHere())
        return;
    static constexpr qvl::platform::VirtualMidiDeviceDescription kDescription{.sessionName = "QUORVEL",
                                                                              .description = "Detected notes"};
    enum class After { killedWhileStuck, killedAfterTheUndo };
    for (const After after : {After::killedWhileStuck, After::killedAfterTheUndo}) {
        for (const char* const frozenStep : {"serviceAvailable", "openSession", "createDevice", "open"}) {
            SCOPED_TRACE(std::string("the server freezes before ") + frozenStep +
                         (after == After::killedWhileStuck ? ", then is killed" : ", resumes, then is killed"));
            ASSERT_NO_FATAL_FAILURE(startServer());
            ASSERT_NO_FATAL_FAILURE(keepSigpipeDefault());
            // What libjack says about our clients, before and after the loss, stays ours.
            ::testing::internal::CaptureStderr();
            auto transport = qvl::platform::createMidiTransport();
            ASSERT_TRUE(transport->loadLibrary());
            const std::vector<std::pair<const char*, std::function<bool()>>> bringUp = {
                {"serviceAvailable", [&] { return transport->serviceAvailable(std::chrono::steady_clock::now()); }},
                {"openSession", [&] { return transport->openSession(kDescription.sessionName); }},
                {"createDevice", [&] { return transport->createDevice(kDescription); }},
                {"connect", [&] { return transport->connect(); }},
                {"attach", [&] { return transport->attach(); }},
                {"open", [&] { return transport->open(); }}};
            for (const auto& [step, run] : bringUp) {
                if (std::string(step) == frozenStep)
                    server->freeze();
                if (!run())
                    break;
            }
            if (after == After::killedAfterTheUndo) {
                server->resume();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            server->kill();
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the stuck call's late step runs
            transport->close();
            transport.reset();
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        }
    }
    // Still here: a new server gets the device.
    ASSERT_NO_FATAL_FAILURE(startServer());
    MidiDeviceSender sender(qvl::midi::createBackend());
    EXPECT_EQ(switchOnWhenFree(sender), MidiDeviceStatus::running);
}

// A server killed at any moment of a switch-on, from the probe to the activated client.
TEST_P(JackDevice, AServerKilledAtAnyMomentOfASwitchOnLeavesTheHostRunning) {
    if (!runsHere())
        return;
    std::vector<int> statuses;
    for (int delayMs = 0; delayMs <= 80; delayMs += 5) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms into the switch-on");
        ASSERT_NO_FATAL_FAILURE(startServer());
        ASSERT_NO_FATAL_FAILURE(keepSigpipeDefault());
        MidiDeviceSender sender(qvl::midi::createBackend());
        std::thread switchOn([&] { sender.setEnabled(true); });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        server->kill();
        switchOn.join();
        statuses.push_back(static_cast<int>(sender.status()));
        // A switch-on that got through fails at once; the next one finds no server.
        ASSERT_TRUE(timeUntilNotRunning(sender).has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string said;
    for (const int status : statuses)
        said += std::to_string(status) + " ";
    std::printf("[ figure ] statuses of switch-ons with the server killed 0, 5 .. 80 ms in: %s(%s)\n", said.c_str(),
                testAudioServerName(GetParam()));
}

// Each loss of the server and switch-on: what the lost client held is given back, and the
// switch-on does not wait for a thread of the lost client that never ends.
TEST_P(JackDevice, TenLossesAndSwitchOnsLeaveTheThreadsAndDescriptorsAsAfterTheFirstOpenAndSwitchOnAtOnce) {
    if (!runsHere())
        return;
    ASSERT_NO_FATAL_FAILURE(startServer());
    MidiDeviceSender sender(qvl::midi::createBackend());
    ASSERT_EQ(switchOnWhenFree(sender), MidiDeviceStatus::running);
    const ProcessResources first = settledProcessResources();
    std::vector<double> switchOnMs;
    for (int loss = 1; loss <= 10; ++loss) {
        SCOPED_TRACE(loss);
        server->kill();
        ASSERT_TRUE(timeUntilNotRunning(sender).has_value()) << "still running 10 s after the server was killed";
        ASSERT_NO_FATAL_FAILURE(startServer());
        std::chrono::duration<double, std::milli> took{};
        ASSERT_EQ(switchOnWhenFree(sender, &took), MidiDeviceStatus::running);
        switchOnMs.push_back(took.count());
        // A close that frees a lost client runs on a thread of its own, which ends just after.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        ProcessResources now = processResources();
        while (!(now == first) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            now = processResources();
        }
        EXPECT_EQ(now.threads, first.threads);
        EXPECT_EQ(now.descriptors, first.descriptors);
    }
    std::sort(switchOnMs.begin(), switchOnMs.end());
    std::printf("[ figure ] switch-on after a loss: median %.1f ms, longest %.1f ms (%s)\n", switchOnMs[5],
                switchOnMs.back(), testAudioServerName(GetParam()));
    // Waiting out a lost client's thread costs half a second each time: a median under that
    // shows it was not waited out, however loaded the machine.
    EXPECT_LT(switchOnMs[5], 500.0);
}

/** Plays a note now and then into the sender until a client connected to the device port
    hears one: the device is up and reaches other applications. The seconds since since, or
    nothing when that did not happen within a generous minute. */
std::optional<double> secondsUntilRunningAndHeard(MidiDeviceSender& sender,
                                                  std::chrono::steady_clock::time_point since) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    JackMidiReceiver receiver;
    bool connected = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (sender.status() == MidiDeviceStatus::running && !connected) {
            std::string error;
            connected = receiver.open(error) && receiver.hasPort(kDevicePort) && receiver.connectFrom(kDevicePort);
            if (!connected)
                receiver.close();
        }
        if (connected) {
            qvl::NoteEvent event = noteOn(64);
            sender.enqueue(event, sender.beginBlock(true, JackTestServer::kSampleRate));
            event.isOff = 1;
            sender.enqueue(event, sender.beginBlock(true, JackTestServer::kSampleRate));
            if (!receiver.received().empty())
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

/** Keeps queueing notes into the sender for a while, as a host that plays on. */
void playFor(MidiDeviceSender& sender, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (int note = 0; std::chrono::steady_clock::now() < end; ++note) {
        qvl::NoteEvent event = noteOn(40 + note % 40);
        sender.enqueue(event, sender.beginBlock(true, JackTestServer::kSampleRate));
        event.isOff = 1;
        sender.enqueue(event, sender.beginBlock(true, JackTestServer::kSampleRate));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The output follows the server while it is on: each case ends once the status is running
// and a note reaches a client of the server, whenever that is.
TEST_P(JackDevice, TheDeviceComesBackByItselfAfterARestartBehindASlowClientWhenTheServerStartsLateAndAfterAFreeze) {
    if (!runsHere())
        return;
    enum class Row { restart, slowClient, lateAnswer, lateServer, freeze };
    const std::pair<Row, const char*> rows[] = {{Row::restart, "the server killed and a new one started"},
                                                {Row::slowClient, "a client sleeps 200 ms in each notification"},
                                                {Row::lateAnswer, "the server answers the switch-on 1.3 s late"},
                                                {Row::lateServer, "switched on without a server, then one starts"},
                                                {Row::freeze, "the server frozen for 2 s, then resumed"}};
    for (const auto& [row, story] : rows) {
        SCOPED_TRACE(story);
        std::unique_ptr<qvl::platform::testing::JackSlowClient> slow;
        auto sender = std::make_unique<MidiDeviceSender>(qvl::midi::createBackend());
        auto since = std::chrono::steady_clock::now();
        switch (row) {
            case Row::restart:
                ASSERT_NO_FATAL_FAILURE(startServer());
                ASSERT_EQ(switchOnWhenFree(*sender), MidiDeviceStatus::running);
                server->kill();
                ASSERT_TRUE(timeUntilNotRunning(*sender).has_value());
                ASSERT_NO_FATAL_FAILURE(startServer());
                since = std::chrono::steady_clock::now();
                break;
            case Row::slowClient: {
                ASSERT_NO_FATAL_FAILURE(startServer());
                slow = std::make_unique<qvl::platform::testing::JackSlowClient>();
                std::string error;
                ASSERT_TRUE(slow->open(std::chrono::milliseconds(200), error)) << error;
                since = std::chrono::steady_clock::now();
                const double took = millisecondsOf([&] { sender->setEnabled(true); });
                std::printf("[ figure ] switch-on behind a slow client answered %d in %.0f ms (%s)\n",
                            static_cast<int>(sender->status()), took, testAudioServerName(GetParam()));
                EXPECT_LT(took, kFrozenBoundMs + 1000.0); // the bounded second, and a retry under way
                break;
            }
            case Row::lateAnswer: {
                // Slow, not frozen: the switch-on's bring-up gives up after its second, and
                // the server answers a moment later.
                ASSERT_NO_FATAL_FAILURE(startServer());
                server->freeze();
                std::thread resume([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
                    server->resume();
                });
                const double took = millisecondsOf([&] { sender->setEnabled(true); });
                const MidiDeviceStatus answered = sender->status();
                resume.join();
                since = std::chrono::steady_clock::now();
                std::printf("[ figure ] switch-on with the server answering late answered %d in %.0f ms (%s)\n",
                            static_cast<int>(answered), took, testAudioServerName(GetParam()));
                EXPECT_LT(took, kFrozenBoundMs);
                EXPECT_TRUE(answered == MidiDeviceStatus::failed || answered == MidiDeviceStatus::inUse)
                    << static_cast<int>(answered);
                break;
            }
            case Row::lateServer: {
                // Killed, so that the next server takes its place under the same name: the
                // environment that tells clients where to look stays as the retries read it.
                server->kill();
                sender->setEnabled(true);
                EXPECT_EQ(sender->status(), MidiDeviceStatus::unsupported);
                // The retries find no server either, and say so.
                const std::uint64_t looks = qvl::platform::midiServiceLooks();
                const std::uint64_t tasks = qvl::platform::boundedTasksStarted();
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                EXPECT_EQ(sender->status(), MidiDeviceStatus::unsupported);
                const std::uint64_t probes = qvl::platform::midiServiceLooks() - looks;
                const std::uint64_t threads = qvl::platform::boundedTasksStarted() - tasks;
                std::printf("[ figure ] %llu probes (%llu threads) in 2.5 s without a server (%s)\n",
                            static_cast<unsigned long long>(probes), static_cast<unsigned long long>(threads),
                            testAudioServerName(GetParam()));
                EXPECT_GE(probes, 1u);
                EXPECT_LE(probes, 6u) << "more than about two probes a second";
                if (GetParam() == Server::jackd) {
                    EXPECT_EQ(threads, 0u) << "jackd2's absence is told without a libjack call";
                }
                ASSERT_NO_FATAL_FAILURE(startServer());
                since = std::chrono::steady_clock::now();
                break;
            }
            case Row::freeze: {
                // Nothing is played until the freeze is told: the hung server's cycles tell
                // it, not a note that cannot be sent. The client is kept, so it carries on
                // with no bring-up.
                ASSERT_NO_FATAL_FAILURE(startServer());
                ASSERT_EQ(switchOnWhenFree(*sender), MidiDeviceStatus::running);
                const auto frozenAt = std::chrono::steady_clock::now();
                server->freeze();
                const auto failed = timeUntilStatus(*sender, MidiDeviceStatus::failed, frozenAt);
                const std::uint64_t looks = qvl::platform::midiServiceLooks();
                if (failed.has_value())
                    playFor(*sender,
                            std::chrono::milliseconds(2000) - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  std::chrono::steady_clock::now() - frozenAt));
                server->resume();
                since = std::chrono::steady_clock::now();
                ASSERT_TRUE(failed.has_value())
                    << "status " << static_cast<int>(sender->status()) << ": not failed within 10 s of the freeze";
                const auto running = timeUntilStatus(*sender, MidiDeviceStatus::running, since);
                ASSERT_TRUE(running.has_value())
                    << "status " << static_cast<int>(sender->status()) << ": not running within 10 s of the resume";
                std::printf("[ figure ] failed %.0f ms after the freeze, running %.0f ms after the resume (%s)\n",
                            failed->count(), running->count(), testAudioServerName(GetParam()));
                EXPECT_EQ(qvl::platform::midiServiceLooks(), looks) << "the device was brought up anew";
                break;
            }
        }
        const std::optional<double> back = secondsUntilRunningAndHeard(*sender, since);
        ASSERT_TRUE(back.has_value()) << "status " << static_cast<int>(sender->status())
                                      << ": no note reached the server within a minute";
        std::printf("[ figure ] running and heard %.2f s after %s (%s)\n", *back, story,
                    testAudioServerName(GetParam()));
        sender.reset();
        slow.reset();
    }
}

/** This process's memory mappings: those of a file (a library, a JACK server's shared memory
    or semaphores) and anonymous ones, whose count also moves with the allocator and with the
    stacks the C library keeps for new threads. */
struct Mappings {
    std::size_t named = 0;
    std::size_t anonymous = 0;
};

Mappings processMappings() {
    std::ifstream maps("/proc/self/maps");
    Mappings counts;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string address, permissions, offset, device, inode, path;
        fields >> address >> permissions >> offset >> device >> inode >> path;
        ++(path.empty() || path[0] == '[' ? counts.anonymous : counts.named);
    }
    return counts;
}

// Anonymous mappings that the allocator and the C library's stack cache may add over the
// run; what one restart would leak (a thread's stack and guard, say) is twice as many in all.
constexpr std::size_t kAnonymousSlack = 40;

// Restart after restart, the device comes back by itself, and what each lost client held,
// and each retry, is given back.
TEST_P(JackDevice, FiftyRestartsBringTheDeviceBackEachTimeAndLeaveThreadsDescriptorsAndMappingsAsAfterTheFirst) {
    if (!runsHere())
        return;
    constexpr int kRestarts = 50;
    ASSERT_NO_FATAL_FAILURE(startServer());
    MidiDeviceSender sender(qvl::midi::createBackend());
    ASSERT_EQ(switchOnWhenFree(sender), MidiDeviceStatus::running);
    ProcessResources first;
    Mappings firstMappings;
    std::vector<double> backSeconds;
    for (int restart = 1; restart <= kRestarts; ++restart) {
        SCOPED_TRACE(restart);
        server->kill();
        ASSERT_TRUE(timeUntilNotRunning(sender).has_value()) << "still running 10 s after the server was killed";
        ASSERT_NO_FATAL_FAILURE(startServer());
        const auto answered = std::chrono::steady_clock::now();
        const auto deadline = answered + std::chrono::minutes(1);
        while (sender.status() != MidiDeviceStatus::running && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(sender.status(), MidiDeviceStatus::running);
        backSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count());
        if (restart == 1) {
            first = settledProcessResources();
            firstMappings = processMappings();
            continue;
        }
        // The threads that end just after a bring-up (a probe's close, say) are let end.
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        ProcessResources now = processResources();
        Mappings mappings = processMappings();
        while (!(now == first && mappings.named == firstMappings.named) && std::chrono::steady_clock::now() < settle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            now = processResources();
            mappings = processMappings();
        }
        EXPECT_EQ(now.threads, first.threads);
        EXPECT_EQ(now.descriptors, first.descriptors);
        EXPECT_EQ(mappings.named, firstMappings.named);
        // The thread sanitizer keeps what it knows of every ended thread in anonymous mappings
        // of its own, so there the count grows with the threads each bring-up starts and ends,
        // most with PipeWire's libjack, which starts more of them per client; without it the
        // count holds with either server.
#ifndef __SANITIZE_THREAD__
        EXPECT_LE(mappings.anonymous, firstMappings.anonymous + kAnonymousSlack);
#endif
        if (restart == kRestarts)
            std::printf(
                "[ figure ] after restart 1 and %d: %zu and %zu threads, %zu and %zu descriptors, %zu and %zu "
                "file mappings, %zu and %zu anonymous ones (%s)\n",
                kRestarts, first.threads, now.threads, first.descriptors, now.descriptors, firstMappings.named,
                mappings.named, firstMappings.anonymous, mappings.anonymous, testAudioServerName(GetParam()));
    }
    std::sort(backSeconds.begin(), backSeconds.end());
    std::printf("[ figure ] back by itself after a restart: median %.2f s, longest %.2f s over %d restarts (%s)\n",
                backSeconds[backSeconds.size() / 2], backSeconds.back(), kRestarts, testAudioServerName(GetParam()));
}

/** What the host's logging client logged and heard over half a second. */
JackLoggingClient::Counts countOverHalfASecond(const JackLoggingClient& host) {
    const JackLoggingClient::Counts start = host.counts();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const JackLoggingClient::Counts end = host.counts();
    return {end.logged - start.logged, end.heard - start.heard};
}

/** A real-time jackd and a host's own logging client on it. */
class JackDeviceOnARealTimeServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (JackTestServer::program().empty())
            GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
        std::string error;
        if (!JackTestServer::realTimeAllowed(error))
            GTEST_SKIP() << error;
        ASSERT_TRUE(server.start(error)) << error;
        ASSERT_TRUE(host.open(error)) << error;
    }

    JackTestServer server{true};
    JackLoggingClient host;
};

// On a real-time server every client's process thread writes through libjack's one message
// thread for the whole process; a host must go on hearing its own messages while the device
// is open.
TEST_F(JackDeviceOnARealTimeServer, TheHostHearsItsOwnProcessThreadMessagesBeforeWhileAndAfterTheDeviceIsOpen) {
    const JackLoggingClient::Counts before = countOverHalfASecond(host);
    ASSERT_TRUE(host.processRunsRealTime()) << "the server gave its clients no real-time scheduling";

    // Every open of the device sets its thread-init callback again.
    std::unique_ptr<qvl::midi::Backend> backend = qvl::midi::createBackend();
    ASSERT_EQ(openWhenFree(*backend), MidiDeviceStatus::running);
    const JackLoggingClient::Counts open = countOverHalfASecond(host);
    backend.reset();
    const JackLoggingClient::Counts after = countOverHalfASecond(host);
    backend = qvl::midi::createBackend();
    ASSERT_EQ(openWhenFree(*backend), MidiDeviceStatus::running);
    const JackLoggingClient::Counts reopened = countOverHalfASecond(host);
    backend.reset();
    host.close();

    auto said = [](const JackLoggingClient::Counts& counts) {
        return std::to_string(counts.heard) + " of " + std::to_string(counts.logged);
    };
    std::printf("[ figure ] the host heard %s messages before, %s with the device open, %s after, %s reopened\n",
                said(before).c_str(), said(open).c_str(), said(after).c_str(), said(reopened).c_str());
    // Each message reaches the handler a little after it is written, and libjack drops one
    // now and then when its message thread is busy: a window hears nearly all it logged.
    const std::pair<const char*, JackLoggingClient::Counts> windows[] = {
        {"before", before}, {"open", open}, {"after", after}, {"reopened", reopened}};
    for (const auto& [name, counts] : windows) {
        SCOPED_TRACE(name);
        EXPECT_GT(counts.logged, 10u);
        EXPECT_GE(counts.heard * 10, counts.logged * 8);
        EXPECT_GE(counts.heard * 10, before.heard * 8);
    }
}

// jackd2 runs the thread-init callback on its message thread whenever it gets to it, which
// may be after jack_set_thread_init_callback returned; that thread is never ours.
TEST_F(JackDeviceOnARealTimeServer, TheHostHearsItsOwnProcessThreadMessagesOverHundredsOfBringUps) {
    constexpr int kBringUps = 300;
    constexpr int kEvery = 50;
    std::string said;
    int firstDeaf = 0;
    for (int bringUp = 1; bringUp <= kBringUps; ++bringUp) {
        std::unique_ptr<qvl::midi::Backend> backend = qvl::midi::createBackend();
        ASSERT_EQ(openWhenFree(*backend), MidiDeviceStatus::running) << bringUp;
        backend.reset();
        if (bringUp % kEvery != 0)
            continue;
        const JackLoggingClient::Counts counts = countOverHalfASecond(host);
        said += " " + std::to_string(counts.heard) + "/" + std::to_string(counts.logged);
        if (counts.heard * 10 < counts.logged * 8 && firstDeaf == 0)
            firstDeaf = bringUp;
    }
    host.close();
    std::printf("[ figure ] heard of logged after every %d of %d bring-ups:%s\n", kEvery, kBringUps, said.c_str());
    EXPECT_EQ(firstDeaf, 0) << "the host stopped hearing its messages by bring-up " << firstDeaf;
}

} // namespace
