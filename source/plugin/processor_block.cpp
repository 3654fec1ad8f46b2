/*
 * Runs one audio block: passes the first two input channels through, mixes them to mono and,
 * sample by sample, applies the host's parameter changes due there before feeding that sample to
 * the note engine or, with Percussion on, to the percussion detector. Each sample's note events go
 * to the MIDI device sender and then to the event bus, and a switch of mode first ends every note
 * sounding on both. Kit take-overs and the controller's requests are handled at the block's start.
 * After the last sample, a changed pad mask and the display parameters are published.
 */
#include "plugin/processor.h"

#include <algorithm>
#include <cmath>

#include "plugin/parameter_cursor.h"

namespace qvl::plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// At most the first two input channels are analysed and passed through.
constexpr int32 kMaxMixedChannels = 2;
// Silence flags of an output without an input bus: both channels silent.
constexpr uint64 kAllChannelsSilent = 3;

struct BusView {
    int32 channelCount = 0;
    uint64 silenceFlags = 0;
    Sample32** channels = nullptr;
};

// Only the first bus is used. No bus, a null bus array or missing 32-bit buffers give an empty
// view with no channels, and a negative channel count counts as none.
BusView viewOf(int32 busCount, AudioBusBuffers* buses) noexcept {
    if (busCount <= 0 || buses == nullptr || buses[0].channelBuffers32 == nullptr)
        return {};
    return {std::max<int32>(buses[0].numChannels, 0), buses[0].silenceFlags, buses[0].channelBuffers32};
}

// Copies sample j of the input channels to the output channels (silence-flagged and
// non-finite samples as 0, outputs without an input counterpart 0) and returns their mean.
float mixAndPassThrough(const BusView& input, const BusView& output, int32 j) noexcept {
    // Example: a stereo input of 0.2 and 0.4 returns 0.3, and a mono input returns its sample
    // unchanged; with no input channels every output gets 0 and 0 is returned.
    const int32 mixed = std::min(input.channelCount, kMaxMixedChannels);
    float samples[kMaxMixedChannels] = {};
    float sum = 0.0f;
    // All inputs are read before any output is written: the host may hand the same
    // buffers for both.
    for (int32 i = 0; i < mixed; ++i) {
        const bool silent = input.channels[i] == nullptr || (input.silenceFlags & (uint64{1} << i)) != 0;
        const float s = silent ? 0.0f : input.channels[i][j];
        samples[i] = std::isfinite(s) ? s : 0.0f;
        sum += samples[i];
    }
    for (int32 k = 0; k < output.channelCount; ++k)
        if (output.channels[k] != nullptr)
            output.channels[k][j] = k < mixed ? samples[k] : 0.0f;
    return mixed > 0 ? sum / static_cast<float>(mixed) : 0.0f;
}

// Adds the preview sample on top of the passed-through signal and clamps the result to [-1, 1], so
// 0.8 plus 0.5 gives 1.
void mixPreview(const BusView& output, int32 j, float preview) noexcept {
    for (int32 k = 0; k < output.channelCount; ++k)
        if (output.channels[k] != nullptr)
            output.channels[k][j] = std::clamp(output.channels[k][j] + preview, -1.0f, 1.0f);
}

} // namespace

