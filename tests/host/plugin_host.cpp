/*
 * Drives a VST 3 plug-in through the host-side lifecycle. The constructor loads the module,
 * creates and initializes the processor, and finds or creates the edit controller. It can then
 * connect both sides through proxies, install the component handler and copy the processor state
 * to the controller. Flags such as componentInitialized_, active_ and processing_ record which
 * steps succeeded, so shutDown undoes just those, in reverse, and then reports references the
 * plug-in did not give back. In between, tests set up processing, run blocks and query parameters,
 * state and messages; failing required steps throw HostError naming the step.
 */
#include "tests/host/test_host.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace qvl::test_host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr const char* kAudioModuleClass = "Audio Module Class";

// Any answer but kResultOk throws, kResultFalse included, so a step the plug-in declines still
// stops the caller.
void require(tresult result, const std::string& step) {
    if (result != kResultOk) {
        throw HostError(step + " answered " + resultText(result));
    }
}

// Converts the fixed UTF-16 fields to UTF-8, so tests compare titles and units as plain strings.
ParameterRecord toRecord(const ParameterInfo& info) {
    ParameterRecord record;
    record.id = info.id;
    record.title = toUtf8(info.title);
    record.shortTitle = toUtf8(info.shortTitle);
    record.units = toUtf8(info.units);
    record.stepCount = info.stepCount;
    record.defaultNormalizedValue = info.defaultNormalizedValue;
    record.unitId = info.unitId;
    record.flags = info.flags;
    return record;
}

} // namespace

PluginHost::PluginHost(const std::string& bundlePath, HostOptions options) {
    try {
        module_ = std::make_unique<Module>(bundlePath);
        // The processor is the first class of category "Audio Module Class"; a bundle without one
        // throws here.
        const ClassRecord processorClass = module_->classOfCategory(kAudioModuleClass);
        component_ = module_->create<IComponent>(processorClass.cid);
        hostApplication_ = HostApplication::create();
        handler_ = ComponentHandler::create();

        // The same host application object serves as context for the component and for a
        // separately created controller.
        FUnknown* context = static_cast<IHostApplication*>(hostApplication_.get());
        require(component_->initialize(context), "IComponent::initialize");
        // Set as soon as initialize succeeds, so that shutDown, reached through the catch below,
        // terminates only what was initialized.
        componentInitialized_ = true;
        processor_ = component_.query<IAudioProcessor>();
        if (!processor_) {
            throw HostError("the processor does not offer IAudioProcessor");
        }

        // A processor that is its own controller is used as such, as SDK hosts do.
        controller_ = component_.query<IEditController>();
        // Only a controller created here is initialized and flagged. One obtained by query from
        // the component is not initialized a second time.
        if (!controller_) {
            TUID controllerId{};
            require(component_->getControllerClassId(controllerId), "IComponent::getControllerClassId");
            controller_ = module_->create<IEditController>(controllerId);
            require(controller_->initialize(context), "IEditController::initialize");
            controllerInitialized_ = true;
        }

        // Both are queried even when options.connect is false, so sendToProcessor and
        // sendToController still reach each side directly.
        processorConnection_ = component_.query<IConnectionPoint>();
        controllerConnection_ = controller_.query<IConnectionPoint>();
        if (options.connect) {
            if (!processorConnection_ || !controllerConnection_) {
                // Names whichever side lacks the interface; when both lack it, the processor is
                // named.
                throw HostError(std::string("the ") + (processorConnection_ ? "controller" : "processor") +
                                " does not offer IConnectionPoint");
            }
            // Each proxy is made around one side's connection point and then connected to the
            // other side's point. Tests read the deliveries recorded by the processor proxy.
            processorProxy_ = ConnectionProxy::create(processorConnection_.get());
            controllerProxy_ = ConnectionProxy::create(controllerConnection_.get());
            require(processorProxy_->connectTo(controllerConnection_.get()), "connect of the processor");
            require(controllerProxy_->connectTo(processorConnection_.get()), "connect of the controller");
        }
        if (options.setComponentHandler) {
            require(controller_->setComponentHandler(handler_.get()), "IEditController::setComponentHandler");
        }
        if (options.transferComponentState) {
            require(transferComponentState(), "the component state transfer");
        }
    } catch (...) {
        // Undoes whatever part of the bring-up succeeded before rethrowing, because the destructor
        // does not run when a constructor throws.
        shutDown();
        throw;
    }
}

PluginHost::~PluginHost() {
    // An explicit shutDown already ran and handed its problems to the caller.
    if (shutDown_) {
        return;
    }
    // A destructor can neither throw nor return the list, so problems go to stderr.
    for (const std::string& problem : shutDown()) {
        std::cerr << "test host: " << problem << '\n';
    }
}

