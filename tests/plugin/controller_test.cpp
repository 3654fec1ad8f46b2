// The edit controller on its own, with a host context, a recording component handler and a
// peer connection point in the processor's place.

#include "plugin/controller.h"
#include "plugin/param_ids.h"

#include "tests/host/recording_peer.h"
#include "tests/host/test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qvl::test_host;
using qvl::plugin::Controller;
using qvl::plugin::kPercussionPadCount;
using qvl::plugin::ParamId;
using qvl::plugin::percussionEnableID;
using qvl::plugin::toParamID;
using Steinberg::int64;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::Vst::IConnectionPoint;
using Steinberg::Vst::IMessage;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// A message whose attribute list the host failed to provide.
class MessageWithoutAttributes final : public SharedObject<IMessage> {
public:
    // The constructor is private, so create is the only way to get one, and it hands the new
    // object straight to a Ref.
    static Ref<MessageWithoutAttributes> create() {
        return Ref<MessageWithoutAttributes>::adopt(new MessageWithoutAttributes());
    }
    // Answers with the status message id, so notify treats it as a device status and then finds no
    // attribute list. RefusesMalformedStatusWithoutChange expects kInvalidArgument for it and no
    // change to the status.
    Steinberg::FIDString getMessageID() override { return "qvl.midi.status"; }
    void setMessageID(Steinberg::FIDString) override {}
    Steinberg::Vst::IAttributeList* getAttributes() override { return nullptr; }

private:
    MessageWithoutAttributes() = default;
};

// Each test gets a fresh controller that is initialized with the host context and has the
// recording handler set. The peer stands where the processor would be, but it is attached only
// when a test calls connectPeer.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // initialize comes before setComponentHandler, the order a host follows.
        ASSERT_EQ(controller->initialize(host.get()), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(handler.get()), kResultOk);
        // Lets the peer answer this controller with its replyStatus. The device-output tests rely
        // on that answer to see the value change. When replyStatus is left unset the peer does not
        // answer, as DeviceOutputWaitsForTheAnswer shows.
        peer->replyTo = controller;
    }
    void TearDown() override {
        // disconnect is called only after connectPeer succeeded, so tests that never connect do
        // not disconnect a peer they never attached. terminate then runs in every case.
        if (connected) {
            controller->disconnect(peer.get());
        }
        controller->terminate();
    }

    // Tests that skip this call see how the controller acts with no processor connected.
    void connectPeer() {
        ASSERT_EQ(controller->connect(peer.get()), kResultOk);
        connected = true;
    }

    // The overloads take either a raw ParamID or the ParamId enum, which toParamID converts. Both
    // write through setParamNormalized and read through getParamNormalized, the paths a host uses.
    tresult set(ParamID id, ParamValue value) { return controller->setParamNormalized(id, value); }
    tresult set(ParamId id, ParamValue value) { return set(toParamID(id), value); }
    ParamValue value(ParamID id) { return controller->getParamNormalized(id); }
    ParamValue value(ParamId id) { return value(toParamID(id)); }

    // Builds the message the processor would send: id qvl.midi.status with an integer attribute
    // named status.
    tresult sendStatus(int64 status) {
        Ref<HostMessage> message = HostMessage::create("qvl.midi.status");
        message->attributes().setInt("status", status);
        return controller->notify(message.get());
    }

    // Counts only setDirty calls with nonzero flags, so a call that clears the dirty state does
    // not count as a mark.
    int dirtyMarks() {
        int marks = 0;
        for (const ComponentHandler::Call& call : handler->callsOf(ComponentHandler::Kind::setDirty)) {
            marks += call.flags != 0 ? 1 : 0;
        }
        return marks;
    }

    // owner adopts the controller and keeps it alive for the whole test. The raw pointer reaches
    // Controller-only members such as getMidiStatus and sendPercussionCommand. owner is declared
    // after controller, so it is initialized after the pointer has been set.
    Controller* controller = new Controller();
    Ref<Steinberg::Vst::IEditController> owner = Ref<Steinberg::Vst::IEditController>::adopt(controller);
    Ref<HostApplication> host = HostApplication::create();
    Ref<ComponentHandler> handler = ComponentHandler::create();
    Ref<RecordingPeer> peer = RecordingPeer::create();
    bool connected = false;
};

