#pragma once

// A connection point in the processor's place for controller tests.

#include "tests/host/test_host.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvl::test_host {

// Stands in for the processor: records every message with its integer attributes,
// answers with `answer`, and can reply to device requests with a status message.
class RecordingPeer final : public SharedObject<Steinberg::Vst::IConnectionPoint> {
public:
    struct Received {
        std::string id;
        std::map<std::string, Steinberg::int64> ints;
    };

    static Ref<RecordingPeer> create() { return Ref<RecordingPeer>::adopt(new RecordingPeer()); }

    Steinberg::tresult connect(Steinberg::Vst::IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult disconnect(Steinberg::Vst::IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult notify(Steinberg::Vst::IMessage* message) override {
        Received received{message->getMessageID(), {}};
        for (const char* name : {"enabled", "status", "command", "slot"}) {
            Steinberg::int64 value = 0;
            if (message->getAttributes()->getInt(name, value) == Steinberg::kResultOk) {
                received.ints[name] = value;
            }
        }
        messages.push_back(received);
        const bool deviceRequest = received.id == "qvl.midi.set" || received.id == "qvl.midi.query";
        if (deviceRequest && replyStatus && replyTo != nullptr) {
            Ref<HostMessage> reply = HostMessage::create("qvl.midi.status");
            reply->attributes().setInt("status", *replyStatus);
            replyTo->notify(reply.get());
        }
        return answer;
    }

    std::vector<Received> messages;
    Steinberg::tresult answer = Steinberg::kResultOk;
    std::optional<Steinberg::int64> replyStatus;
    Steinberg::Vst::IConnectionPoint* replyTo = nullptr;

private:
    RecordingPeer() = default;
};

} // namespace qvl::test_host
