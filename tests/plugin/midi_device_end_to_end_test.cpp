// The device output end to end: the built bundle in the test host, processing in real time
// at the pace of the audio, with a private jackd and a JACK client of the test connected to
// the plug-in's device port; the cases whose plug-in runs in a second process also against a
// private PipeWire.

#include "platform/testing/child_process.h"
#include "platform/testing/jack_test_server.h"
#include "platform/testing/pipewire_test_server.h"
#include "platform/testing/test_audio_server_kind.h"
#include "tests/host/test_host.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fixed_host_lists.h"
#include "tests/support/processor_instance.h"
#include "tools/signals/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qvl::test_host;
using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::platform::testing::ChildProcess;
using qvl::platform::testing::JackMidiReceiver;
using qvl::platform::testing::JackTestServer;
using qvl::platform::testing::PipeWireTestServer;
using qvl::platform::testing::ReceivedMidi;
using qvl::platform::testing::TestAudioServer;
using qvl::platform::testing::TestAudioServerKind;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
constexpr ParamID kMidiDeviceOut = 24;
constexpr const char* kDevicePort = "QUORVEL:Detected notes";
// A message reaches the test client within this time after it is due: the sender's 1 ms poll
// and the next JACK period, with ample room for a loaded machine.
const auto kLateBound = std::chrono::duration<double>(20 * JackTestServer::periodSeconds());

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

/** A note-on or note-off of the event bus, with when the device should play it. */
struct DueMessage {
    std::uint8_t status;
    std::uint8_t pitch;
    std::int64_t dueNs;
};

qvl::signals::Signal melody() {
    qvl::signals::SequenceBuilder builder;
    builder.rest(0.2);
    for (const int pitch : {60, 64, 67, 72, 69, 65, 62, 57})
        builder.then(pitch, 0.25, 0.5f).rest(0.05);
    return builder.render(kRate, 1, 0.3).audio;
}

/** Plays audio through the host in real time, block by block at the audio's pace; calls
    beforeBlock with each block's start sample. Returns the event bus's notes with their due
    times on the steady clock. */
std::vector<DueMessage> playAtRealPace(PluginHost& host, const qvl::signals::Signal& audio,
                                       const std::function<void(std::size_t)>& beforeBlock = {}) {
    std::vector<DueMessage> due;
    const Clock::time_point start = Clock::now();
    for (std::size_t first = 0; first + kBlock <= audio.size(); first += kBlock) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(first) / kRate));
        if (beforeBlock)
            beforeBlock(first);
        const std::vector<float> channel(audio.begin() + static_cast<std::ptrdiff_t>(first),
                                         audio.begin() + static_cast<std::ptrdiff_t>(first + kBlock));
        const std::int64_t blockNs = nowNs();
        const BlockResult result = host.processBlock(kBlock, {channel, channel});
        EXPECT_EQ(result.result, kResultOk);
        for (const Event& event : result.events) {
            const auto dueNs = blockNs + static_cast<std::int64_t>(event.sampleOffset / kRate * 1e9);
            if (event.type == Event::kNoteOnEvent)
                due.push_back({0x90, static_cast<std::uint8_t>(event.noteOn.pitch), dueNs});
            else if (event.type == Event::kNoteOffEvent)
                due.push_back({0x80, static_cast<std::uint8_t>(event.noteOff.pitch), dueNs});
        }
    }
    return due;
}

std::vector<ReceivedMidi> waitForMessages(JackMidiReceiver& receiver, std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::vector<ReceivedMidi> got = receiver.received();
    while (got.size() < count && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got = receiver.received();
    }
    return got;
}

/** The status of the processor's last "qvl.midi.status" answer, or -1. */
int64 lastAnsweredStatus(PluginHost& host) {
    const auto& deliveries = host.processorProxy().deliveries();
    for (auto it = deliveries.rbegin(); it != deliveries.rend(); ++it) {
        const auto status = it->ints.find("status");
        if (it->messageId == "qvl.midi.status" && status != it->ints.end())
            return status->second;
    }
    return -1;
}

