/*
 * Sets up the audio processor's buses and sample format, and routes controller messages to the
 * percussion and MIDI-device handlers. As the host sets up, starts and stops processing, it
 * prepares or resets the note engine, the percussion detector and the MIDI sender. Every
 * successful setup and every stop marks note-offs for resending and advances the sender's
 * generation.
 */
#include "plugin/processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "plugin/message_ids.h"
#include "plugin/plugin_ids.h"

namespace qvl::plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

Processor::Processor(std::unique_ptr<midi::Backend> backend)
    : pendingPercussionCommand(kPercussionNoCommand),
      pendingPreview(kPercussionNoPreviewRequest),
      midiSender(std::move(backend)) {
    setControllerClass(kControllerUID);
}

Processor::~Processor() = default;

FUnknown* Processor::createInstance(void*) {
    // Nothing may escape into the host: a processor that cannot be built is no instance.
    try {
        // The cast picks the IAudioProcessor base, so the FUnknown returned is unambiguous.
        return static_cast<IAudioProcessor*>(new Processor(midi::createBackend()));
    } catch (...) {
        return nullptr;
    }
}

tresult Processor::initialize(FUnknown* context) {
    const tresult result = AudioEffect::initialize(context);
    if (result != kResultOk)
        return result;
    // Stereo is only the starting arrangement; setBusArrangements also accepts mono when the input
    // and output match.
    addAudioInput(u"Audio input", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioOutput(u"Audio through", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addEventOutput(u"Detected notes", 1, kMain, BusInfo::kDefaultActive);
    // The outcome is the sender's status, which the controller asks for.
    midiSender.setEnabled(true);
    return kResultOk;
}

tresult Processor::terminate() {
    midiSender.setEnabled(false);
    return AudioEffect::terminate();
}

tresult Processor::notify(IMessage* message) {
    // A null message or id skips both percussion handlers and goes to the MIDI-device handler and
    // then the base class.
    const char* id = message != nullptr ? message->getMessageID() : nullptr;
    if (id != nullptr && std::strcmp(id, kPercussionPlayMessage) == 0)
        return receivePercussionPlay(message->getAttributes());
    if (id != nullptr && std::strcmp(id, kPercussionMessage) == 0)
        return receivePercussionCommand(message->getAttributes());
    tresult result = kResultOk;
    // Returns true when it took the message and set result; any other message falls through to the
    // base class.
    if (handleMidiDeviceMessage(message, result))
        return result;
    return AudioEffect::notify(message);
}

tresult Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) {
    // There must be exactly one input and one output with the same arrangement, mono or stereo. A
    // stereo input with a mono output, for example, is refused.
    if (inputs == nullptr || outputs == nullptr || numIns != 1 || numOuts != 1)
        return kResultFalse;
    const SpeakerArrangement arrangement = inputs[0];
    if (outputs[0] != arrangement || (arrangement != SpeakerArr::kMono && arrangement != SpeakerArr::kStereo))
        return kResultFalse;
    return AudioEffect::setBusArrangements(inputs, 1, outputs, 1);
}

tresult Processor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult Processor::setupProcessing(ProcessSetup& setup) {
    // Only 32-bit float samples and a positive block size are accepted.
    if (setup.symbolicSampleSize != kSample32 || setup.maxSamplesPerBlock <= 0)
        return kResultFalse;
    // An exception from either prepare fails the setup instead of reaching the host.
    try {
        if (!noteEngine.prepare(setup.sampleRate, setup.processMode == kOffline))
            return kResultFalse;
        percussionDetector.prepare(setup.sampleRate);
    } catch (...) {
        return kResultFalse;
    }
    // These run only after both prepares have succeeded, so a failed setup leaves the flag and the
    // generation unchanged.
    resendNoteOffs.store(true, std::memory_order_release);
    midiSender.advanceGeneration();
    return AudioEffect::setupProcessing(setup);
}

tresult Processor::setActive(TBool state) {
    if (!state)
        runStopResets();
    return AudioEffect::setActive(state);
}

tresult Processor::setProcessing(TBool state) {
    if (!state)
        runStopResets();
    return kResultOk;
}

uint32 Processor::getTailSamples() {
    const double samples = kTailSeconds * processSetup.sampleRate;
    // Written as !(samples > 0.0) so that NaN also gives 0; larger values are clamped to the
    // uint32 maximum.
    if (!(samples > 0.0))
        return 0;
    return static_cast<uint32>(std::min(samples, static_cast<double>(std::numeric_limits<uint32>::max())));
}

// Shared by setActive(false) and setProcessing(false).
void Processor::runStopResets() noexcept {
    noteEngine.reset();
    percussionDetector.reset();
    // Drops any command or preview request the controller sent before the stop.
    pendingPercussionCommand.exchange(kPercussionNoCommand, std::memory_order_acq_rel);
    pendingPreview.exchange(kPercussionNoPreviewRequest, std::memory_order_acq_rel);
    previewMode = false;
    resendNoteOffs.store(true, std::memory_order_release);
    midiSender.advanceGeneration();
}

} // namespace qvl::plugin
