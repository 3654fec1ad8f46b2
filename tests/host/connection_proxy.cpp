#include "tests/host/connection_proxy.h"

namespace qvl::test_host {

using namespace Steinberg;
using namespace Steinberg::Vst;

Ref<ConnectionProxy> ConnectionProxy::create(IConnectionPoint* owner) {
    return Ref<ConnectionProxy>::adopt(new ConnectionProxy(owner));
}

tresult ConnectionProxy::connectTo(IConnectionPoint* peer) {
    if (owner_ == nullptr || peer == nullptr) {
        return kInvalidArgument;
    }
    peer_ = peer;
    const tresult result = owner_->connect(this);
    if (result != kResultOk) {
        peer_ = nullptr;
    }
    return result;
}

tresult ConnectionProxy::disconnectAll() {
    if (peer_ == nullptr) {
        return kResultFalse;
    }
    peer_ = nullptr;
    return owner_->disconnect(this);
}

// The plug-in only ever calls notify on the proxy; connect and disconnect are the host's.
tresult ConnectionProxy::connect(IConnectionPoint* other) {
    return other != nullptr ? kResultFalse : kInvalidArgument;
}

tresult ConnectionProxy::disconnect(IConnectionPoint* other) {
    return other != nullptr ? kResultFalse : kInvalidArgument;
}

tresult ConnectionProxy::notify(IMessage* message) {
    if (message == nullptr) {
        return kInvalidArgument;
    }
    if (peer_ == nullptr) {
        return kResultFalse;
    }
    const FIDString id = message->getMessageID();
    std::string messageId = id != nullptr ? id : "";
    const tresult result = peer_->notify(message);
    deliveries_.push_back({std::move(messageId), result});
    return result;
}

} // namespace qvl::test_host