int64 queriedStatus(PluginHost& host) {
    EXPECT_EQ(host.sendToProcessor("qvl.midi.query"), kResultOk);
    return lastAnsweredStatus(host);
}

/** The device status once the output runs. The device's marker is machine-wide: while a test
    run elsewhere on the machine holds it, the output is in use and is switched on again. A
    bring-up that passed its second on a loaded machine fails, and its retries bring the
    device up: that is waited for. */
int64 runningStatus(PluginHost& host) {
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    int64 status = queriedStatus(host);
    while ((status == 2 || status == 4) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(status == 2 ? 250 : 20));
        if (status == 2)
            EXPECT_EQ(host.sendToProcessor("qvl.midi.set", {{"enabled", 1}}), kResultOk);
        else
            EXPECT_EQ(host.sendToProcessor("qvl.midi.query"), kResultOk);
        status = lastAnsweredStatus(host);
    }
    return status;
}

/** The second process of the device tests, its standard error kept in a file of its own. */
class DeviceUser {
public:
    explicit DeviceUser(std::vector<std::string> arguments = {},
                        std::vector<std::pair<std::string, std::string>> environment = {}) {
        errorFile = (std::filesystem::temp_directory_path() /
                     ("qvl_device_user_" + std::to_string(::getpid()) + "_" + std::to_string(++started) + ".err"))
                        .string();
        std::filesystem::remove(errorFile);
        ChildProcess::Options options;
        options.talkative = true;
        options.outputFile = errorFile;
        // The leak checker's count of suppressed leaks (PipeWire's libjack has one) is not
        // the plug-in's text.
        const char* leakOptions = std::getenv("LSAN_OPTIONS");
        environment.emplace_back("LSAN_OPTIONS",
                                 std::string(leakOptions != nullptr ? leakOptions : "") + ":print_suppressions=0");
        options.environment = std::move(environment);
        arguments.insert(arguments.begin(), QVL_BUNDLE_PATH);
        std::string error;
        EXPECT_TRUE(child.start(QVL_MIDI_DEVICE_USER, arguments, options, error)) << error;
    }
    ~DeviceUser() { std::filesystem::remove(errorFile); }

    std::string ask(const std::string& command) {
        EXPECT_TRUE(child.writeLine(command));
        return reply();
    }
    std::string reply() { return child.readLine(std::chrono::seconds(60)).value_or("(no answer)"); }
    /** The first answer once the output runs; while a test run elsewhere on the machine holds
        the device, it is switched on again; while a bring-up that passed its second on a
        loaded machine is retried, the status is asked again. */
    std::string runningReply() {
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        std::string answer = reply();
        while ((answer == "status 2" || answer == "status 4") && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(answer == "status 2" ? 250 : 20));
            answer = ask(answer == "status 2" ? "on" : "query");
        }
        return answer;
    }
    /** The exit status once it ended (within 30 s), or -1. */
    ChildProcess& process() { return child; }
    int exitStatus() {
        int status = -1;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!child.hasExited(status) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return child.running() ? -1 : status;
    }
    std::string errorOutput() const {
        std::ifstream file(errorFile);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    static inline int started = 0;
    std::string errorFile;
    ChildProcess child;
};

/** How long "shutdown" took in a "closed MS loaded L" answer, and whether the module stayed. */
struct ClosedAnswer {
    long milliseconds = -1;
    int loaded = -1;
};
ClosedAnswer parseClosed(const std::string& answer) {
    ClosedAnswer closed;
    std::sscanf(answer.c_str(), "closed %ld loaded %d", &closed.milliseconds, &closed.loaded);
    return closed;
}

constexpr const char* kNoServer = "qvl-test-nobody-runs-this";

class MidiDeviceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (JackTestServer::program().empty())
            GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
    }

    void connectReceiver() {
        std::string error;
        ASSERT_TRUE(receiver.open(error)) << error;
        ASSERT_TRUE(receiver.hasPort(kDevicePort)) << "other applications do not see the device port";
        ASSERT_TRUE(receiver.connectFrom(kDevicePort));
    }

    JackTestServer server;
    JackMidiReceiver receiver;
};

