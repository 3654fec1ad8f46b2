/*
 * Tests the test host's building blocks on their own, with no plug-in loaded. They check the
 * result codes each call returns and, where objects change hands, the reference counts left
 * afterwards, covering attribute storage, object creation, the stream, the connection proxy and
 * UTF conversion.
 */
#include "tests/host/buffer_stream.h"
#include "tests/host/connection_proxy.h"
#include "tests/host/host_application.h"
#include "tests/host/host_message.h"
#include "tests/host/host_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qvl::test_host {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(HostAttributeList, KeepsEachKindUnderItsKey) {
    auto list = HostAttributeList::create();
    // The non-ASCII text shows strings are kept as UTF-16 code units unchanged. The blob includes
    // 0 and 255 to show bytes are copied as they are.
    const std::u16string text = u"Grüße";
    const std::uint8_t blob[] = {1, 2, 0, 255};
    ASSERT_EQ(list->setInt("count", -7), kResultOk);
    ASSERT_EQ(list->setFloat("level", 0.25), kResultOk);
    ASSERT_EQ(list->setString("name", text.c_str()), kResultOk);
    ASSERT_EQ(list->setBinary("blob", blob, sizeof blob), kResultOk);

    int64 count = 0;
    double level = 0.0;
    TChar name[16]{};
    const void* data = nullptr;
    uint32 size = 0;
    EXPECT_EQ(list->getInt("count", count), kResultOk);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(list->getFloat("level", level), kResultOk);
    EXPECT_EQ(level, 0.25);
    EXPECT_EQ(list->getString("name", name, sizeof name), kResultOk);
    EXPECT_EQ(std::u16string(name), text);
    EXPECT_EQ(list->getBinary("blob", data, size), kResultOk);
    ASSERT_EQ(size, sizeof blob);
    EXPECT_EQ(std::memcmp(data, blob, sizeof blob), 0);

    // A missing key or another kind is not there.
    EXPECT_EQ(list->getInt("missing", count), kResultFalse);
    // "level" exists but holds a double, so asking for an int64 fails just as a missing key does.
    EXPECT_EQ(list->getInt("level", count), kResultFalse);
    EXPECT_EQ(list->getFloat("count", level), kResultFalse);
    EXPECT_EQ(list->setInt(nullptr, 1), kInvalidArgument);
}

