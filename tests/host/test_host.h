#pragma once

// The test host: loads the built bundle as a DAW does and drives the plug-in through its
// VST 3 interfaces only. Include this header; it brings every piece of the host.

#include "tests/host/audio_bus.h"
#include "tests/host/buffer_stream.h"
#include "tests/host/component_handler.h"
#include "tests/host/connection_proxy.h"
#include "tests/host/event_list.h"
#include "tests/host/host_application.h"
#include "tests/host/host_error.h"
#include "tests/host/host_message.h"
#include "tests/host/host_object.h"
#include "tests/host/host_strings.h"
#include "tests/host/module.h"
#include "tests/host/parameter_changes.h"

#include "sdk/vst3/vst3.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvl::test_host {

struct HostOptions {
    bool connect = true;                // connect processor and controller through proxies
    bool transferComponentState = true; // getState -> setComponentState after bring-up
    bool setComponentHandler = true;
};

// One parameter as the host sees it, with its texts already converted.
struct ParameterRecord {
    Steinberg::Vst::ParamID id = 0;
    std::string title;
    std::string shortTitle;
    std::string units;
    Steinberg::int32 stepCount = 0;
    Steinberg::Vst::ParamValue defaultNormalizedValue = 0.0;
    Steinberg::Vst::UnitID unitId = 0;
    Steinberg::int32 flags = 0;
};

// The result of processBlock: the call's answer and what the plug-in handed back.
struct BlockResult {
    Steinberg::tresult result = Steinberg::kResultFalse;
    std::vector<std::vector<float>> outputs; // channels of output bus 0
    std::uint64_t outputSilenceFlags = 0;
    std::vector<Steinberg::Vst::Event> events;                                                 // accepted output events
    std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>> outputChanges; // last point per id
};

// A processor and its controller brought up the way SDK hosts do: the processor created as
// IComponent, queried for IAudioProcessor, initialised with the host context; the controller
// named by getControllerClassId created and initialised; both connected through proxies;
// a recording component handler set; the processor's state handed to setComponentState.
// Every failing step throws HostError saying which step and which result code.
class PluginHost {
public:
    explicit PluginHost(const std::string& bundlePath, HostOptions options = {});
    ~PluginHost(); // shutDown() if not yet done, ignoring its findings
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Stops processing, deactivates, disconnects, terminates both objects, releases every
    // reference, the factory, ModuleExit and dlclose. Returns what went wrong: a final
    // release that did not free an object, host objects the plug-in still holds, a failed
    // call. Empty when everything was given back.
    std::vector<std::string> shutDown();

    Module& module() noexcept { return *module_; }
    Steinberg::Vst::IComponent& component() noexcept { return *component_.get(); }
    Steinberg::Vst::IAudioProcessor& processor() noexcept { return *processor_.get(); }
    Steinberg::Vst::IEditController& controller() noexcept { return *controller_.get(); }
    HostApplication& hostApplication() noexcept { return *hostApplication_.get(); }
    ComponentHandler& handler() noexcept { return *handler_.get(); }
    // The proxy the processor is connected to (it forwards to the controller), and the
    // controller's (it forwards to the processor).
    ConnectionProxy& processorProxy() noexcept { return *processorProxy_.get(); }
    ConnectionProxy& controllerProxy() noexcept { return *controllerProxy_.get(); }