TEST_F(MidiDeviceEndToEnd, TheMelodyReachesAnotherApplicationInOrderAndOnTime) {
    PluginHost host{QVL_BUNDLE_PATH};
    ASSERT_EQ(runningStatus(host), 1);
    // The controller's "MIDI device out" follows the answered status.
    EXPECT_EQ(host.setNormalized(kMidiDeviceOut, 1.0), kResultOk);
    EXPECT_EQ(host.normalized(kMidiDeviceOut), 1.0);
    connectReceiver();
    host.startProcessing(kRate, kBlock, kRealtime);

    // A JACK client that misses its cycle on a busy machine loses that cycle's messages, so
    // the melody gets up to three tries to arrive whole.
    std::string tries;
    bool whole = false;
    for (int attempt = 1; attempt <= 3 && !whole; ++attempt) {
        const std::size_t before = receiver.received().size();
        const std::vector<DueMessage> due = playAtRealPace(host, melody());
        ASSERT_GE(due.size(), 12u) << "the melody's notes were not detected";
        std::vector<ReceivedMidi> got = waitForMessages(receiver, before + due.size());
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
        whole = got.size() == due.size();
        tries += "\ntry " + std::to_string(attempt) + ": " + std::to_string(got.size()) + " of " +
                 std::to_string(due.size()) + " messages";
        if (!whole)
            continue;
        auto worst = std::chrono::nanoseconds::zero();
        for (std::size_t i = 0; i < due.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].status, due[i].status);
            EXPECT_EQ(got[i].data1, due[i].pitch);
            EXPECT_EQ(got[i].data2 == 0, due[i].status == 0x80);
            const auto late = std::chrono::nanoseconds(got[i].arrivalNs - due[i].dueNs);
            EXPECT_GE(late.count(), 0) << "delivered before it was due";
            worst = std::max(worst, late);
        }
        EXPECT_LE(worst, kLateBound) << "latest message " << std::chrono::duration<double, std::milli>(worst).count()
                                     << " ms after it was due";
    }
    EXPECT_TRUE(whole) << tries;
    EXPECT_TRUE(host.shutDown().empty());
}

