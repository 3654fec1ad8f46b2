/*
 * Keeps events in a vector that the plug-in reads through getEvent and fills through addEvent,
 * with an optional rule deciding each addEvent. The rule sees the current event count, which
 * includes events the test pushed directly. Pushed input events therefore count toward
 * refuseAfter's limit.
 */
#include "tests/host/event_list.h"

namespace qvl::test_host {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= getEventCount()) {
        return kInvalidArgument;
    }
    e = events_[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event& e) {
    if (rule_ && !rule_(e, getEventCount())) {
        ++refused_;
        return kResultFalse;
    }
    events_.push_back(e);
    return kResultOk;
}

void EventList::refuseAll() {
    rule_ = [](const Event&, int) { return false; };
}

void EventList::refuseNoteOffs() {
    rule_ = [](const Event& e, int) { return e.type != Event::kNoteOffEvent; };
}

void EventList::refuseAfter(int acceptedCount) {
    // With refuseAfter(2) on an empty list, the first two additions pass (the rule sees counts 0
    // and 1), and the third sees 2 and is refused.
    rule_ = [acceptedCount](const Event&, int accepted) { return accepted < acceptedCount; };
}

Event makeNoteOn(int32 sampleOffset, int16 pitch, float velocity, int32 noteId, int16 channel, float tuning) {
    // Value-initialised, so fields not set below, such as ppqPosition, are zero.
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = sampleOffset;
    e.flags = Event::kIsLive;
    e.type = Event::kNoteOnEvent;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.tuning = tuning;
    e.noteOn.velocity = velocity;
    e.noteOn.length = 0;
    e.noteOn.noteId = noteId;
    return e;
}

Event makeNoteOff(int32 sampleOffset, int16 pitch, int32 noteId, int16 channel) {
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = sampleOffset;
    e.flags = Event::kIsLive;
    e.type = Event::kNoteOffEvent;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = 0.0f;
    e.noteOff.noteId = noteId;
    e.noteOff.tuning = 0.0f;
    return e;
}

} // namespace qvl::test_host