std::vector<std::string> PluginHost::shutDown() {
    std::vector<std::string> problems;
    if (shutDown_) {
        return problems;
    }
    // Set first, so a later call, including the one from the destructor, returns an empty list.
    shutDown_ = true;
    // Unlike require, this collects failures, so teardown carries on through every step.
    const auto check = [&problems](tresult result, const std::string& step) {
        if (result != kResultOk) {
            problems.push_back(step + " answered " + resultText(result));
        }
    };

    // Reverses the bring-up: stop processing, deactivate, disconnect, detach the handler and
    // terminate the controller, and terminate the component last.
    if (processing_) {
        check(processor_->setProcessing(false), "setProcessing(false)");
        processing_ = false;
    }
    if (active_) {
        check(component_->setActive(false), "setActive(false)");
        active_ = false;
    }
    if (processorProxy_ && processorProxy_->connected()) {
        check(processorProxy_->disconnectAll(), "disconnect of the processor");
    }
    if (controllerProxy_ && controllerProxy_->connected()) {
        check(controllerProxy_->disconnectAll(), "disconnect of the controller");
    }
    // A controller that came from the component was not initialized separately, so it is not
    // terminated separately.
    if (controller_ && controllerInitialized_) {
        check(controller_->setComponentHandler(nullptr), "setComponentHandler(nullptr)");
        check(controller_->terminate(), "IEditController::terminate");
    }
    if (component_ && componentInitialized_) {
        check(component_->terminate(), "IComponent::terminate");
    }

    // The host's other interface pointers are dropped first, so the counts returned by the resets
    // below reflect only what the plug-in itself still holds.
    processorConnection_.reset();
    controllerConnection_.reset();
    processor_.reset();
    // Only a separately created controller is checked. One that is the component itself is still
    // held through component_, so its count cannot be zero yet.
    const bool separateController = controllerInitialized_;
    const uint32 controllerLeft = controller_.reset();
    if (separateController && controllerLeft != 0) {
        problems.push_back("the controller kept " + std::to_string(controllerLeft) +
                           " references after the host released its last one");
    }
    const uint32 componentLeft = component_.reset();
    if (componentLeft != 0) {
        problems.push_back("the processor kept " + std::to_string(componentLeft) +
                           " references after the host released its last one");
    }

    // Each host object keeps the host's own reference, so a count above 1 means the plug-in kept
    // some. A count of 2, for example, is reported as 1 reference.
    const auto checkReturned = [&problems](auto& object, const std::string& name) {
        if (object && object->referenceCount() != 1) {
            problems.push_back("the plug-in still holds " + std::to_string(object->referenceCount() - 1) +
                               " references to the host's " + name);
        }
        object.reset();
    };
    checkReturned(hostApplication_, "IHostApplication");
    checkReturned(handler_, "IComponentHandler");
    checkReturned(processorProxy_, "connection proxy of the processor");
    checkReturned(controllerProxy_, "connection proxy of the controller");

    if (module_) {
        // The factory is released while the Module still holds the library loaded, so its count
        // can be read before ModuleExit and the close.
        const uint32 factoryLeft = module_->releaseFactory();
        if (factoryLeft != 0) {
            problems.push_back("the factory kept " + std::to_string(factoryLeft) +
                               " references after the host released its own");
        }
        module_.reset();
    }
    return problems;
}

tresult PluginHost::setBusArrangements(SpeakerArrangement input, SpeakerArrangement output) {
    // Passes exactly one input and one output arrangement, by address.
    return processor_->setBusArrangements(&input, 1, &output, 1);
}

tresult PluginHost::setupProcessing(double sampleRate, int32 maxBlock, int32 processMode, int32 sampleSize) {
    // The fields follow the ProcessSetup order: processMode, symbolic sample size, max samples per
    // block, sample rate.
    ProcessSetup setup{processMode, sampleSize, maxBlock, sampleRate};
    const tresult result = processor_->setupProcessing(setup);
    // The host's copies change only on success. Project time restarts at 0, so the first block
    // after a new setup starts from the beginning.
    if (result == kResultOk) {
        sampleRate_ = sampleRate;
        maxBlock_ = maxBlock;
        processMode_ = processMode;
        blockProcessMode_ = processMode;
        projectTimeSamples_ = 0;
    }
    return result;
}

// active_ follows only accepted changes, so shutDown deactivates only what the plug-in confirmed.
tresult PluginHost::setActive(bool state) {
    const tresult result = component_->setActive(state ? 1 : 0);
    if (result == kResultOk) {
        active_ = state;
    }
    return result;
}

