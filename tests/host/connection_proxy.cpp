/*
 * Stands between a plug-in object and its peer: the object is connected to the proxy, and each
 * message the object sends is forwarded to the peer and logged as a Delivery. Until connectTo
 * succeeds, and again after disconnectAll, notify answers kResultFalse and logs nothing.
 */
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
    // Set before the owner's connect runs, so notify calls made during it are already forwarded; a
    // refused connect forgets the peer again.
    peer_ = peer;
    const tresult result = owner_->connect(this);
    if (result != kResultOk) {
        peer_ = nullptr;
    }
    return result;
}

tresult ConnectionProxy::disconnectAll() {
    // peer_ is only set after owner_ was found non-null, so a set peer means there is an owner to
    // disconnect.
    if (peer_ == nullptr) {
        return kResultFalse;
    }
    peer_ = nullptr;
    return owner_->disconnect(this);
}

// The plug-in only ever calls notify on the proxy; connect and disconnect are the host's.
tresult ConnectionProxy::connect(IConnectionPoint* other) { return other != nullptr ? kResultFalse : kInvalidArgument; }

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
    Delivery delivery{id != nullptr ? id : "", kResultFalse, {}};
    // Only messages of the host's own HostMessage type have their int64 attributes logged, and
    // they are read before the peer sees the message. Other messages keep an empty ints map, and
    // attributes that are not integers are skipped.
    if (auto* own = dynamic_cast<HostMessage*>(message)) {
        for (const auto& [key, value] : own->attributes().values()) {
            if (const auto* number = std::get_if<int64>(&value)) {
                delivery.ints[key] = *number;
            }
        }
    }
    delivery.result = peer_->notify(message);
    const tresult result = delivery.result;
    deliveries_.push_back(std::move(delivery));
    return result;
}

} // namespace qvl::test_host
