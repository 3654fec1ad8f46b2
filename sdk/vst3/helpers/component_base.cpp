/*
 * Gives processor and controller a shared lifecycle and messaging. initialize stores the host
 * context, connect stores a single peer, and terminate clears both. Outgoing text goes from
 * allocateMessage to sendTextMessage, which sets the id and the "Text" attribute, and then to
 * sendMessage, which calls the peer's notify. Incoming, notify checks the id, reads the attribute,
 * narrows it to ASCII and calls the virtual receiveText. allocateMessage needs a host context from
 * initialize, and sendMessage needs a peer from connect.
 */
#include "sdk/vst3/helpers/component_base.h"

#include "sdk/vst3/helpers/strings.h"

namespace Steinberg::Vst {

namespace {

// notify and sendTextMessage share this id and attribute key, so both sides of a connection match.
constexpr FIDString kTextMessageId = "TextMessage";
constexpr IAttributeList::AttrID kTextAttribute = "Text";

} // namespace

ComponentBase::~ComponentBase() = default;

tresult ComponentBase::queryInterface(const TUID _iid, void** obj) {
    if (obj && _iid && queryInterfaces<IPluginBase, IConnectionPoint>(this, _iid, obj))
        return kResultOk;
    return FObject::queryInterface(_iid, obj);
}

tresult ComponentBase::initialize(FUnknown* context) {
    // Only a stored non-null context blocks this; after initialize(nullptr) a later initialize is
    // still accepted.
    if (hostContext)
        return kResultFalse;
    hostContext = context;
    return kResultOk;
}

tresult ComponentBase::terminate() {
    hostContext.reset();
    // The peer is moved out first, so peerConnection is already empty when the peer is told; if
    // the peer calls back into disconnect, it gets kResultFalse.
    if (IPtr<IConnectionPoint> peer = std::move(peerConnection))
        peer->disconnect(this);
    return kResultOk;
}

tresult ComponentBase::connect(IConnectionPoint* other) {
    if (!other)
        return kInvalidArgument;
    if (peerConnection)
        return kResultFalse;
    peerConnection = other;
    return kResultOk;
}

tresult ComponentBase::disconnect(IConnectionPoint* other) {
    // The check is by pointer identity with the stored peer.
    if (!peerConnection || other != peerConnection.get())
        return kResultFalse;
    peerConnection.reset();
    return kResultOk;
}

tresult ComponentBase::notify(IMessage* message) {
    if (!message)
        return kInvalidArgument;
    const FIDString id = message->getMessageID();
    if (!id || std::strcmp(id, kTextMessageId) != 0)
        return kResultFalse;
    IAttributeList* attributes = message->getAttributes();
    if (!attributes)
        return kResultFalse;
    // The buffer is zeroed, and its last element is set to 0 after reading, so the text always
    // ends within 256 characters even when the host fills the whole buffer.
    TChar wide[256] = {};
    if (attributes->getString(kTextAttribute, wide, sizeof(wide)) != kResultOk)
        return kResultFalse;
    wide[255] = 0;
    char8 text[256];
    narrowToAscii(text, wide);
    return receiveText(text);
}

IMessage* ComponentBase::allocateMessage() const {
    FUnknownPtr<IHostApplication> host(hostContext);
    if (!host)
        return nullptr;
    TUID messageId;
    // The IMessage iid serves as both the class id and the interface id passed to createInstance.
    std::memcpy(messageId, IMessage::iid.bytes, sizeof(TUID));
    void* message = nullptr;
    if (host->createInstance(messageId, messageId, &message) != kResultOk)
        return nullptr;
    return static_cast<IMessage*>(message);
}

tresult ComponentBase::sendMessage(IMessage* message) const {
    if (!message || !peerConnection)
        return kResultFalse;
    return peerConnection->notify(message);
}

tresult ComponentBase::sendTextMessage(const char8* text) const {
    // owned adopts the single reference from allocateMessage; the message is released when this
    // function returns, after the peer's notify has run.
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message)
        return kResultFalse;
    message->setMessageID(kTextMessageId);
    IAttributeList* attributes = message->getAttributes();
    if (!attributes)
        return kResultFalse;
    char16 wide[256];
    widenAscii(wide, text);
    attributes->setString(kTextAttribute, wide);
    return sendMessage(message);
}

tresult ComponentBase::receiveText(const char8* /*text*/) { return kResultOk; }

} // namespace Steinberg::Vst