TEST_F(MidiDeviceEndToEnd, ASecondProcessFindsTheDeviceInUseUntilTheFirstLetsGo) {
    auto first = std::make_unique<PluginHost>(QVL_BUNDLE_PATH);
    ASSERT_EQ(runningStatus(*first), 1);

    ChildProcess second;
    ChildProcess::Options options;
    options.talkative = true;
    std::string error;
    ASSERT_TRUE(second.start(QVL_MIDI_DEVICE_USER, {QVL_BUNDLE_PATH}, options, error)) << error;
    const auto timeout = std::chrono::seconds(60);
    EXPECT_EQ(second.readLine(timeout), "status 2");
    EXPECT_TRUE(second.writeLine("on"));
    EXPECT_EQ(second.readLine(timeout), "status 2");

    EXPECT_TRUE(first->shutDown().empty());
    first.reset();
    EXPECT_TRUE(second.writeLine("on"));
    EXPECT_EQ(second.readLine(timeout), "status 1");
    EXPECT_TRUE(second.writeLine("quit"));
    int exitStatus = -1;
    const auto deadline = Clock::now() + timeout;
    while (!second.hasExited(exitStatus) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(MidiDeviceEndToEnd, AServerStoppedWhileNotesPlayFailsTheOutputAndNothingHangs) {
    PluginHost host{QVL_BUNDLE_PATH};
    ASSERT_EQ(runningStatus(host), 1);
    connectReceiver();
    host.startProcessing(kRate, kBlock, kRealtime);
    const std::size_t stopAt = static_cast<std::size_t>(kRate * 1.0); // after the third note began
    const std::vector<DueMessage> due = playAtRealPace(host, melody(), [&](std::size_t first) {
        if (first >= stopAt && first < stopAt + kBlock)
            server.stop();
    });
    EXPECT_FALSE(receiver.received().empty());
    // Failed, until a retry finds that no server runs.
    const int64 down = queriedStatus(host);
    EXPECT_TRUE(down == 4 || down == 3) << down;
    EXPECT_EQ(host.normalized(kMidiDeviceOut), 0.0);
    // Switching on again finds no server. The JACK library frees every client of a process
    // that is still open when it opens one after its server went away, so the test's own
    // client goes first.
    receiver.close();
    EXPECT_EQ(host.sendToProcessor("qvl.midi.set", {{"enabled", 1}}), kResultOk);
    EXPECT_EQ(lastAnsweredStatus(host), 3);
    EXPECT_TRUE(host.shutDown().empty());
}

// The server restarted while a note is held: the device comes back by itself, the controller's
// "MIDI device out" (the editor's light) follows, and the new server hears the held note; the
// notes that began and ended while it was down are not sent late.
TEST_F(MidiDeviceEndToEnd, AServerRestartedWhileNotesPlayBringsTheDeviceBackWithTheNoteSoundingThen) {
    PluginHost host{QVL_BUNDLE_PATH};
    ASSERT_EQ(runningStatus(host), 1);
    connectReceiver();
    host.startProcessing(kRate, kBlock, kRealtime);
    qvl::signals::SequenceBuilder builder;
    builder.rest(0.2).then(67, 0.5, 0.5f).rest(0.1).then(72, 0.4, 0.5f).rest(0.1).then(60, 3.0, 0.5f);
    const qvl::signals::Signal audio = builder.render(kRate, 1, 0.3).audio;
    const std::size_t killAt = static_cast<std::size_t>(kRate * 0.6);  // 67 sounds
    const std::size_t pauseAt = static_cast<std::size_t>(kRate * 1.8); // 72 came and went, 60 is held
    const qvl::signals::Signal before(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(pauseAt));
    playAtRealPace(host, before, [&](std::size_t first) {
        if (first >= killAt && first < killAt + kBlock) {
            receiver.close(); // libjack frees a lost server's clients at the next open
            server.kill();
        }
    });
    const int64 down = queriedStatus(host);
    EXPECT_TRUE(down == 4 || down == 3) << down;
    EXPECT_EQ(host.normalized(kMidiDeviceOut), 0.0);

    // The host waits between blocks; the server comes back meanwhile.
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (queriedStatus(host) != 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(lastAnsweredStatus(host), 1) << "the device did not come back by itself";
    EXPECT_EQ(host.normalized(kMidiDeviceOut), 1.0);
    JackMidiReceiver again;
    ASSERT_TRUE(again.open(error)) << error;
    ASSERT_TRUE(again.hasPort(kDevicePort));
    ASSERT_TRUE(again.connectFrom(kDevicePort));

    const qvl::signals::Signal after(audio.begin() + static_cast<std::ptrdiff_t>(pauseAt), audio.end());
    const std::vector<DueMessage> due = playAtRealPace(host, after);
    const std::vector<ReceivedMidi> got = waitForMessages(again, 2);
    ASSERT_FALSE(got.empty()) << "the held note was not sent to the new server";
    EXPECT_EQ(got[0].status, 0x90);
    EXPECT_EQ(got[0].data1, 60);
    for (const ReceivedMidi& message : got)
        EXPECT_TRUE(message.data1 != 67 && message.data1 != 72) << "a note of the time it was down came late";
    EXPECT_TRUE(host.shutDown().empty());
}

TEST_F(MidiDeviceEndToEnd, ProcessAllocatesNothingWhileTheDeviceRuns) {
    qvl::test::ProcessorInstance processor = qvl::test::makeProcessor();
    connectReceiver();
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);

    const qvl::signals::Signal audio = melody();
    qvl::test_host::AudioBus input(2, kBlock);
    qvl::test_host::AudioBus output(2, kBlock);
    std::uint64_t allocations = 0;
    const Clock::time_point start = Clock::now();
    for (std::size_t first = 0; first + kBlock <= audio.size(); first += kBlock) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(first) / kRate));
        for (int32 channel = 0; channel < 2; ++channel)
            std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(first), kBlock, input.channel(channel).begin());
        qvl::test::FixedEventList events;
        qvl::test::FixedParameterChanges outputChanges;
        ProcessData data = qvl::test::realTimeBlock(kBlock, input.buffers(), output.buffers(), events, outputChanges);
        qvl::test::AllocationCounter::start();
        const tresult result = processor->process(data);
        allocations += qvl::test::AllocationCounter::stop();
        ASSERT_EQ(result, kResultOk);
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GE(waitForMessages(receiver, 12).size(), 12u) << "the device got too few notes";
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
    ASSERT_EQ(processor->setActive(false), kResultOk);
}

