#pragma once

#include "tests/host/host_message.h"
#include "tests/host/host_object.h"

#include "sdk/vst3/messages.h"

#include <map>
#include <string>
#include <vector>

namespace qvl::test_host {

// The host's stand-in for one side's peer: the plug-in object `owner` is connected to the
// proxy, and what it sends to the proxy is forwarded to `peer`, as hosts do. Each forwarded
// message id, its integer attributes (of messages the host made) and the peer's answer are
// recorded.
class ConnectionProxy final : public SharedObject<Steinberg::Vst::IConnectionPoint> {
public:
    struct Delivery {
        std::string messageId;
        Steinberg::tresult result;
        std::map<std::string, Steinberg::int64> ints;
    };

    static Ref<ConnectionProxy> create(Steinberg::Vst::IConnectionPoint* owner);

    // Connects owner to this proxy and remembers peer as the destination.
    Steinberg::tresult connectTo(Steinberg::Vst::IConnectionPoint* peer);
    // Disconnects owner from the proxy and forgets the peer.
    Steinberg::tresult disconnectAll();

    Steinberg::tresult connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult notify(Steinberg::Vst::IMessage* message) override;

    const std::vector<Delivery>& deliveries() const noexcept { return deliveries_; }
    void clearDeliveries() noexcept { deliveries_.clear(); }
    bool connected() const noexcept { return peer_ != nullptr; }

private:
    explicit ConnectionProxy(Steinberg::Vst::IConnectionPoint* owner) : owner_(owner) {}
    Steinberg::Vst::IConnectionPoint* owner_; // borrowed; the host keeps the object alive
    Steinberg::Vst::IConnectionPoint* peer_ = nullptr;
    std::vector<Delivery> deliveries_;
};

} // namespace qvl::test_host