    //--- set-up and activation (the block size kept for processBlock is maxBlock)
    Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement input,
                                          Steinberg::Vst::SpeakerArrangement output);
    Steinberg::tresult setupProcessing(double sampleRate, Steinberg::int32 maxBlock,
                                       Steinberg::int32 processMode = Steinberg::Vst::kRealtime,
                                       Steinberg::int32 sampleSize = Steinberg::Vst::kSample32);
    Steinberg::tresult setActive(bool state);
    Steinberg::tresult setProcessing(bool state);
    // activateBus for every bus flagged kDefaultActive; throws HostError on a refusal.
    void activateDefaultBuses();
    // activateDefaultBuses, then setupProcessing, setActive(true) and setProcessing(true);
    // throws HostError when a step is refused.
    void startProcessing(double sampleRate, Steinberg::int32 maxBlock,
                         Steinberg::int32 processMode = Steinberg::Vst::kRealtime);

    //--- processing
    // The number of channels of audio bus 0 in that direction (0 when there is none).
    Steinberg::int32 mainChannelCount(Steinberg::Vst::BusDirection direction);
    // One block: input channels (each of numSamples samples, or empty = silent), parameter
    // changes and input events optional; the output goes to a fresh bus of the current main
    // output channel count and a fresh output event list (accepting everything unless
    // outputEvents is given). processMode follows the last setup unless setBlockProcessMode
    // marked the blocks otherwise, the context follows the last setup; the input bus carries
    // inputSilenceFlags.
    BlockResult processBlock(Steinberg::int32 numSamples, const std::vector<std::vector<float>>& input,
                             ParameterChanges* changes = nullptr, EventList* inputEvents = nullptr,
                             EventList* outputEvents = nullptr, std::uint64_t inputSilenceFlags = 0);
    // The processMode of the following blocks, as a host that renders after a real-time
    // set-up marks them; the next setupProcessing goes back to its own mode.
    void setBlockProcessMode(Steinberg::int32 mode) noexcept { blockProcessMode_ = mode; }
    // A raw call with a Block the test assembled.
    Steinberg::tresult process(const Block& block) { return callProcess(processor(), block); }

    //--- state
    std::vector<std::uint8_t> processorState();                                   // IComponent::getState
    Steinberg::tresult setProcessorState(const std::vector<std::uint8_t>& bytes); // setState + setComponentState
    Steinberg::tresult transferComponentState();                                  // getState -> setComponentState

    //--- controller view
    std::vector<ParameterRecord> parameters();
    std::optional<ParameterRecord> parameter(Steinberg::Vst::ParamID id);
    std::string valueText(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue normalized);
    std::string currentValueText(Steinberg::Vst::ParamID id);
    // getParamValueByString; nullopt when the controller refuses the text.
    std::optional<Steinberg::Vst::ParamValue> valueOfText(Steinberg::Vst::ParamID id, const std::string& text);
    Steinberg::Vst::ParamValue normalized(Steinberg::Vst::ParamID id);
    Steinberg::tresult setNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);

    //--- messages from the host side
    // A message with integer attributes, delivered to the processor (as if from the controller).
    Steinberg::tresult sendToProcessor(const std::string& id,
                                       const std::vector<std::pair<std::string, Steinberg::int64>>& ints = {});
    // The same towards the controller.
    Steinberg::tresult sendToController(const std::string& id,
                                        const std::vector<std::pair<std::string, Steinberg::int64>>& ints = {});

    double sampleRate() const noexcept { return sampleRate_; }
    Steinberg::int32 maxBlock() const noexcept { return maxBlock_; }
    Steinberg::int32 processMode() const noexcept { return processMode_; }

private:
    Steinberg::tresult send(Steinberg::Vst::IConnectionPoint* target, const std::string& id,
                            const std::vector<std::pair<std::string, Steinberg::int64>>& ints);

    std::unique_ptr<Module> module_;
    Ref<HostApplication> hostApplication_;
    Ref<ComponentHandler> handler_;
    Ref<Steinberg::Vst::IComponent> component_;
    Ref<Steinberg::Vst::IAudioProcessor> processor_;
    Ref<Steinberg::Vst::IEditController> controller_;
    Ref<Steinberg::Vst::IConnectionPoint> processorConnection_;
    Ref<Steinberg::Vst::IConnectionPoint> controllerConnection_;
    Ref<ConnectionProxy> processorProxy_;
    Ref<ConnectionProxy> controllerProxy_;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool active_ = false;
    bool processing_ = false;
    bool shutDown_ = false;
    double sampleRate_ = 0.0;
    Steinberg::int32 maxBlock_ = 0;
    Steinberg::int32 processMode_ = Steinberg::Vst::kRealtime;
    Steinberg::int32 blockProcessMode_ = Steinberg::Vst::kRealtime;
    Steinberg::int64 projectTimeSamples_ = 0;
};

} // namespace qvl::test_host