// Used by RefusesNonFiniteValuesWithoutChange as writes that must be refused.
constexpr ParamValue kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr ParamValue kInfinity = std::numeric_limits<double>::infinity();

TEST_F(ControllerTest, RefusesASecondInitialize) {
    // The parameter count stays at 88 after the refused call, so a second initialize does not
    // register the parameters again.
    EXPECT_NE(controller->initialize(host.get()), kResultOk);
    EXPECT_EQ(controller->getParameterCount(), 88);
}

//--- "MIDI device out" and the device status

TEST_F(ControllerTest, DeviceOutputFollowsTheProcessorsAnswer) {
    connectPeer();
    // The value shown comes from the answer, not from the write. Writing 0.7 sends enabled 1 and
    // shows 1.0 because the answer is 1. Writing 0.3 sends enabled 0 and shows 0.0 because the
    // answer is 0.
    peer->replyStatus = 1;
    EXPECT_EQ(set(ParamId::midiDeviceOut, 0.7), kResultOk);
    ASSERT_EQ(peer->messages.size(), 1u);
    EXPECT_EQ(peer->messages[0].id, "qvl.midi.set");
    EXPECT_EQ(peer->messages[0].ints, (std::map<std::string, int64>{{"enabled", 1}}));
    EXPECT_EQ(value(ParamId::midiDeviceOut), 1.0);
    EXPECT_EQ(controller->getMidiStatus(), 1);

    peer->replyStatus = 0;
    EXPECT_EQ(set(ParamId::midiDeviceOut, 0.3), kResultOk);
    EXPECT_EQ(peer->messages.back().ints.at("enabled"), 0);
    EXPECT_EQ(value(ParamId::midiDeviceOut), 0.0);
    EXPECT_EQ(controller->getMidiStatus(), 0);
}

TEST_F(ControllerTest, DeviceOutputWaitsForTheAnswer) {
    // With no replyStatus set the request goes out, but the value and the status stay at 0 and the
    // handler receives no call.
    connectPeer();
    EXPECT_EQ(set(ParamId::midiDeviceOut, 1.0), kResultOk);
    EXPECT_EQ(peer->messages.size(), 1u);
    EXPECT_EQ(value(ParamId::midiDeviceOut), 0.0);
    EXPECT_EQ(controller->getMidiStatus(), 0);
    EXPECT_TRUE(handler->calls().empty());
}

TEST_F(ControllerTest, UndeliverableDeviceRequestShowsFailed) {
    // Status 1 is set first, so the failure shows as a drop from 1.0 to 0.0 and a change of status
    // to 4. Status 4 is what both an unconnected controller and a refused message end in here.
    ASSERT_EQ(sendStatus(1), kResultOk);
    ASSERT_EQ(value(ParamId::midiDeviceOut), 1.0);
    EXPECT_EQ(set(ParamId::midiDeviceOut, 1.0), kResultOk); // no processor connected
    EXPECT_EQ(controller->getMidiStatus(), 4);
    EXPECT_EQ(value(ParamId::midiDeviceOut), 0.0);

    connectPeer();
    ASSERT_EQ(sendStatus(1), kResultOk);
    peer->answer = kResultFalse; // the processor refuses it
    EXPECT_EQ(set(ParamId::midiDeviceOut, 1.0), kResultOk);
    EXPECT_EQ(controller->getMidiStatus(), 4);
    EXPECT_EQ(value(ParamId::midiDeviceOut), 0.0);
}