using Server = TestAudioServerKind;

std::string serverName(const ::testing::TestParamInfo<Server>& info) { return testAudioServerName(info.param); }

/** The cases whose plug-in runs in a second process (DeviceUser), against a private jackd
    and a private PipeWire; with PipeWire the second process loads PipeWire's libjack. */
class MidiDeviceEndToEndInAChild : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        const std::string missing = missingForTestAudioServer(GetParam());
        if (!missing.empty())
            GTEST_SKIP() << missing;
        if (GetParam() == Server::jackd)
            server = std::make_unique<JackTestServer>();
        else
            server = std::make_unique<PipeWireTestServer>();
        std::string error;
        ASSERT_TRUE(server->start(error)) << error;
    }

    /** What a second process needs to use the server, with more variables added. */
    std::vector<std::pair<std::string, std::string>> clientEnvironment(
        std::vector<std::pair<std::string, std::string>> more = {}) const {
        if (GetParam() == Server::pipewire)
            for (auto& variable : static_cast<const PipeWireTestServer&>(*server).clientEnvironment())
                more.push_back(std::move(variable));
        return more;
    }
    /** What a second process needs to find no server of this kind. */
    std::vector<std::pair<std::string, std::string>> noServerEnvironment() const {
        if (GetParam() == Server::jackd)
            return {{"JACK_DEFAULT_SERVER", kNoServer}};
        return clientEnvironment({{"PIPEWIRE_RUNTIME_DIR", std::string("/nonexistent/") + kNoServer}});
    }

    std::unique_ptr<TestAudioServer> server;
};

INSTANTIATE_TEST_SUITE_P(Servers, MidiDeviceEndToEndInAChild, ::testing::Values(Server::jackd, Server::pipewire),
                         serverName);

TEST_P(MidiDeviceEndToEndInAChild, AFrozenServerHoldsUpClosingTheLastInstanceByAboutASecondAtMost) {
    // Under the address sanitizer, its leak checker's thread tracer crashes at the exit on the
    // thread that still waits inside libjack; the exit itself is what this test looks at.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    DeviceUser user(
        {}, clientEnvironment({{"ASAN_OPTIONS", std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") +
                                                    ":detect_leaks=0"}}));
    ASSERT_EQ(user.runningReply(), "status 1");
    server->freeze();
    const std::string answer = user.ask("shutdown");
    const ClosedAnswer closed = parseClosed(answer);
    ASSERT_GE(closed.milliseconds, 0) << answer;
    std::printf("[ figure ] the last instance was destroyed in %ld ms with the server frozen\n", closed.milliseconds);
    EXPECT_LE(closed.milliseconds, 3000); // about a second; room for a loaded machine
    EXPECT_EQ(closed.loaded, 1) << "the close still waiting inside libjack keeps the module loaded";
    // The process ends cleanly while the close still waits for the server.
    EXPECT_TRUE(user.process().writeLine("exit"));
    EXPECT_EQ(user.exitStatus(), 0) << user.errorOutput();
    server->resume();
}

TEST_P(MidiDeviceEndToEndInAChild, AClosePendingInAFrozenServerEndsWhenItResumesAndTheModuleIsThenUnloaded) {
    DeviceUser user({}, clientEnvironment());
    ASSERT_EQ(user.runningReply(), "status 1");
    server->freeze();
    EXPECT_EQ(parseClosed(user.ask("shutdown")).loaded, 1);
    server->resume();
    EXPECT_EQ(user.ask("wait-unload"), "unloaded 1");
    EXPECT_TRUE(user.process().writeLine("quit"));
    EXPECT_EQ(user.exitStatus(), 0) << user.errorOutput();
}