tresult Processor::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32 || data.numSamples < 0)
        return kInvalidArgument;

    IEventList* const events = data.outputEvents;
    // The token is taken before any event is produced, so every event of this block carries it,
    // including the note-offs from mode changes and kit take-overs.
    const std::uint64_t token = midiSender.beginBlock(data.processMode == kRealtime, processSetup.sampleRate);

    ParameterCursors cursors;
    cursors.gather(data.inputParameterChanges);
    // Note-offs the host refused in earlier blocks go out first, at offset 0, ahead of this
    // block's events.
    resendPendingNoteOffs(events);

    NoteEventBatch batch;
    batch.reset();
    if (data.numSamples == 0) {
        // The changes a host sends after loading a state are meant for the loaded kit, also
        // those it flushes in a block without samples.
        takeOverLoadedKit(batch, token, events);
        applyDueParameters(cursors, 0, 0);
        publishChangedEnableMask();
        return kResultOk;
    }

    // Requests are taken once per block; the record and preview requests it returns apply only at
    // sample 0.
    const BlockRequests requests = takeBlockStartRequests(batch, token, events);
    // Whenever the sender's token is nonzero and differs from the previous block's, the notes held
    // right now are queued to the device again as note-ons.
    queueHeldNotesToDevice(token);
    // Only the host's word that a block is not at the audio's pace lets it wait for the worker.
    noteEngine.beginBlock(data.numSamples, data.processMode != kOffline && data.processMode != kPrefetch);

    const BusView input = viewOf(data.numInputs, data.inputs);
    const BusView output = viewOf(data.numOutputs, data.outputs);
    bool previewSounded = false;

    for (int32 j = 0; j < data.numSamples; ++j) {
        // Each change is applied at the sample it is due, and the settings are rebuilt right after
        // it, so a change at sample j already affects sample j.
        applyDueParameters(cursors, j, data.numSamples);
        const EngineSettings settings = makeEngineSettings();
        const float mono = mixAndPassThrough(input, output, j);
        // The batch holds only this sample's events; the previous sample's were all sent at the
        // end of its iteration.
        batch.count = 0;

        const bool percussionOn = percussion.load(std::memory_order_acquire);
        const bool singleChannel = percussionSingleChannel.load(std::memory_order_acquire);
        // A change of the single-channel switch counts only while Percussion is on. Both are
        // compared with the states the previous sample ran with.
        if (percussionOn != lastPercussion || (percussionOn && singleChannel != lastSingleChannel))
            changeMode(j, percussionOn, singleChannel, batch, token, events);

        // This runs after any mode change, so a recording or a preview starts in the mode this
        // sample uses.
        applySampleRequests(j, percussionOn, requests, batch, token, events);
        // The flag stays set once a preview pad was active at any sample, and it clears the
        // output's silence flags below.
        previewSounded = previewSounded || percussionDetector.previewPad >= 0;
        const float preview = percussionOn ? percussionDetector.nextPreviewSample() : 0.0f;
        if (preview != 0.0f)
            mixPreview(output, j, preview);
        if (detectedPadHoldSamples > 0)
            --detectedPadHoldSamples;

        // In preview mode neither analyser runs, and only the preview sample is heard.
        if (!percussionOn) {
            noteEngine.processSample(mono, settings, j, batch);
        } else if (!previewMode) {
            percussionDetector.process(mono, settings.inputThreshold, percussionEnableMask, singleChannel,
                                       settings.velocityEnabled, settings.shiftOctave, j, batch);
            takeCompletedPad();
            // This must follow process, because it reads the note-ons this sample just produced.
            noteDetectedPads(batch, singleChannel, settings.shiftOctave);
        }

        // Each event goes to the device first and then to the event bus, as in flushNoteEvents.
        for (std::uint64_t e = 0; e < batch.count; ++e) {
            midiSender.enqueue(batch.events[e], token);
            sendNoteEvent(batch.events[e], events);
        }
    }

    if (data.numOutputs > 0 && data.outputs != nullptr) {
        const bool inputGiven = data.numInputs > 0 && data.inputs != nullptr;
        // The output's silence flags follow the input's, or mark every channel silent when there
        // is no input bus, unless a preview was mixed in.
        data.outputs[0].silenceFlags =
            previewSounded ? 0 : (inputGiven ? data.inputs[0].silenceFlags : kAllChannelsSilent);
    }
    // A pad switched on or off by this block's parameters reaches the host thread's copy of the
    // kit here, once per block rather than once per change.
    publishChangedEnableMask();
    writeOutputParameters(data);
    return kResultOk;
}

void Processor::queueHeldNotesToDevice(std::uint64_t token) noexcept {
    if (token != 0 && token != lastMidiToken) {
        // The mode the previous block ended in decides whose notes are held.
        const NoteList held = lastPercussion ? percussionDetector.soundingNotes() : noteEngine.outputNotes();
        for (std::uint64_t i = 0; i < held.count; ++i)
            midiSender.enqueue(NoteEvent{0, 0, held.slots[i]}, token);
    }
    lastMidiToken = token;
}

void Processor::changeMode(std::int32_t sample, bool percussionOn, bool singleChannel, NoteEventBatch& batch,
                           std::uint64_t token, IEventList* events) noexcept {
    // Every note still sounding on the event bus ends at this sample, whichever analyser started
    // it.
    for (const NoteSlot& note : eventBusNotes)
        if (note.noteId >= 0)
            batch.append(NoteEvent{1, sample, note});
    flushNoteEvents(batch, token, events);
    // The detector's note-offs find no bus slot left and are ignored there, so they matter only
    // for the device.
    percussionDetector.releaseAll(sample, batch);
    flushNoteEvents(batch, token, events);

    // The event bus is clear by now; the device still holds the engine's notes.
    const NoteList engineNotes = noteEngine.outputNotes();
    for (std::uint64_t i = 0; i < engineNotes.count; ++i)
        midiSender.enqueue(NoteEvent{1, sample, engineNotes.slots[i]}, token);
    noteEngine.reset();

    // Turning Percussion off drops the detector's state and disarms preview. Turning it on, or
    // switching single channel, keeps both.
    if (!percussionOn) {
        percussionDetector.reset();
        previewArmed.exchange(false, std::memory_order_acq_rel);
    }
    // Preview mode ends only when Percussion itself switches, not on a change of single channel.
    if (percussionOn != lastPercussion)
        previewMode = false;
    lastPercussion = percussionOn;
    lastSingleChannel = singleChannel;
    detectedPadHoldSamples = 0;
}

void Processor::noteDetectedPads(const NoteEventBatch& batch, bool singleChannel, std::int32_t octaveShift) noexcept {
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        const NoteEvent& event = batch.events[i];
        if (event.isOff != 0)
            continue;
        // In single channel, the pad is the pitch minus 60 minus 12 per octave of shift, so pitch
        // 74 with shift 1 gives pad 2. Otherwise the pad is the note's channel.
        detectedPad = singleChannel ? event.note.pitch - 12 * octaveShift - 60 : event.note.channel;
        // At 48000 Hz this is 5760 samples. When one batch holds several note-ons, the last one
        // sets the pad.
        detectedPadHoldSamples = static_cast<std::int32_t>(processSetup.sampleRate * kDetectedPadHoldSeconds);
    }
}

} // namespace qvl::plugin
