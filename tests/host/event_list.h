#pragma once

#include "tests/host/host_object.h"

#include "sdk/vst3/events.h"

#include <functional>
#include <vector>

namespace qvl::test_host {

// An event list: input events prepared by the test, or the plug-in's output events as they
// were added. It can refuse additions on demand (answering kResultFalse and keeping nothing)
// to exercise the plug-in's handling of a full or unwilling host list.
class EventList final : public OwnedObject<Steinberg::Vst::IEventList> {
public:
    // Decides whether an addition is accepted; gets the event and how many were accepted so far.
    using AcceptRule = std::function<bool(const Steinberg::Vst::Event&, int accepted)>;

    EventList() = default;

    Steinberg::int32 getEventCount() override { return static_cast<Steinberg::int32>(events_.size()); }
    Steinberg::tresult getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult addEvent(Steinberg::Vst::Event& e) override;

    // Refusal policies; acceptAll() restores the default.
    void acceptAll() { rule_ = {}; }
    void refuseAll();
    void refuseNoteOffs();
    void refuseAfter(int acceptedCount);
    void setAcceptRule(AcceptRule rule) { rule_ = std::move(rule); }

    const std::vector<Steinberg::Vst::Event>& events() const noexcept { return events_; }
    int refusedCount() const noexcept { return refused_; }
    // Test side: appends without asking the rule (input events).
    void push(const Steinberg::Vst::Event& e) { events_.push_back(e); }
    void clear() noexcept {
        events_.clear();
        refused_ = 0;
    }

private:
    std::vector<Steinberg::Vst::Event> events_;
    AcceptRule rule_;
    int refused_ = 0;
};

// Builders for note events (bus 0, ppqPosition 0, flags kIsLive).
Steinberg::Vst::Event makeNoteOn(Steinberg::int32 sampleOffset, Steinberg::int16 pitch, float velocity,
                                 Steinberg::int32 noteId, Steinberg::int16 channel = 0, float tuning = 0.0f);
Steinberg::Vst::Event makeNoteOff(Steinberg::int32 sampleOffset, Steinberg::int16 pitch, Steinberg::int32 noteId,
                                  Steinberg::int16 channel = 0);

} // namespace qvl::test_host