// sendMidiEnabled leaves the status alone when the message is delivered (it stays 2), and sets it
// to 4 and the output to 0.0 when the peer refuses.
TEST_F(ControllerTest, SendMidiEnabledReportsOnlyFailure) {
    connectPeer();
    ASSERT_EQ(sendStatus(2), kResultOk);
    controller->sendMidiEnabled(false);
    ASSERT_EQ(peer->messages.size(), 1u);
    EXPECT_EQ(peer->messages[0].id, "qvl.midi.set");
    EXPECT_EQ(peer->messages[0].ints.at("enabled"), 0);
    EXPECT_EQ(controller->getMidiStatus(), 2);

    peer->answer = kResultFalse;
    controller->sendMidiEnabled(true);
    EXPECT_EQ(peer->messages.back().ints.at("enabled"), 1);
    EXPECT_EQ(controller->getMidiStatus(), 4);
    EXPECT_EQ(value(ParamId::midiDeviceOut), 0.0);
}

// The query carries no attributes. The status comes only from the peer's answer.
TEST_F(ControllerTest, QueriesTheStatusWithoutAttributes) {
    connectPeer();
    peer->replyStatus = 3;
    controller->queryMidiStatus();
    ASSERT_EQ(peer->messages.size(), 1u);
    EXPECT_EQ(peer->messages[0].id, "qvl.midi.query");
    EXPECT_TRUE(peer->messages[0].ints.empty());
    EXPECT_EQ(controller->getMidiStatus(), 3);
}

// Only status 1 shows the device output as 1.0; 0, 2, 3 and 4 all show 0.0. Status 1 appears twice
// so the test also sees 1.0 return after a 2. No status message leads the controller to send
// anything back.
TEST_F(ControllerTest, TakesEveryValidStatus) {
    connectPeer();
    struct Case {
        int64 status;
        ParamValue deviceOut;
    };
    for (const Case c : {Case{1, 1.0}, Case{2, 0.0}, Case{1, 1.0}, Case{3, 0.0}, Case{4, 0.0}, Case{0, 0.0}}) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(sendStatus(c.status), kResultOk);
        EXPECT_EQ(controller->getMidiStatus(), c.status);
        EXPECT_EQ(value(ParamId::midiDeviceOut), c.deviceOut);
    }
    EXPECT_TRUE(peer->messages.empty()); // a status is never answered
}

// Status 1 is set first so any change would show. Statuses outside 0 to 4, a missing status, a
// float status and a missing attribute list must each return kInvalidArgument and leave both the
// status and the output as they were.
TEST_F(ControllerTest, RefusesMalformedStatusWithoutChange) {
    ASSERT_EQ(sendStatus(1), kResultOk);
    for (int64 status : {int64{5}, int64{-1}, int64{-4}, std::numeric_limits<int64>::max()}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(sendStatus(status), kInvalidArgument);
    }
    Ref<HostMessage> withoutStatus = HostMessage::create("qvl.midi.status");
    EXPECT_EQ(controller->notify(withoutStatus.get()), kInvalidArgument);
    Ref<HostMessage> floatStatus = HostMessage::create("qvl.midi.status");
    floatStatus->attributes().setFloat("status", 2.0);
    EXPECT_EQ(controller->notify(floatStatus.get()), kInvalidArgument);
    Ref<MessageWithoutAttributes> noList = MessageWithoutAttributes::create();
    EXPECT_EQ(controller->notify(noList.get()), kInvalidArgument);

    EXPECT_EQ(controller->getMidiStatus(), 1);
    EXPECT_EQ(value(ParamId::midiDeviceOut), 1.0);
}

TEST_F(ControllerTest, IgnoresOtherMessages) {
    ASSERT_EQ(sendStatus(1), kResultOk);
    // A different message id is refused even though it carries a valid status attribute, and so is
    // a null message.
    Ref<HostMessage> other = HostMessage::create("qvl.midi.set");
    other->attributes().setInt("status", 0);
    EXPECT_NE(controller->notify(other.get()), kResultOk);
    EXPECT_NE(controller->notify(nullptr), kResultOk);
    EXPECT_EQ(controller->getMidiStatus(), 1);
    EXPECT_EQ(value(ParamId::midiDeviceOut), 1.0);
}

