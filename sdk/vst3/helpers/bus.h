#pragma once

// The buses a Component declares: audio buses with a speaker arrangement and event
// buses with a channel count.

#include <vector>

#include "sdk/vst3/helpers/fobject.h"
#include "sdk/vst3/processing.h"

namespace Steinberg::Vst {

class Bus : public FObject {
public:
    Bus(const TChar* busName, BusType type, int32 busFlags) noexcept;

    bool isActive() const noexcept { return active; }
    void setActive(TBool state) noexcept { active = state != 0; }

    const TChar* getName() const noexcept { return name; }
    void setName(const String128 newName) noexcept;
    BusType getBusType() const noexcept { return busType; }
    int32 getFlags() const noexcept { return flags; }

    // Fills name, bus type, flags (and the channel count in derived buses); the
    // media type and direction are the list's.
    virtual bool getInfo(BusInfo& info) const;

private:
    String128 name;
    BusType busType;
    int32 flags;
    bool active = false; // every bus starts inactive until the host activates it
};

class AudioBus : public Bus {
public:
    AudioBus(const TChar* busName, BusType type, int32 busFlags, SpeakerArrangement arrangement) noexcept
        : Bus(busName, type, busFlags), speakerArrangement(arrangement) {}

    SpeakerArrangement getArrangement() const noexcept { return speakerArrangement; }
    void setArrangement(SpeakerArrangement arrangement) noexcept { speakerArrangement = arrangement; }

    // The channel count is the arrangement's number of speakers.
    bool getInfo(BusInfo& info) const override;

private:
    SpeakerArrangement speakerArrangement;
};

class EventBus : public Bus {
public:
    EventBus(const TChar* busName, BusType type, int32 busFlags, int32 channels) noexcept
        : Bus(busName, type, busFlags), channelCount(channels) {}

    bool getInfo(BusInfo& info) const override;

private:
    int32 channelCount;
};

// The buses of one media type and direction, in host order.
class BusList : public std::vector<IPtr<Bus>> {
public:
    BusList(MediaType mediaType, BusDirection direction) noexcept : type(mediaType), dir(direction) {}

    MediaType getType() const noexcept { return type; }
    BusDirection getDirection() const noexcept { return dir; }

    // Null for an index outside the list.
    Bus* at(int32 index) const noexcept {
        if (index < 0 || index >= static_cast<int32>(size()))
            return nullptr;
        return (*this)[static_cast<std::size_t>(index)].get();
    }

private:
    MediaType type;
    BusDirection dir;
};

} // namespace Steinberg::Vst