tresult PluginHost::setProcessing(bool state) {
    const tresult result = processor_->setProcessing(state ? 1 : 0);
    if (result == kResultOk) {
        processing_ = state;
    }
    return result;
}

void PluginHost::activateDefaultBuses() {
    // Goes over audio and event buses in both directions. Only buses flagged kDefaultActive are
    // switched on, and a bus whose info cannot be read is skipped. A refused activateBus throws.
    for (const MediaType type : {kAudio, kEvent}) {
        for (const BusDirection direction : {kInput, kOutput}) {
            const int32 count = component_->getBusCount(type, direction);
            for (int32 index = 0; index < count; ++index) {
                BusInfo info{};
                if (component_->getBusInfo(type, direction, index, info) == kResultOk &&
                    (info.flags & BusInfo::kDefaultActive) != 0) {
                    require(component_->activateBus(type, direction, index, 1), "activateBus");
                }
            }
        }
    }
}

// Activates buses, sets up, activates and starts processing in that order. A refused sample rate
// throws before setActive, as the test's 44.1 kHz case shows.
void PluginHost::startProcessing(double sampleRate, int32 maxBlock, int32 processMode) {
    activateDefaultBuses();
    require(setupProcessing(sampleRate, maxBlock, processMode),
            "setupProcessing at " + std::to_string(sampleRate) + " Hz");
    require(setActive(true), "setActive(true)");
    require(setProcessing(true), "setProcessing(true)");
}

// The first audio bus is taken as the main one; no bus or unreadable info gives 0.
int32 PluginHost::mainChannelCount(BusDirection direction) {
    if (component_->getBusCount(kAudio, direction) <= 0) {
        return 0;
    }
    BusInfo info{};
    if (component_->getBusInfo(kAudio, direction, 0, info) != kResultOk) {
        return 0;
    }
    return info.channelCount;
}

BlockResult PluginHost::processBlock(int32 numSamples, const std::vector<std::vector<float>>& input,
                                     ParameterChanges* changes, EventList* inputEvents, EventList* outputEvents,
                                     std::uint64_t inputSilenceFlags) {
    if (numSamples < 0) {
        throw HostError("processBlock: negative sample count " + std::to_string(numSamples));
    }
    // AudioBus objects are built either way, with 0 channels when there is no bus, but they are
    // attached to the block only when the plug-in has that bus.
    const bool hasInput = component_->getBusCount(kAudio, kInput) > 0;
    const bool hasOutput = component_->getBusCount(kAudio, kOutput) > 0;
    AudioBus inBus(mainChannelCount(kInput), numSamples);
    AudioBus outBus(mainChannelCount(kOutput), numSamples);
    // More channels than the main input bus is an error, fewer is allowed. With a mono bus, one
    // channel passes and two channels throw.
    if (static_cast<int32>(input.size()) > inBus.numChannels()) {
        throw HostError("processBlock: " + std::to_string(input.size()) + " input channels for a bus of " +
                        std::to_string(inBus.numChannels()));
    }
    for (std::size_t i = 0; i < input.size(); ++i) {
        // An empty channel is accepted at any block size, so {samples, {}} fills only the first
        // channel.
        if (static_cast<int32>(input[i].size()) != numSamples && !input[i].empty()) {
            throw HostError("processBlock: input channel " + std::to_string(i) + " has " +
                            std::to_string(input[i].size()) + " samples, the block " + std::to_string(numSamples));
        }
        inBus.setChannel(static_cast<int32>(i), input[i]);
    }
    inBus.setSilenceFlags(inputSilenceFlags);

    EventList ownEvents;
    // Without a caller list, a local one collects the plug-in's events for the result.
    EventList& events = outputEvents != nullptr ? *outputEvents : ownEvents;
    ParameterChanges outputChanges;
    // Absent input changes become an empty list, so the plug-in is given a list either way.
    ParameterChanges noChanges;
    ProcessContext context{};
    // Every block reports a playing transport at the set-up rate. Project time grows by each
    // block's length: 256-sample blocks start at 0, 256, 512.
    context.state = ProcessContext::kPlaying;
    context.sampleRate = sampleRate_;
    context.projectTimeSamples = projectTimeSamples_;

    Block block;
    block.numSamples = numSamples;
    if (hasInput) {
        block.inputs.push_back(&inBus);
    }
    if (hasOutput) {
        block.outputs.push_back(&outBus);
    }
    block.inputChanges = changes != nullptr ? changes : &noChanges;
    block.outputChanges = &outputChanges;
    block.inputEvents = inputEvents;
    block.outputEvents = &events;
    block.context = &context;
    block.processMode = blockProcessMode_;

    BlockResult result;
    result.result = process(block);
    // Advances whatever process answered.
    projectTimeSamples_ += numSamples;
    for (int32 channel = 0; channel < outBus.numChannels(); ++channel) {
        const auto samples = outBus.channel(channel);
        result.outputs.emplace_back(samples.begin(), samples.end());
    }
    result.outputSilenceFlags = outBus.silenceFlags();
    result.events = events.events();
    // Reports only the last point of each output queue, paired with its id; queues without points
    // are left out.
    for (int32 index = 0; index < outputChanges.getParameterCount(); ++index) {
        IParamValueQueue* queue = outputChanges.getParameterData(index);
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk) {
            result.outputChanges.emplace_back(queue->getParameterId(), value);
        }
    }
    return result;
}