//--- interlocks and rounding

TEST_F(ControllerTest, PercussionSwitchesPolyphonyOff) {
    // Switching percussion on turns polyphony from 1.0 to 0.0. Writing 0.2 then rounds percussion
    // down to 0.0 and leaves polyphony off.
    ASSERT_EQ(set(ParamId::polyphony, 1.0), kResultOk);
    EXPECT_EQ(set(ParamId::percussion, 1.0), kResultOk);
    EXPECT_EQ(value(ParamId::percussion), 1.0);
    EXPECT_EQ(value(ParamId::polyphony), 0.0);

    EXPECT_EQ(set(ParamId::percussion, 0.2), kResultOk);
    EXPECT_EQ(value(ParamId::percussion), 0.0);
    EXPECT_EQ(value(ParamId::polyphony), 0.0);
    EXPECT_TRUE(handler->calls().empty()); // the host is not told
}

// While percussion is on, a polyphony write stays at 0.0 and the chord switch is kept. Once
// percussion is off, 0.9 rounds to 1.0 and switching polyphony on clears the chord.
TEST_F(ControllerTest, PolyphonyNeedsPercussionOffAndClearsChord) {
    ASSERT_EQ(set(ParamId::chordEnabled, 1.0), kResultOk);
    ASSERT_EQ(set(ParamId::percussion, 1.0), kResultOk);
    EXPECT_EQ(set(ParamId::polyphony, 1.0), kResultOk);
    EXPECT_EQ(value(ParamId::polyphony), 0.0);
    EXPECT_EQ(value(ParamId::chordEnabled), 1.0);

    ASSERT_EQ(set(ParamId::percussion, 0.0), kResultOk);
    EXPECT_EQ(set(ParamId::polyphony, 0.9), kResultOk);
    EXPECT_EQ(value(ParamId::polyphony), 1.0);
    EXPECT_EQ(value(ParamId::chordEnabled), 0.0);
}

// 0.5 rounds up to 1.0. Once polyphony is on, writing the chord switch to 1.0 leaves it at 0.0.
TEST_F(ControllerTest, ChordNeedsPolyphonyOff) {
    EXPECT_EQ(set(ParamId::chordEnabled, 0.5), kResultOk);
    EXPECT_EQ(value(ParamId::chordEnabled), 1.0);
    ASSERT_EQ(set(ParamId::polyphony, 1.0), kResultOk);
    EXPECT_EQ(set(ParamId::chordEnabled, 1.0), kResultOk);
    EXPECT_EQ(value(ParamId::chordEnabled), 0.0);
}

