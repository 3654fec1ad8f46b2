/*
 * Tests ComponentBase through TextReceiver, which records the text its receiveText override gets.
 * Each test builds a fake host, the component and a recording peer. The tests check that one host
 * context and one peer are kept and then released. They also check that messages need a host to
 * allocate them and a peer to send to, and that notify hands text messages to receiveText.
 * Reference counts show which objects the component holds.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdk/vst3/helpers/component_base.h"
#include "tests/sdk/fake_host.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace qvl::sdk_test;

namespace {

class TextReceiver : public ComponentBase {
public:
    tresult receiveText(const char8* text) override {
        received = text;
        return kResultOk;
    }
    std::string received;
};

class ComponentBaseTest : public ::testing::Test {
protected:
    IPtr<FakeHostApplication> host = owned(new FakeHostApplication);
    IPtr<TextReceiver> component = owned(new TextReceiver);
    IPtr<RecordingConnectionPoint> peer = owned(new RecordingConnectionPoint);
};

} // namespace

TEST_F(ComponentBaseTest, KeepsTheFirstHostContextOnly) {
    ASSERT_EQ(component->initialize(host->unknownCast()), kResultOk);
    EXPECT_EQ(component->getHostContext(), host->unknownCast());
    // Two references: the fixture's and the one the component keeps.
    EXPECT_EQ(host->getRefCount(), 2u);

    IPtr<FakeHostApplication> other = owned(new FakeHostApplication);
    // A second initialize is refused, and the other host is not retained, so its count stays at 1.
    EXPECT_EQ(component->initialize(other->unknownCast()), kResultFalse);
    EXPECT_EQ(component->getHostContext(), host->unknownCast());
    EXPECT_EQ(other->getRefCount(), 1u);

    EXPECT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(host->getRefCount(), 1u);
    EXPECT_EQ(component->getHostContext(), nullptr);
}

TEST_F(ComponentBaseTest, ConnectsToOnePeerAndRefusesTheRest) {
    EXPECT_EQ(component->connect(nullptr), kInvalidArgument);
    ASSERT_EQ(component->connect(peer), kResultOk);
    EXPECT_EQ(component->getPeer(), static_cast<IConnectionPoint*>(peer.get()));
    // The peer is retained while connected and released on disconnect.
    EXPECT_EQ(peer->getRefCount(), 2u);

    IPtr<RecordingConnectionPoint> second = owned(new RecordingConnectionPoint);
    EXPECT_EQ(component->connect(second), kResultFalse);
    // Disconnecting anything but the current peer, including null, is refused and leaves the peer
    // connected.
    EXPECT_EQ(component->disconnect(second), kResultFalse);
    EXPECT_EQ(component->disconnect(nullptr), kResultFalse);
    EXPECT_EQ(component->getPeer(), static_cast<IConnectionPoint*>(peer.get()));

    EXPECT_EQ(component->disconnect(peer), kResultOk);
    EXPECT_EQ(component->getPeer(), nullptr);
    EXPECT_EQ(peer->getRefCount(), 1u);
    EXPECT_EQ(component->disconnect(peer), kResultFalse);
    EXPECT_EQ(component->connect(second), kResultOk);
    component->disconnect(second);
}

TEST_F(ComponentBaseTest, TerminateAsksAStillConnectedPeerToDisconnect) {
    component->initialize(host->unknownCast());
    component->connect(peer);
    component->terminate();
    // terminate calls disconnect on the peer, passing the component itself, before dropping it.
    ASSERT_EQ(peer->disconnected.size(), 1u);
    EXPECT_EQ(peer->disconnected[0], static_cast<IConnectionPoint*>(component.get()));
    EXPECT_EQ(component->getPeer(), nullptr);
    EXPECT_EQ(peer->getRefCount(), 1u);
}

TEST_F(ComponentBaseTest, SendsMessagesMadeByTheHost) {
    // Without a host there is no message; without a peer nothing is sent.
    EXPECT_EQ(component->allocateMessage(), nullptr);
    EXPECT_EQ(component->sendTextMessage("hello"), kResultFalse);

    component->initialize(host->unknownCast());
    IPtr<IMessage> message = owned(component->allocateMessage());
    ASSERT_TRUE(message);
    message->setMessageID("qvl.midi.query");
    // A message exists now, but with no peer sendMessage returns kResultFalse.
    EXPECT_EQ(component->sendMessage(message), kResultFalse);

    component->connect(peer);
    EXPECT_EQ(component->sendMessage(message), kResultOk);
    EXPECT_EQ(component->sendMessage(nullptr), kResultFalse);
    peer->answer = kInvalidArgument;
    // The peer's answer from notify is passed back as the result of sendMessage.
    EXPECT_EQ(component->sendMessage(message), kInvalidArgument);
    peer->answer = kResultOk;
    EXPECT_EQ(component->sendTextMessage("hello"), kResultOk);

    // Three notifications: the two sendMessage calls with a peer, including the one answered
    // kInvalidArgument, then the text message; the null message never reaches the peer.
    ASSERT_EQ(peer->notified.size(), 3u);
    EXPECT_EQ(peer->notified[0], "qvl.midi.query");
    EXPECT_EQ(peer->notified[2], "TextMessage");
    ASSERT_EQ(peer->texts.size(), 1u);
    EXPECT_EQ(peer->texts[0], u"hello");
    component->terminate();
}

TEST_F(ComponentBaseTest, NotifyPassesTextMessagesToReceiveText) {
    EXPECT_EQ(component->notify(nullptr), kInvalidArgument);

    IPtr<FakeMessage> text = owned(new FakeMessage);
    text->setMessageID("TextMessage");
    text->attributes->setString("Text", u"tuned");
    // A message with id TextMessage has its Text attribute passed to receiveText; other ids, or
    // none, give kResultFalse.
    EXPECT_EQ(component->notify(text), kResultOk);
    EXPECT_EQ(component->received, "tuned");

    IPtr<FakeMessage> other = owned(new FakeMessage);
    other->setMessageID("qvl.percussion");
    EXPECT_EQ(component->notify(other), kResultFalse);
    IPtr<FakeMessage> unnamed = owned(new FakeMessage);
    EXPECT_EQ(component->notify(unnamed), kResultFalse);
}