std::vector<std::uint8_t> PluginHost::processorState() {
    BufferStream stream;
    require(component_->getState(&stream), "IComponent::getState");
    return stream.bytes();
}

// The same bytes go through two separate streams, so each side reads from the start. The
// controller is not called when the processor refuses the bytes.
tresult PluginHost::setProcessorState(const std::vector<std::uint8_t>& bytes) {
    BufferStream forProcessor(bytes);
    const tresult result = component_->setState(&forProcessor);
    if (result != kResultOk) {
        return result;
    }
    BufferStream forController(bytes);
    return controller_->setComponentState(&forController);
}

tresult PluginHost::transferComponentState() {
    BufferStream stream;
    const tresult saved = component_->getState(&stream);
    // A processor without state support counts as success, and so does a controller that does not
    // implement setComponentState, so bring-up goes on.
    if (saved == kNotImplemented) {
        return kResultOk;
    }
    if (saved != kResultOk) {
        return saved;
    }
    // Moves back to the start of what getState wrote, so the controller reads it from the
    // beginning.
    stream.rewind();
    const tresult loaded = controller_->setComponentState(&stream);
    return loaded == kNotImplemented ? kResultOk : loaded;
}

// A failing getParameterInfo throws, so the list is either complete or not returned.
std::vector<ParameterRecord> PluginHost::parameters() {
    std::vector<ParameterRecord> records;
    const int32 count = controller_->getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        require(controller_->getParameterInfo(index, info), "getParameterInfo(" + std::to_string(index) + ")");
        records.push_back(toRecord(info));
    }
    return records;
}

std::optional<ParameterRecord> PluginHost::parameter(ParamID id) {
    // Fetches the whole list on every call and scans it for id.
    for (auto& record : parameters()) {
        if (record.id == id) {
            return record;
        }
    }
    return std::nullopt;
}

std::string PluginHost::valueText(ParamID id, ParamValue normalized) {
    String128 text{};
    require(controller_->getParamStringByValue(id, normalized, text),
            "getParamStringByValue(" + std::to_string(id) + ")");
    return toUtf8(text);
}

std::string PluginHost::currentValueText(ParamID id) { return valueText(id, controller_->getParamNormalized(id)); }

// Converts the text to UTF-16 for the controller. A refusal, such as "loud" in the test, gives
// nullopt instead of throwing, unlike valueText.
std::optional<ParamValue> PluginHost::valueOfText(ParamID id, const std::string& text) {
    std::u16string wide = toUtf16(text);
    ParamValue value = 0.0;
    if (controller_->getParamValueByString(id, wide.data(), value) != kResultOk) {
        return std::nullopt;
    }
    return value;
}

ParamValue PluginHost::normalized(ParamID id) { return controller_->getParamNormalized(id); }

tresult PluginHost::setNormalized(ParamID id, ParamValue value) { return controller_->setParamNormalized(id, value); }

tresult PluginHost::sendToProcessor(const std::string& id, const std::vector<std::pair<std::string, int64>>& ints) {
    return send(processorConnection_.get(), id, ints);
}

tresult PluginHost::sendToController(const std::string& id, const std::vector<std::pair<std::string, int64>>& ints) {
    return send(controllerConnection_.get(), id, ints);
}

// Builds a host message that carries only integer attributes and calls notify directly on that
// side's connection point, not through a proxy. Returns the plug-in's answer; a side without
// IConnectionPoint throws.
tresult PluginHost::send(IConnectionPoint* target, const std::string& id,
                         const std::vector<std::pair<std::string, int64>>& ints) {
    if (target == nullptr) {
        throw HostError("cannot send \"" + id + "\": that side offers no IConnectionPoint");
    }
    auto message = HostMessage::create(id);
    for (const auto& [key, value] : ints) {
        message->attributes().setInt(key.c_str(), value);
    }
    return target->notify(message.get());
}

} // namespace qvl::test_host
