// A small plug-in for the test host's own tests: a processor that passes audio through and
// echoes messages, and a controller with one parameter. Built once as it should be and
// once (QVL_FAKE_KEEPS_CONTEXT) whose processor keeps a reference to the host context
// after terminate, up to ModuleExit.

#include "tests/host/host_object.h"

#include "sdk/vst3/vst3.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qvl::test_host::Ref;
using qvl::test_host::sameId;
using qvl::test_host::SharedObject;

// Class ids of the two classes the factory offers; the processor names the controller id in
// getControllerClassId, and createInstance matches on both.
constexpr TUIDValue kProcessorId = makeTUID(0x11111111, 0x22222222, 0x33333333, 0x44444444);
constexpr TUIDValue kControllerId = makeTUID(0x55555555, 0x66666666, 0x77777777, 0x88888888);
// Id of the controller's only parameter, which the pong-driven edit also targets.
constexpr ParamID kGainId = 7;

// Only written in the QVL_FAKE_KEEPS_CONTEXT build: the first non-null context a processor gets
// keeps one added reference here, outliving terminate, until ModuleExit releases it.
FUnknown* keptContext = nullptr;

// Sends message id with integer "value" to peer through a message the host creates.
void sendMessage(FUnknown* context, IConnectionPoint* peer, const char* id, int64 value) {
    // Nothing is sent when the context offers no IHostApplication or there is no peer.
    auto host = Ref<FUnknown>::share(context).query<IHostApplication>();
    if (!host || peer == nullptr) {
        return;
    }
    TUID messageId;
    std::memcpy(messageId, IMessage::iid, sizeof(TUID));
    void* object = nullptr;
    // The message's interface id serves as both class id and interface id; if creation fails,
    // nothing is sent either.
    if (host->createInstance(messageId, messageId, &object) != kResultOk) {
        return;
    }
    // The created message arrives with a reference for the caller, which the Ref takes over and
    // drops after notify; the peer's answer is ignored.
    auto message = Ref<IMessage>::adopt(static_cast<IMessage*>(object));
    message->setMessageID(id);
    message->getAttributes()->setInt("value", value);
    peer->notify(message.get());
}

class FakeProcessor final : public SharedObject<IComponent, IAudioProcessor, IConnectionPoint> {
public:
    static FakeProcessor* create() { return new FakeProcessor; }