// These values act as a three-step range: 1/3, 2/3 and 1.0. Raising the minimum above the maximum
// drags the maximum up with it, and lowering the maximum below the minimum drags the minimum down.
// Each end is rounded before it is compared: 0.3 becomes 1/3 and is then equal to the minimum, so
// the minimum does not move.
TEST_F(ControllerTest, NoteRangeEndsPushEachOther) {
    ASSERT_EQ(set(ParamId::inputMaximum, 1.0 / 3.0), kResultOk);
    EXPECT_EQ(set(ParamId::inputMinimum, 1.0), kResultOk);
    EXPECT_EQ(value(ParamId::inputMinimum), 1.0);
    EXPECT_EQ(value(ParamId::inputMaximum), 1.0);

    ASSERT_EQ(set(ParamId::inputMinimum, 2.0 / 3.0), kResultOk);
    EXPECT_EQ(set(ParamId::inputMaximum, 0.0), kResultOk);
    EXPECT_EQ(value(ParamId::inputMinimum), 0.0);
    EXPECT_EQ(value(ParamId::inputMaximum), 0.0);

    ASSERT_EQ(set(ParamId::inputMaximum, 1.0), kResultOk);
    EXPECT_EQ(set(ParamId::inputMinimum, 0.4), kResultOk); // rounds to E3, below the maximum
    EXPECT_DOUBLE_EQ(value(ParamId::inputMinimum), 1.0 / 3.0);
    EXPECT_EQ(value(ParamId::inputMaximum), 1.0);
    EXPECT_EQ(set(ParamId::inputMaximum, 0.3), kResultOk); // rounds to the minimum itself
    EXPECT_DOUBLE_EQ(value(ParamId::inputMaximum), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(value(ParamId::inputMinimum), 1.0 / 3.0);
}

// Stepped values are rounded to the nearest step: maximumPolyphony 0.5 × 11 = 5.5 gives 6/11,
// chord 0.5 × 65 = 32.5 gives 33/65, minimumDuration 0.1234 × 150 = 18.51 gives 19/150, hold
// 0.1234 × 250 = 30.85 gives 31/250. shiftOctave moves in quarters, where 0.125 is half a step and
// lands on 0.25. Continuous and display values keep what was written, apart from clamping into 0
// to 1.
TEST_F(ControllerTest, RoundsSteppedValuesAndClampsEveryValue) {
    struct Case {
        ParamID id;
        ParamValue written;
        ParamValue stored;
    };
    const Case cases[] = {
        {toParamID(ParamId::maximumPolyphony), 0.5, 6.0 / 11.0},
        {toParamID(ParamId::maximumPolyphony), 2.0, 1.0},
        {toParamID(ParamId::maximumPolyphony), -1.0, 0.0},
        {toParamID(ParamId::highQualityPolyphony), 0.5, 1.0},
        {toParamID(ParamId::highQualityPolyphony), 0.49, 0.0},
        {toParamID(ParamId::velocity), 0.49, 0.0},
        {toParamID(ParamId::velocity), 0.5, 1.0},
        {toParamID(ParamId::retrigger), 0.2, 0.0},
        {toParamID(ParamId::retrigger), 0.75, 1.0},
        {toParamID(ParamId::minimumDuration), 0.5, 75.0 / 150.0},
        {toParamID(ParamId::minimumDuration), 0.1234, 19.0 / 150.0},
        {toParamID(ParamId::hold), 0.1234, 31.0 / 250.0},
        {toParamID(ParamId::hold), 1.0, 1.0},
        {toParamID(ParamId::shiftOctave), 0.6, 0.5},
        {toParamID(ParamId::shiftOctave), 0.3, 0.25},
        {toParamID(ParamId::shiftOctave), 0.125, 0.25}, // a half step rounds away from zero
        {toParamID(ParamId::chord), 0.5, 33.0 / 65.0},
        {toParamID(ParamId::chord), 0.001, 0.0},
        {toParamID(ParamId::inputThreshold), 1.5, 1.0},
        {toParamID(ParamId::inputThreshold), -0.5, 0.0},
        {toParamID(ParamId::inputThreshold), 0.123, 0.123},
        {toParamID(ParamId::inputProfile), 0.3, 0.3},
        {toParamID(ParamId::stability), 0.4, 0.4},
        {toParamID(ParamId::percussionSingleChannel), 0.3, 0.3},
        {toParamID(ParamId::enablePitchClassFirst), 0.3, 0.3},
        {percussionEnableID(7), 0.6, 0.6},
        {toParamID(ParamId::detectedPitch), 0.5, 0.5},
        {toParamID(ParamId::learnedPercussionSounds), 2.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " written " + std::to_string(c.written));
        EXPECT_EQ(set(c.id, c.written), kResultOk);
        EXPECT_DOUBLE_EQ(value(c.id), c.stored);
    }
}

// Status 1 and a threshold of 0.25 are set first, so any change would show. Every id,
// midiDeviceOut included, must refuse NaN and both infinities with kInvalidArgument. Because
// midiDeviceOut is refused, no device request reaches the peer and the status stays 1.
TEST_F(ControllerTest, RefusesNonFiniteValuesWithoutChange) {
    connectPeer();
    ASSERT_EQ(sendStatus(1), kResultOk);
    ASSERT_EQ(set(ParamId::inputThreshold, 0.25), kResultOk);
    const ParamID ids[] = {
        toParamID(ParamId::inputProfile),
        toParamID(ParamId::inputThreshold),
        toParamID(ParamId::stability),
        toParamID(ParamId::maximumPolyphony),
        toParamID(ParamId::inputMinimum),
        toParamID(ParamId::inputMaximum),
        toParamID(ParamId::minimumDuration),
        toParamID(ParamId::shiftOctave),
        toParamID(ParamId::chord),
        toParamID(ParamId::chordEnabled),
        toParamID(ParamId::percussion),
        toParamID(ParamId::polyphony),
        toParamID(ParamId::midiDeviceOut),
        toParamID(ParamId::enablePitchClassFirst),
        percussionEnableID(1),
        toParamID(ParamId::detectedPitch),
        toParamID(ParamId::learnedPercussionSounds),
    };
    for (ParamID id : ids) {
        const ParamValue before = value(id);
        for (ParamValue bad : {kNaN, kInfinity, -kInfinity}) {
            SCOPED_TRACE(std::to_string(id) + " written " + std::to_string(bad));
            EXPECT_EQ(set(id, bad), kInvalidArgument);
            EXPECT_EQ(value(id), before);
        }
    }
    EXPECT_TRUE(peer->messages.empty());
    EXPECT_EQ(controller->getMidiStatus(), 1);
}

//--- percussion requests

struct PercussionDisplay {
    // The four percussion display values, in the order show writes them.
    ParamValue learned, recording, examples, waiting;
};

class PercussionCommands : public ControllerTest {
protected:
    // Every pad enable from 1 up to kPercussionPadCount - 1 is switched on, so padsSwitchedOff
    // names exactly the pads a command turned off. The peer is connected, so expectSent can check
    // the message.
    void SetUp() override {
        ControllerTest::SetUp();
        connectPeer();
        for (int pad = 1; pad < kPercussionPadCount; ++pad) {
            ASSERT_EQ(set(percussionEnableID(pad), 1.0), kResultOk);
        }
    }
    void show(const PercussionDisplay& display) {
        ASSERT_EQ(set(ParamId::learnedPercussionSounds, display.learned), kResultOk);
        ASSERT_EQ(set(ParamId::recordingPercussionSound, display.recording), kResultOk);
        ASSERT_EQ(set(ParamId::recordedPercussionExamples, display.examples), kResultOk);
        ASSERT_EQ(set(ParamId::percussionWaitingForQuiet, display.waiting), kResultOk);
    }
    void expectShown(const PercussionDisplay& display) {
        EXPECT_DOUBLE_EQ(value(ParamId::learnedPercussionSounds), display.learned);
        EXPECT_DOUBLE_EQ(value(ParamId::recordingPercussionSound), display.recording);
        EXPECT_DOUBLE_EQ(value(ParamId::recordedPercussionExamples), display.examples);
        EXPECT_DOUBLE_EQ(value(ParamId::percussionWaitingForQuiet), display.waiting);
    }
    // Lists the enables whose value is no longer 1.0, in pad order.
    std::vector<ParamID> padsSwitchedOff() {
        std::vector<ParamID> off;
        for (int pad = 1; pad < kPercussionPadCount; ++pad) {
            if (value(percussionEnableID(pad)) != 1.0) {
                off.push_back(percussionEnableID(pad));
            }
        }
        return off;
    }
    // Requires that exactly one message went out, with id qvl.percussion and a single command
    // attribute.
    void expectSent(std::int32_t command) {
        ASSERT_EQ(peer->messages.size(), 1u);
        EXPECT_EQ(peer->messages[0].id, "qvl.percussion");
        EXPECT_EQ(peer->messages[0].ints, (std::map<std::string, int64>{{"command", command}}));
    }
};

// The learned mask has bits 0, 1, 2, 4 and 6 set, scaled by 4095. A recording value of 5/12
// matches pad 4, since the display tests show training pad p as (p + 1)/12. Examples show 3/12 and
// waiting shows 1.0.
const PercussionDisplay kRecordingPad4{0b1010111 / 4095.0, 5.0 / 12.0, 3.0 / 12.0, 1.0};

// None of these commands sends anything, marks the state dirty, changes the display or switches
// off a pad.
TEST_F(PercussionCommands, InvalidCommandsDoNothing) {
    show(kRecordingPad4);
    for (std::int32_t command : {1, 13, -13, 100, -100}) {
        SCOPED_TRACE(command);
        controller->sendPercussionCommand(command);
    }
    EXPECT_TRUE(peer->messages.empty());
    EXPECT_EQ(dirtyMarks(), 0);
    expectShown(kRecordingPad4);
    EXPECT_TRUE(padsSwitchedOff().empty());
}

// Command 0 clears the recording, examples and waiting values, keeps the learned mask, and leaves
// one dirty mark.
TEST_F(PercussionCommands, CancelClearsTheRecordingDisplay) {
    show(kRecordingPad4);
    controller->sendPercussionCommand(0);
    expectSent(0);
    EXPECT_EQ(dirtyMarks(), 1);
    expectShown({kRecordingPad4.learned, 0.0, 0.0, 0.0});
    EXPECT_TRUE(padsSwitchedOff().empty());
}

TEST_F(PercussionCommands, RecordOnlyAsksTheProcessor) {
    show(kRecordingPad4);
    // Command 12 is only sent on. The display stays as it was, but the state is still marked dirty
    // once.
    controller->sendPercussionCommand(12);
    expectSent(12);
    EXPECT_EQ(dirtyMarks(), 1);
    expectShown(kRecordingPad4);
    EXPECT_TRUE(padsSwitchedOff().empty());
}

// Command -5 clears learned bit 4, turning 0b1010111 into 0b1000111, and switches off enable 4.
// Because pad 4 is the one being recorded, the recording display is cleared as well.
TEST_F(PercussionCommands, ForgettingTheRecordedPadStopsItsDisplay) {
    show(kRecordingPad4);
    controller->sendPercussionCommand(-5);
    expectSent(-5);
    EXPECT_EQ(dirtyMarks(), 1);
    expectShown({0b1000111 / 4095.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(padsSwitchedOff(), std::vector<ParamID>{percussionEnableID(4)});
}

TEST_F(PercussionCommands, ForgettingAnotherPadLeavesTheRecording) {
    show(kRecordingPad4);
    // Command -3 clears bit 2 and switches off enable 2. The recording of pad 4 is shown
    // unchanged.
    controller->sendPercussionCommand(-3);
    expectSent(-3);
    expectShown({0b1010011 / 4095.0, kRecordingPad4.recording, kRecordingPad4.examples, kRecordingPad4.waiting});
    EXPECT_EQ(padsSwitchedOff(), std::vector<ParamID>{percussionEnableID(2)});
}

TEST_F(PercussionCommands, ForgettingPadZeroTouchesNoEnable) {
    // Command -1 clears bit 0, turning 0b111 into 0b110. Enables start at pad 1, so none is
    // switched off. The recording of pad 0, shown as 1/12, is cleared.
    show({0b111 / 4095.0, 1.0 / 12.0, 2.0 / 12.0, 1.0});
    controller->sendPercussionCommand(-1);
    expectSent(-1);
    expectShown({0b110 / 4095.0, 0.0, 0.0, 0.0});
    EXPECT_TRUE(padsSwitchedOff().empty());
}

TEST_F(PercussionCommands, ForgettingTheLastPad) {
    show({1.0, 0.0, 0.0, 0.0});
    // Command -12 clears bit 11 of a full mask: 4095 - 2048 = 2047. It also switches off enable
    // 11, the last one.
    controller->sendPercussionCommand(-12);
    expectSent(-12);
    expectShown({2047.0 / 4095.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(padsSwitchedOff(), std::vector<ParamID>{percussionEnableID(11)});
}

TEST_F(PercussionCommands, PlaySendsOnlyValidSlots) {
    show(kRecordingPad4);
    // Slots 0, -2, 12, -4 and 100 send nothing. Slots -3, -1, 1 and 11 are each sent in order as
    // qvl.percussion.play. Playing marks nothing dirty and changes no display value.
    for (std::int32_t slot : {0, -2, 12, -4, 100}) {
        controller->sendPercussionPlay(slot);
    }
    EXPECT_TRUE(peer->messages.empty());
    for (std::int32_t slot : {-3, -1, 1, 11}) {
        controller->sendPercussionPlay(slot);
    }
    ASSERT_EQ(peer->messages.size(), 4u);
    const int64 sent[] = {-3, -1, 1, 11};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(peer->messages[i].id, "qvl.percussion.play");
        EXPECT_EQ(peer->messages[i].ints, (std::map<std::string, int64>{{"slot", sent[i]}}));
    }
    EXPECT_EQ(dirtyMarks(), 0);
    expectShown(kRecordingPad4);
}

// With no peer connected, command -5 still clears learned bit 4 (0b10000 becomes 0) and enable 4,
// and leaves one dirty mark.
TEST_F(ControllerTest, PercussionRequestsWithoutAProcessorStillActLocally) {
    ASSERT_EQ(set(ParamId::learnedPercussionSounds, 0b10000 / 4095.0), kResultOk);
    ASSERT_EQ(set(percussionEnableID(4), 1.0), kResultOk);
    controller->sendPercussionCommand(-5);
    controller->sendPercussionPlay(-3);
    EXPECT_EQ(value(ParamId::learnedPercussionSounds), 0.0);
    EXPECT_EQ(value(percussionEnableID(4)), 0.0);
    EXPECT_EQ(dirtyMarks(), 1);
}

TEST_F(ControllerTest, CreatesAnEditorViewOnlyForTheEditorName) {
    // Only the exact name "editor" gives a view. A different case, an empty name, another name and
    // a null pointer all give nullptr.
    for (const char* name : {"Editor", "", "parameters", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(controller->createView(name), nullptr);
    }
    Steinberg::IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    // A count of 0 after release shows the caller held the view's only reference.
    EXPECT_EQ(view->release(), 0u);
}

//--- brought up by a host, connected to the processor through the host's proxies

TEST(ControllerInHost, DeviceRequestsReachTheProcessor) {
    // Loads the built bundle and connects controller and processor through the host's proxies.
    PluginHost host(QVL_BUNDLE_PATH);
    // Clears what was delivered during start-up, so the first delivery checked is the one caused
    // by the write to id 24.
    host.controllerProxy().clearDeliveries();
    EXPECT_EQ(host.setNormalized(24, 0.7), kResultOk);
    ASSERT_FALSE(host.controllerProxy().deliveries().empty());
    EXPECT_EQ(host.controllerProxy().deliveries()[0].messageId, "qvl.midi.set");
    // The value is whatever the processor's answer (or its absence) says, never the write.
    const ParamValue deviceOut = host.normalized(24);
    EXPECT_TRUE(deviceOut == 0.0 || deviceOut == 1.0) << deviceOut;

    // Status 1 shows 1.0 on id 24. A status of 7 and a message with no status are refused and
    // leave it at 1.0. shutDown is expected to return an empty result.
    EXPECT_EQ(host.sendToController("qvl.midi.status", {{"status", 1}}), kResultOk);
    EXPECT_EQ(host.normalized(24), 1.0);
    EXPECT_EQ(host.sendToController("qvl.midi.status", {{"status", 7}}), kInvalidArgument);
    EXPECT_EQ(host.sendToController("qvl.midi.status"), kInvalidArgument);
    EXPECT_EQ(host.normalized(24), 1.0);
    EXPECT_TRUE(host.shutDown().empty());
}

} // namespace