TEST_P(MidiDeviceEndToEndInAChild, NoJackTextReachesTheTerminalWithoutAServerOrWhenItIsKilled) {
    {
        SCOPED_TRACE("no server");
        DeviceUser user({}, noServerEnvironment());
        EXPECT_EQ(user.reply(), "status 3");
        EXPECT_EQ(user.ask("on"), "status 3");
        EXPECT_EQ(user.ask("on"), "status 3");
        EXPECT_TRUE(user.process().writeLine("quit"));
        EXPECT_EQ(user.exitStatus(), 0);
        EXPECT_EQ(user.errorOutput(), "");
    }
    {
        SCOPED_TRACE("the server killed");
        DeviceUser user({}, clientEnvironment());
        ASSERT_EQ(user.runningReply(), "status 1");
        server->kill();
        // Failed, until a retry finds that no server runs.
        const std::string down = user.ask("wait-down");
        EXPECT_TRUE(down == "status 4" || down == "status 3") << down;
        EXPECT_EQ(user.ask("on"), "status 3");
        EXPECT_TRUE(user.process().writeLine("quit"));
        EXPECT_EQ(user.exitStatus(), 0);
        EXPECT_EQ(user.errorOutput(), "");
    }
}

TEST_P(MidiDeviceEndToEndInAChild, AHostsOwnJackHandlersKeepHearingItsOwnMessagesAlsoAfterTheModuleIsGone) {
    DeviceUser user({"--own-jack-handlers"}, noServerEnvironment());
    EXPECT_EQ(user.reply(), "status 3");
    EXPECT_EQ(user.ask("on"), "status 3");
    // The plug-in's attempts said nothing to the host's handlers; the host's own attempt does
    // with jackd's libjack. PipeWire's says nothing through the handlers when it finds no server.
    const bool ownHeard = GetParam() == Server::jackd;
    unsigned before = 99, own = 0, kept = 0;
    const std::string answer = user.ask("own-jack");
    ASSERT_EQ(std::sscanf(answer.c_str(), "heard-before %u own %u kept %u", &before, &own, &kept), 3) << answer;
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(own > 0, ownHeard);
    EXPECT_EQ(kept, 0u) << "the plug-in's handlers stand in front while it uses JACK";
    // Unloaded, the plug-in has given the host its handlers back.
    EXPECT_EQ(parseClosed(user.ask("shutdown")).loaded, 0);
    const std::string after = user.ask("own-jack");
    ASSERT_EQ(std::sscanf(after.c_str(), "heard-before %u own %u kept %u", &before, &own, &kept), 3) << after;
    EXPECT_EQ(own > 0, ownHeard);
    EXPECT_EQ(kept, 1u);
    EXPECT_TRUE(user.process().writeLine("quit"));
    EXPECT_EQ(user.exitStatus(), 0);
    EXPECT_EQ(user.errorOutput(), "");
}

TEST_F(MidiDeviceEndToEnd, LoadingAndUnloadingThePlugInWithAServerRunningCostsNoThreadKeyAndLeavesNothingMapped) {
    // Each cycle opens the device and closes it through a closing thread of its own.
    constexpr int kCycles = 20;
    DeviceUser user;
    ASSERT_EQ(user.runningReply(), "status 1");
    const auto start = Clock::now();
    const std::string answer = user.ask("cycles " + std::to_string(kCycles));
    std::printf("[ figure ] %d load, initialize, terminate, unload cycles of the bundle in %.1f s\n", kCycles,
                std::chrono::duration<double>(Clock::now() - start).count());
    unsigned long before = 0, after = 1;
    int loaded = -1;
    ASSERT_EQ(std::sscanf(answer.c_str(), "keys-before %lu keys-after %lu loaded %d", &before, &after, &loaded), 3)
        << answer;
    EXPECT_GT(before, 0u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(user.process().writeLine("quit"));
    EXPECT_EQ(user.exitStatus(), 0) << user.errorOutput();
}

} // namespace
