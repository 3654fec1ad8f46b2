#pragma once

#include "tests/host/host_object.h"

#include "sdk/vst3/messages.h"

namespace qvl::test_host {

// The host context handed to initialize: names itself "Quorvel test host" and creates
// IMessage and IAttributeList objects for the plug-in.
class HostApplication final : public SharedObject<Steinberg::Vst::IHostApplication> {
public:
    static constexpr const char* kName = "Quorvel test host";

    static Ref<HostApplication> create();

    Steinberg::tresult getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult createInstance(Steinberg::TUID cid, Steinberg::TUID interfaceId, void** obj) override;

    int messagesCreated() const noexcept { return messagesCreated_; }

private:
    HostApplication() = default;
    int messagesCreated_ = 0;
};

} // namespace qvl::test_host
