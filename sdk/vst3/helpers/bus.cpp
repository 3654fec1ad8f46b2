/*
 * Fills a BusInfo in two steps: the derived AudioBus or EventBus first writes the channel count,
 * then Bus adds the name, type and flags it stores.
 */
#include "sdk/vst3/helpers/bus.h"

#include "sdk/vst3/helpers/strings.h"

namespace Steinberg::Vst {

Bus::Bus(const TChar* busName, BusType type, int32 busFlags) noexcept : busType(type), flags(busFlags) {
    copyString16(name, busName);
}

void Bus::setName(const String128 newName) noexcept { copyString16(name, newName); }

bool Bus::getInfo(BusInfo& info) const {
    copyString16(info.name, name);
    info.busType = busType;
    info.flags = static_cast<uint32>(flags);
    return true;
}

bool AudioBus::getInfo(BusInfo& info) const {
    // The base getInfo never touches channelCount, so the value written here survives.
    info.channelCount = SpeakerArr::getChannelCount(speakerArrangement);
    return Bus::getInfo(info);
}

bool EventBus::getInfo(BusInfo& info) const {
    info.channelCount = channelCount;
    return Bus::getInfo(info);
}

} // namespace Steinberg::Vst
