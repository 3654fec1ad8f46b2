/*
 * Keeps four BusLists, one per media type and direction, and answers every IComponent bus query by
 * choosing a list with getBusList and indexing it with BusList::at. An unknown type, direction or
 * index therefore comes back as kInvalidArgument, or a count of 0, instead of an out-of-range
 * access. The add functions create the concrete bus and hand it to its list, and the typed getters
 * rely on each list holding only that kind. terminate empties every list before the base drops the
 * host context and the peer.
 */
#include "sdk/vst3/helpers/component.h"

namespace Steinberg::Vst {

// Each list is tagged here with the media type and direction that getType and getDirection report.
Component::Component()
    : audioInputs(kAudio, kInput),
      audioOutputs(kAudio, kOutput),
      eventInputs(kEvent, kInput),
      eventOutputs(kEvent, kOutput) {}

tresult Component::queryInterface(const TUID _iid, void** obj) {
    // Only IComponent is answered here; other ids go to ComponentBase.
    if (obj && _iid && queryInterfaces<IComponent>(this, _iid, obj))
        return kResultOk;
    return ComponentBase::queryInterface(_iid, obj);
}

tresult Component::initialize(FUnknown* context) { return ComponentBase::initialize(context); }

tresult Component::terminate() {
    // Buses go first; the lists' IPtrs release them, so pointers handed out by the add and get
    // functions are dead afterwards.
    removeAllBusses();
    return ComponentBase::terminate();
}

tresult Component::getControllerClassId(TUID classId) {
    // A null buffer, or a class id never set to a valid one, gives kResultFalse with the buffer
    // untouched.
    if (!classId || !controllerClass.isValid())
        return kResultFalse;
    controllerClass.toTUID(classId);
    return kResultTrue;
}

tresult Component::setIoMode(IoMode /*mode*/) { return kNotImplemented; }

int32 Component::getBusCount(MediaType type, BusDirection dir) {
    const BusList* list = getBusList(type, dir);
    // An unknown type and direction pair counts as 0 buses rather than an error.
    return list ? static_cast<int32>(list->size()) : 0;
}

tresult Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    const BusList* list = getBusList(type, dir);
    const Bus* found = list ? list->at(index) : nullptr;
    if (!found)
        return kInvalidArgument;
    // Bus::getInfo does not know its list, so media type and direction are written here from the
    // query.
    bus.mediaType = type;
    bus.direction = dir;
    return found->getInfo(bus) ? kResultTrue : kResultFalse;
}

tresult Component::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) { return kNotImplemented; }

tresult Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    const BusList* list = getBusList(type, dir);
    Bus* found = list ? list->at(index) : nullptr;
    if (!found)
        return kInvalidArgument;
    // Only the bus's flag changes; any nonzero state counts as active.
    found->setActive(state);
    return kResultTrue;
}

// Accepts any state and does nothing.
tresult Component::setActive(TBool /*state*/) { return kResultOk; }

tresult Component::setState(IBStream* /*state*/) { return kNotImplemented; }

tresult Component::getState(IBStream* /*state*/) { return kNotImplemented; }

AudioBus* Component::addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType busType, int32 flags) {
    // owned hands the list the reference that new created, so the list is the only owner and the
    // returned pointer lives as long as the bus stays listed.
    auto* bus = new AudioBus(name, busType, flags, arrangement);
    audioInputs.push_back(owned<Bus>(bus));
    return bus;
}

AudioBus* Component::addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType busType, int32 flags) {
    auto* bus = new AudioBus(name, busType, flags, arrangement);
    audioOutputs.push_back(owned<Bus>(bus));
    return bus;
}

EventBus* Component::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    auto* bus = new EventBus(name, busType, flags, channels);
    eventInputs.push_back(owned<Bus>(bus));
    return bus;
}

EventBus* Component::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    auto* bus = new EventBus(name, busType, flags, channels);
    eventOutputs.push_back(owned<Bus>(bus));
    return bus;
}

// The lists hold only the bus kind their add function creates.
AudioBus* Component::getAudioInput(int32 index) const noexcept { return static_cast<AudioBus*>(audioInputs.at(index)); }

AudioBus* Component::getAudioOutput(int32 index) const noexcept {
    return static_cast<AudioBus*>(audioOutputs.at(index));
}

EventBus* Component::getEventInput(int32 index) const noexcept { return static_cast<EventBus*>(eventInputs.at(index)); }

EventBus* Component::getEventOutput(int32 index) const noexcept {
    return static_cast<EventBus*>(eventOutputs.at(index));
}

// For example, kEvent with kOutput gives &eventOutputs; any pair not listed gives null.
BusList* Component::getBusList(MediaType type, BusDirection dir) noexcept {
    if (type == kAudio && dir == kInput)
        return &audioInputs;
    if (type == kAudio && dir == kOutput)
        return &audioOutputs;
    if (type == kEvent && dir == kInput)
        return &eventInputs;
    if (type == kEvent && dir == kOutput)
        return &eventOutputs;
    return nullptr;
}

tresult Component::renameBus(MediaType type, BusDirection dir, int32 index, const String128 newName) {
    const BusList* list = getBusList(type, dir);
    Bus* found = list ? list->at(index) : nullptr;
    if (!found)
        return kInvalidArgument;
    // Names are copied into the bus, so the caller's buffer may be reused.
    found->setName(newName);
    return kResultTrue;
}

tresult Component::removeAudioBusses() {
    // Clearing releases the buses; every AudioBus pointer handed out earlier is invalid
    // afterwards.
    audioInputs.clear();
    audioOutputs.clear();
    return kResultOk;
}

tresult Component::removeEventBusses() {
    eventInputs.clear();
    eventOutputs.clear();
    return kResultOk;
}

tresult Component::removeAllBusses() {
    // Audio lists are cleared first, then event lists; both results are ignored.
    removeAudioBusses();
    removeEventBusses();
    return kResultOk;
}

} // namespace Steinberg::Vst