TEST(HostAttributeList, CutsStringsToTheGivenBufferInBytes) {
    auto list = HostAttributeList::create();
    list->setString("name", u"abcdef");
    // The buffer is prefilled with non-zero characters so the test shows getString writes its own
    // terminator: 8 bytes give 4 code units, which is 3 letters plus NUL.
    TChar name[4]{u'x', u'x', u'x', u'x'};
    ASSERT_EQ(list->getString("name", name, sizeof name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"abc");
}

TEST(HostApplication, CreatesMessagesAndAttributeListsOwnedByTheCaller) {
    auto host = HostApplication::create();
    String128 name{};
    ASSERT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(toUtf8(name), "Quorvel test host");

    TUID messageId;
    std::memcpy(messageId, IMessage::iid, sizeof(TUID));
    void* object = nullptr;
    ASSERT_EQ(host->createInstance(messageId, messageId, &object), kResultOk);
    auto* message = static_cast<IMessage*>(object);
    message->setMessageID("qvl.midi.query");
    EXPECT_STREQ(message->getMessageID(), "qvl.midi.query");
    ASSERT_NE(message->getAttributes(), nullptr);
    EXPECT_EQ(message->getAttributes()->setInt("status", 1), kResultOk);
    EXPECT_EQ(message->release(), 0u); // the caller held the only reference

    TUID listId;
    std::memcpy(listId, IAttributeList::iid, sizeof(TUID));
    ASSERT_EQ(host->createInstance(listId, listId, &object), kResultOk);
    EXPECT_EQ(static_cast<IAttributeList*>(object)->release(), 0u);

    TUID unknownId{};
    // object is set to a non-null address first so the test can see createInstance clear it on the
    // kNoInterface path. messagesCreated stays 1 because only the IMessage request is counted.
    object = &unknownId;
    EXPECT_EQ(host->createInstance(unknownId, unknownId, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(host->messagesCreated(), 1);
}

TEST(HostObject, AnswersItsInterfacesAndFUnknownOnly) {
    auto host = HostApplication::create();
    void* object = nullptr;
    EXPECT_EQ(host->queryInterface(FUnknown::iid, &object), kResultOk);
    EXPECT_EQ(object, static_cast<FUnknown*>(static_cast<IHostApplication*>(host.get())));
    // The reference from creation plus the one queryInterface added gives 2. Releasing the
    // answered pointer brings the count back to 1, and the failed query below adds none.
    EXPECT_EQ(host->referenceCount(), 2u);
    static_cast<FUnknown*>(object)->release();

    object = &object;
    EXPECT_EQ(host->queryInterface(IMessage::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(host->referenceCount(), 1u);
}

TEST(BufferStream, ReadsBackWhatWasWrittenAndStopsAtTheEnd) {
    BufferStream stream;
    char text[] = "state";
    int32 count = 0;
    ASSERT_EQ(stream.write(text, 5, &count), kResultOk);
    EXPECT_EQ(count, 5);
    int64 position = 0;
    // After a 5-byte write, position 1 leaves 4 bytes: the read of 8 comes back short with
    // kResultOk, and a read at the end returns 0 bytes, also with kResultOk.
    EXPECT_EQ(stream.seek(1, IBStream::kIBSeekSet, &position), kResultOk);
    EXPECT_EQ(position, 1);

    char back[8]{};
    ASSERT_EQ(stream.read(back, 8, &count), kResultOk);
    EXPECT_EQ(count, 4); // only what is there
    EXPECT_STREQ(back, "tate");
    ASSERT_EQ(stream.read(back, 8, &count), kResultOk);
    EXPECT_EQ(count, 0);

    // kIBSeekEnd counts back from the size, so 5 − 2 = 3. A seek to a negative position is
    // refused, and tell shows it leaves the position at 3.
    EXPECT_EQ(stream.seek(-2, IBStream::kIBSeekEnd, &position), kResultOk);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(stream.seek(-1, IBStream::kIBSeekSet, nullptr), kInvalidArgument);
    EXPECT_EQ(stream.tell(&position), kResultOk);
    EXPECT_EQ(position, 3);

    void* sizeable = nullptr;
    ASSERT_EQ(stream.queryInterface(ISizeableStream::iid, &sizeable), kResultOk);
    int64 size = 0;
    EXPECT_EQ(static_cast<ISizeableStream*>(sizeable)->getStreamSize(size), kResultOk);
    EXPECT_EQ(size, 5);
    static_cast<ISizeableStream*>(sizeable)->release();
    // Releasing the queried ISizeableStream must bring the stream's borrowed count back to 0, so
    // no reference outlives the test.
    EXPECT_EQ(stream.borrowedReferences(), 0);
}

// A plug-in side connection point that records what reaches it.
class RecordingPoint final : public SharedObject<IConnectionPoint> {
public:
    static Ref<RecordingPoint> create() { return Ref<RecordingPoint>::adopt(new RecordingPoint); }
    tresult connect(IConnectionPoint* other) override {
        connectedTo = other;
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint* other) override {
        // Disconnecting from a point other than the current peer is refused with kResultFalse and
        // keeps the connection.
        if (other != connectedTo) {
            return kResultFalse;
        }
        connectedTo = nullptr;
        return kResultOk;
    }
    tresult notify(IMessage* message) override {
        int64 value = 0;
        // Each message is recorded as "id:value", with "-" when the "enabled" int is missing or of
        // another kind, so tests can compare deliveries as plain strings.
        received.push_back(
            std::string(message->getMessageID()) + ":" +
            (message->getAttributes()->getInt("enabled", value) == kResultOk ? std::to_string(value) : "-"));
        return kResultOk;
    }
    IConnectionPoint* connectedTo = nullptr;
    std::vector<std::string> received;
};

TEST(ConnectionProxy, ForwardsWhatOneSideSendsToTheOther) {
    auto processor = RecordingPoint::create();
    auto controller = RecordingPoint::create();
    auto controllerProxy = ConnectionProxy::create(controller.get());
    ASSERT_EQ(controllerProxy->connectTo(processor.get()), kResultOk);
    // connectTo gives the controller the proxy, not the processor, as its peer. Whatever the
    // controller sends therefore passes through the proxy and is logged in deliveries().
    EXPECT_EQ(controller->connectedTo, controllerProxy.get());

    auto message = HostMessage::create("qvl.midi.set");
    message->attributes().setInt("enabled", 1);
    EXPECT_EQ(controller->connectedTo->notify(message.get()), kResultOk);
    ASSERT_EQ(processor->received.size(), 1u);
    EXPECT_EQ(processor->received[0], "qvl.midi.set:1");
    ASSERT_EQ(controllerProxy->deliveries().size(), 1u);
    EXPECT_EQ(controllerProxy->deliveries()[0].messageId, "qvl.midi.set");

    EXPECT_EQ(controllerProxy->disconnectAll(), kResultOk);
    EXPECT_EQ(controller->connectedTo, nullptr);
    EXPECT_EQ(controllerProxy->notify(message.get()), kResultFalse);
    EXPECT_EQ(processor->received.size(), 1u);
}

TEST(HostStrings, ConvertsBetweenUtf8AndUtf16) {
    const std::string text = "Ré ♯ 𝄞";
    EXPECT_EQ(toUtf8(toUtf16(text)), text);
    // "\xff" is no valid UTF-8 lead byte, so it becomes a single U+FFFD. Copying 200 characters
    // into a String128 keeps only 127 so the terminator fits.
    EXPECT_EQ(toUtf16("\xff"), u"\xfffd");

    String128 buffer{};
    copyToString128(std::u16string(200, u'a'), buffer);
    EXPECT_EQ(std::u16string(buffer).size(), 127u);
    EXPECT_EQ(idText(IMessage::iid), "936F033BC6C047DBBB0882F813C1E613");
}

} // namespace
} // namespace qvl::test_host
