#pragma once

// What processor and edit controller share: the host context kept from
// initialize, and the connection point to the other side.

#include "sdk/vst3/helpers/fobject.h"
#include "sdk/vst3/messages.h"

namespace Steinberg::Vst {

class ComponentBase : public FObject, public IPluginBase, public IConnectionPoint {
public:
    ComponentBase() = default;
    ~ComponentBase() override;

    tresult queryInterface(const TUID _iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    // Keeps the context; a second initialize is refused with kResultFalse.
    tresult initialize(FUnknown* context) override;
    // Drops the host context and the peer (asking the peer to disconnect first).
    tresult terminate() override;

    // A null peer is kInvalidArgument; a second connect kResultFalse.
    tresult connect(IConnectionPoint* other) override;
    // kResultFalse unless other is the connected peer.
    tresult disconnect(IConnectionPoint* other) override;
    // Null: kInvalidArgument. "TextMessage" goes to receiveText; anything else is
    // kResultFalse.
    tresult notify(IMessage* message) override;

    FUnknown* getHostContext() const noexcept { return hostContext; }
    IConnectionPoint* getPeer() const noexcept { return peerConnection; }

    // A new message from the host (one reference for the caller), or null when
    // the host context offers no IHostApplication or creates none.
    IMessage* allocateMessage() const;
    // Hands the message to the peer's notify; kResultFalse without peer or message.
    tresult sendMessage(IMessage* message) const;
    // Sends "TextMessage" with the text (at most 255 characters) as "Text".
    tresult sendTextMessage(const char8* text) const;
    // Receives the text of a "TextMessage"; the default accepts it.
    virtual tresult receiveText(const char8* text);

protected:
    IPtr<FUnknown> hostContext;
    IPtr<IConnectionPoint> peerConnection;
};

} // namespace Steinberg::Vst