    tresult initialize(FUnknown* context) override {
        // The context is kept until terminate so that notify can ask it for a message to send.
        context_ = Ref<FUnknown>::share(context);
#if defined(QVL_FAKE_KEEPS_CONTEXT)
        if (keptContext == nullptr && context != nullptr) {
            keptContext = context;
            keptContext->addRef();
        }
#endif
        return kResultOk;
    }
    tresult terminate() override {
        context_.reset();
        return kResultOk;
    }
    tresult getControllerClassId(TUID classId) override {
        std::memcpy(classId, kControllerId, sizeof(TUID));
        return kResultOk;
    }
    tresult setIoMode(IoMode) override { return kResultOk; }
    int32 getBusCount(MediaType type, BusDirection direction) override {
        // One audio input, one audio output and one event output; there is no event input, so
        // (kEvent, kInput) gives 0.
        return type == kAudio || direction == kOutput ? 1 : 0;
    }
    tresult getBusInfo(MediaType type, BusDirection direction, int32 index, BusInfo& bus) override {
        if (index != 0 || getBusCount(type, direction) == 0) {
            return kInvalidArgument;
        }
        bus = BusInfo{};
        bus.mediaType = type;
        bus.direction = direction;
        // Audio buses report the channel count set by setBusArrangements, which is stereo until
        // then; the event bus reports 1.
        bus.channelCount = type == kAudio ? channels_ : 1;
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream* state) override {
        char bytes[] = "FAKE";
        // Exactly four bytes, with no terminator: the marker that
        // FakeController::setComponentState looks for.
        return state->write(bytes, 4, nullptr);
    }

    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override {
        // Only one input and one output with the same mono or stereo arrangement pass; mono
        // against stereo, or any other layout, is refused, and channels_ keeps its value.
        if (numIns != 1 || numOuts != 1 || inputs[0] != outputs[0] ||
            (inputs[0] != SpeakerArr::kMono && inputs[0] != SpeakerArr::kStereo)) {
            return kResultFalse;
        }
        channels_ = inputs[0] == SpeakerArr::kMono ? 1 : 2;
        return kResultTrue;
    }
    tresult getBusArrangement(BusDirection, int32, SpeakerArrangement& arrangement) override {
        arrangement = channels_ == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override {
        // Only the sample rate is checked: 48000 Hz passes, and any other rate gives kResultFalse.
        return setup.sampleRate == 48000.0 ? kResultOk : kResultFalse;
    }
    tresult setProcessing(TBool) override { return kResultOk; }
    // Passes audio through, answers the gain parameter's last point as an output change and
    // sends a note-on for every block whose first input sample is above 0.5.
    tresult process(ProcessData& data) override {
        if (data.numInputs > 0 && data.numOutputs > 0) {
            // Input channel c is read for each output channel; setBusArrangements only accepts
            // equal arrangements, so both sides have the same count.
            for (int32 c = 0; c < data.outputs[0].numChannels; ++c) {
                for (int32 i = 0; i < data.numSamples; ++i) {
                    data.outputs[0].channelBuffers32[c][i] = data.inputs[0].channelBuffers32[c][i];
                }
            }
            data.outputs[0].silenceFlags = data.inputs[0].silenceFlags;
        }
        if (data.inputParameterChanges != nullptr && data.outputParameterChanges != nullptr) {
            for (int32 q = 0; q < data.inputParameterChanges->getParameterCount(); ++q) {
                IParamValueQueue* in = data.inputParameterChanges->getParameterData(q);
                int32 offset = 0;
                ParamValue value = 0.0;
                int32 index = 0;
                // Only the last point of each incoming queue is echoed, at offset 0, into an
                // output queue for the same id; a queue whose last point cannot be read adds
                // nothing.
                if (in->getPoint(in->getPointCount() - 1, offset, value) == kResultOk) {
                    const ParamID id = in->getParameterId();
                    data.outputParameterChanges->addParameterData(id, index)->addPoint(0, value, index);
                }
            }
        }
        // Only sample 0 of input channel 0 decides: a block starting at 0.7 emits one note-on, and
        // a block starting at 0.5 does not.
        if (data.outputEvents != nullptr && data.numSamples > 0 && data.inputs[0].channelBuffers32[0][0] > 0.5f) {
            Event e{};
            e.type = Event::kNoteOnEvent;
            e.noteOn.pitch = 69;
            e.noteOn.velocity = 1.0f;
            // Note ids count up from 1 across blocks, so the first emitted note has id 1 and the
            // second has id 2.
            e.noteOn.noteId = ++notes_;
            // A refusal by the output list is ignored, and the id is still used up.
            data.outputEvents->addEvent(e);
        }
        return kResultOk;
    }
    uint32 getTailSamples() override { return 0; }

    tresult connect(IConnectionPoint* other) override {
        // The peer is held until disconnect, and notify sends its pongs there.
        peer_ = Ref<IConnectionPoint>::share(other);
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override {
        peer_.reset();
        return kResultOk;
    }
    // "fake.ping" {value} is answered with "fake.pong" {value + 1}.
    tresult notify(IMessage* message) override {
        // A message other than a ping gives kResultFalse, and a ping without an integer value
        // gives kInvalidArgument. Ping 4 sends pong 5, which the controller turns into an edit to
        // 0.5.
        if (std::strcmp(message->getMessageID(), "fake.ping") != 0) {
            return kResultFalse;
        }
        int64 value = 0;
        if (message->getAttributes()->getInt("value", value) != kResultOk) {
            return kInvalidArgument;
        }
        // Sends nothing if terminate has already cleared the context or no peer is connected.
        sendMessage(context_.get(), peer_.get(), "fake.pong", value + 1);
        return kResultOk;
    }

private:
    Ref<FUnknown> context_;
    Ref<IConnectionPoint> peer_;
    int32 channels_ = 2;
    int32 notes_ = 0;
};

// Holds one gain parameter and turns pongs into edits through the component handler the host gives
// it.
class FakeController final : public SharedObject<IEditController, IConnectionPoint> {
public:
    static FakeController* create() { return new FakeController; }

    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    // Keeps the state's bytes; a "FAKE" state sets the gain to 0.25.
    tresult setComponentState(IBStream* state) override {
        char bytes[4]{};
        int32 read = 0;
        // A short read leaves read under 4, so anything but the four full marker bytes leaves the
        // gain unchanged; the answer is kResultOk either way.
        state->read(bytes, 4, &read);
        if (read == 4 && std::memcmp(bytes, "FAKE", 4) == 0) {
            gain_ = 0.25;
        }
        return kResultOk;
    }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return 1; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override {
        if (index != 0) {
            return kInvalidArgument;
        }
        // Fields not set below stay zeroed; each copy brings the string's terminating zero along,
        // since sizeof counts it.
        info = ParameterInfo{};
        info.id = kGainId;
        const char16_t title[] = u"Gain";
        const char16_t units[] = u"dB";
        std::memcpy(info.title, title, sizeof title);
        std::memcpy(info.units, units, sizeof units);
        info.defaultNormalizedValue = 0.5;
        info.flags = ParameterInfo::kCanAutomate;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
        if (id != kGainId) {
            return kInvalidArgument;
        }
        char text[32];
        // Two decimals, with each char widened to char16_t up to and including the terminator;
        // 0.25 becomes u"0.25".
        std::snprintf(text, sizeof text, "%.2f", value);
        for (int i = 0;; ++i) {
            string[i] = static_cast<char16_t>(text[i]);
            if (text[i] == 0) {
                break;
            }
        }
        return kResultOk;
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
        // Only the exact text "1" parses, to 1.0; "1.0", " 1" or any other string gives
        // kResultFalse.
        if (id != kGainId || string[0] != u'1' || string[1] != 0) {
            return kResultFalse;
        }
        value = 1.0;
        return kResultOk;
    }
    // Plain and normalized are the same number for this parameter.
    ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    ParamValue getParamNormalized(ParamID id) override { return id == kGainId ? gain_ : 0.0; }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        if (id != kGainId) {
            return kInvalidArgument;
        }
        // The controller's own pong-driven edits only reach the handler and leave gain_ unchanged
        // unless the host calls this.
        gain_ = value;
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler* handler) override {
        handler_ = Ref<IComponentHandler>::share(handler);
        return kResultOk;
    }
    IPlugView* createView(FIDString) override { return nullptr; }

    tresult connect(IConnectionPoint*) override { return kResultOk; }
    tresult disconnect(IConnectionPoint*) override { return kResultOk; }
    // "fake.pong" {value} becomes a complete edit of the gain to value / 10.
    tresult notify(IMessage* message) override {
        int64 value = 0;
        if (std::strcmp(message->getMessageID(), "fake.pong") != 0 ||
            message->getAttributes()->getInt("value", value) != kResultOk || !handler_) {
            return kResultFalse;
        }
        // A complete gesture for the gain: begin, then one perform with value / 10 (pong 5 gives
        // 0.5), then end.
        handler_->beginEdit(kGainId);
        handler_->performEdit(kGainId, static_cast<double>(value) / 10.0);
        handler_->endEdit(kGainId);
        return kResultOk;
    }

private:
    ParamValue gain_ = 0.5;
    Ref<IComponentHandler> handler_;
};

class FakeFactory final : public SharedObject<IPluginFactory2> {
public:
    tresult getFactoryInfo(PFactoryInfo* info) override {
        *info = PFactoryInfo("Fake vendor", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }
    int32 countClasses() override { return 2; }
    tresult getClassInfo(int32 index, PClassInfo* info) override {
        // The short info is built from getClassInfo2's, and getClassInfo2's result is passed on.
        PClassInfo2 full;
        const tresult result = getClassInfo2(index, &full);
        *info = PClassInfo(full.cid, full.cardinality, full.category, full.name);
        return result;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override {
        if (index == 0) {
            *info = PClassInfo2(kProcessorId, PClassInfo::kManyInstances, "Audio Module Class", "FAKE", 0,
                                "Fx|Analyzer", "", "1.0.0", "VST 3.8.0");
        } else if (index == 1) {
            *info = PClassInfo2(kControllerId, PClassInfo::kManyInstances, "Component Controller Class",
                                "FAKE Controller", 0, "", "", "1.0.0", "VST 3.8.0");
        } else {
            return kInvalidArgument;
        }
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString interfaceId, void** obj) override {
        *obj = nullptr;
        FUnknown* object = nullptr;
        if (sameId(cid, kProcessorId)) {
            // Each concrete class has several interface bases that each derive FUnknown; casting
            // to one interface first picks which FUnknown the pointer names.
            object = static_cast<IComponent*>(FakeProcessor::create());
        } else if (sameId(cid, kControllerId)) {
            object = static_cast<IEditController*>(FakeController::create());
        } else {
            return kNoInterface;
        }
        const tresult result = object->queryInterface(interfaceId, obj);
        // Drops the reference the new object was created with, so after a successful query only
        // the caller's reference keeps it alive.
        object->release();
        return result;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
extern "C" __attribute__((visibility("default"))) bool ModuleExit() {
    if (keptContext != nullptr) {
        // exchange clears the pointer first, so a second ModuleExit finds nothing to release.
        std::exchange(keptContext, nullptr)->release();
    }
    return true;
}
// Each call makes a new factory for the caller to release.
extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() { return new FakeFactory; }
