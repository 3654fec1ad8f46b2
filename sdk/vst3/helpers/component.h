#pragma once

// The processor-side IComponent: its bus lists and the class id of its edit
// controller.

#include "sdk/vst3/helpers/bus.h"
#include "sdk/vst3/helpers/component_base.h"
#include "sdk/vst3/processing.h"

namespace Steinberg::Vst {

class Component : public ComponentBase, public IComponent {
public:
    Component();

    tresult queryInterface(const TUID _iid, void** obj) override;
    uint32 addRef() override { return ComponentBase::addRef(); }
    uint32 release() override { return ComponentBase::release(); }

    tresult initialize(FUnknown* context) override;
    // Removes every bus, then terminates the base.
    tresult terminate() override;

    // kResultFalse until setControllerClass named a valid class.
    tresult getControllerClassId(TUID classId) override;
    tresult setIoMode(IoMode mode) override; // kNotImplemented
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override; // kNotImplemented
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;    // kResultOk
    tresult setState(IBStream* state) override; // kNotImplemented
    tresult getState(IBStream* state) override; // kNotImplemented

    void setControllerClass(const FUID& cid) noexcept { controllerClass = cid; }
    void setControllerClass(const TUID cid) noexcept { controllerClass = FUID::fromTUID(cid); }

    // Each answers the new bus, owned by the component.
    AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventOutput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);

    // Null for an index outside the list.
    AudioBus* getAudioInput(int32 index) const noexcept;
    AudioBus* getAudioOutput(int32 index) const noexcept;
    EventBus* getEventInput(int32 index) const noexcept;
    EventBus* getEventOutput(int32 index) const noexcept;

    // Null for an unknown media type or direction.
    BusList* getBusList(MediaType type, BusDirection dir) noexcept;

    tresult renameBus(MediaType type, BusDirection dir, int32 index, const String128 newName);
    tresult removeAudioBusses();
    tresult removeEventBusses();
    tresult removeAllBusses();

protected:
    FUID controllerClass;
    BusList audioInputs;
    BusList audioOutputs;
    BusList eventInputs;
    BusList eventOutputs;
};

} // namespace Steinberg::Vst
