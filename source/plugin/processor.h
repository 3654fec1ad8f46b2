#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/engine_settings.h"
#include "engine/note_engine.h"
#include "engine/note_records.h"
#include "engine/percussion_detector.h"
#include "engine/percussion_kit.h"
#include "midi/backend.h"
#include "midi/midi_device_sender.h"
#include "plugin/forget_requests.h"
#include "sdk/vst3/helpers/audio_effect.h"

namespace qvl::plugin {

class ParameterCursors;

/** The audio processor: copies its input through, feeds it mixed to mono to the note engine
    or, while Percussion is on, to the percussion detector, and sends the detected notes to
    the event output "Detected notes" and to the MIDI device sender.

    Host-thread calls (set-up, activation) and the audio thread (process) share only atomic
    members; the processor's own code takes no lock and process() allocates nothing. */
class Processor : public Steinberg::Vst::AudioEffect {
public:
    /** Tail reported to the host, in seconds. */
    static constexpr double kTailSeconds = 4.0;
    /** Bound of the note-on tuning offset in cents, both ways. */
    static constexpr float kMaxTuningCents = 120.0f;
    /** Smallest note-on velocity sent; the largest is 1. */
    static constexpr float kMinEventVelocity = 0.01f;
    /** How long "Detected percussion sound" shows a pad after its note-on. */
    static constexpr double kDetectedPadHoldSeconds = 0.12;

    /** Takes ownership of the MIDI device backend. */
    explicit Processor(std::unique_ptr<midi::Backend> backend);
    /** The MIDI sender goes first (device output off), then the note engine (its worker
        thread joined). */
    ~Processor() override;

    /** The factory's create function: a processor with this platform's MIDI backend, seen
        as IAudioProcessor; null when it cannot be built. */
    static Steinberg::FUnknown* createInstance(void* context);

    //--- host thread
    Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult terminate() override;
    /** The controller's percussion requests, left for the audio thread, and the device
        messages, answered with the device status; anything else goes to the base class. */
    Steinberg::tresult notify(Steinberg::Vst::IMessage* message) override;
    Steinberg::tresult setActive(Steinberg::TBool state) override;
    Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                          Steinberg::int32 numOuts) override;
    Steinberg::tresult canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    /** May come on the audio thread: allocates nothing. */
    Steinberg::tresult setProcessing(Steinberg::TBool state) override;
    Steinberg::uint32 getTailSamples() override;
    /** Writes every setting and the kit in use; kResultFalse only when a write to the stream
        failed. May run while process() does: it never waits for the audio thread, which
        never waits for it either. */
    Steinberg::tresult getState(Steinberg::IBStream* state) override;
    /** Takes a valid state whole (the kit reaches the audio thread at its next block);
        kResultFalse and nothing changed otherwise. May run while process() does. */
    Steinberg::tresult setState(Steinberg::IBStream* state) override;
    /** Hands a loaded kit and its pads' on/off mask to the audio thread, which takes both
        over at its next block: the pad notes sounding then end and the kit is in use from
        that block's first sample. The forget, record and preview requests still pending
        were meant for the old kit; they are dropped before the kit is published. */
    void publishKit(const PercussionKit& kit, std::uint16_t enableMask) noexcept;

    //--- audio thread: no allocation, no locks
    /** One block: refuses 64-bit samples and negative counts with kInvalidArgument. */
    Steinberg::tresult process(Steinberg::Vst::ProcessData& data) override;

    /** Applies one normalised parameter value; NaN and infinite values are ignored. */
    void applyParameter(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) noexcept;
    /** The note engine's settings from the current parameter values. */
    EngineSettings makeEngineSettings() const noexcept;

    /** Sends one note event to the event bus, keeping the notes that sound there; a
        refused or list-less note-off stays pending for the next block. */
    void sendNoteEvent(const NoteEvent& event, Steinberg::Vst::IEventList* events) noexcept;
    /** Delivers the pending event-bus note-offs at offset 0; after set-up or a stop, every
        note still sounding on the bus first becomes pending. */
    void resendPendingNoteOffs(Steinberg::Vst::IEventList* events) noexcept;
    /** Sends every event of batch to the MIDI device sender, then to the event bus, and
        empties the batch. */
    void flushNoteEvents(NoteEventBatch& batch, std::uint64_t token, Steinberg::Vst::IEventList* events) noexcept;

private:
    struct BlockRequests {
        std::int32_t recordCommand;  // a pad to record from sample 0, or kPercussionNoCommand
        std::int32_t previewRequest; // a preview slot for sample 0, or kPercussionNoPreviewRequest
    };

    void runStopResets() noexcept;
    /** A kit published by publishKit that the audio thread has not taken over yet. */
    bool loadedKitWaiting() const noexcept;
    /** The newest whole kit and its mask: one loaded and not yet taken over, else the audio
        thread's; a write in progress is not waited for. [host thread] */
    void readKitInUse(PercussionKit& kit, std::uint16_t& enableMask);
    /** Hands the detector's kit and the mask to the host thread. [audio thread] */
    void publishKitInUse() noexcept;
    /** Hands the kit over again when a pad was switched on or off since. [audio thread] */
    void publishChangedEnableMask() noexcept;

    /** Serves "qvl.midi.set" and "qvl.midi.query", each answered with the device status;
        false for any other message. [host thread] */
    bool handleMidiDeviceMessage(Steinberg::Vst::IMessage* message, Steinberg::tresult& result);
    void sendMidiStatus();

    void applyDueParameters(ParameterCursors& cursors, std::int32_t sample, std::int32_t numSamples) noexcept;
    void queueHeldNotesToDevice(std::uint64_t token) noexcept;
    BlockRequests takeBlockStartRequests(NoteEventBatch& batch, std::uint64_t token,
                                         Steinberg::Vst::IEventList* events) noexcept;
    void applySampleRequests(std::int32_t sample, bool percussionOn, const BlockRequests& requests,
                             NoteEventBatch& batch, std::uint64_t token, Steinberg::Vst::IEventList* events) noexcept;
    void takeCompletedPad() noexcept;
    Steinberg::tresult receivePercussionCommand(Steinberg::Vst::IAttributeList* attributes) noexcept;
    Steinberg::tresult receivePercussionPlay(Steinberg::Vst::IAttributeList* attributes) noexcept;
    void takeOverLoadedKit(NoteEventBatch& batch, std::uint64_t token, Steinberg::Vst::IEventList* events) noexcept;
    void updatePreviewMode(std::int32_t sample, bool percussionOn, NoteEventBatch& batch, std::uint64_t token,
                           Steinberg::Vst::IEventList* events) noexcept;
    void changeMode(std::int32_t sample, bool percussionOn, bool singleChannel, NoteEventBatch& batch,
                    std::uint64_t token, Steinberg::Vst::IEventList* events) noexcept;
    void noteDetectedPads(const NoteEventBatch& batch, bool singleChannel, std::int32_t shiftOctave) noexcept;
    void writeOutputParameters(Steinberg::Vst::ProcessData& data) noexcept;

    int findEventBusSlot(std::int32_t noteId) const noexcept;
    int findFreeEventBusSlot() const noexcept;
    bool addNoteOff(const NoteSlot& note, std::int32_t sampleOffset, Steinberg::Vst::IEventList* events) noexcept;

    // Members in construction order; the settings follow the parameters' units.
    NoteEngine noteEngine;
    PercussionDetector percussionDetector;
    KitMailbox kitToAudio;   // host thread to audio thread
    KitMailbox kitFromAudio; // audio thread to host thread
    std::mutex kitHostSide;  // host threads take turns at both mailboxes
    std::atomic<std::uint64_t> kitToAudioSequence{0};
    std::atomic<bool> percussion{false};
    std::atomic<bool> percussionSingleChannel{false};
    // The pads' on/off mask of the kit in use: the audio thread's alone, which hands it to
    // the host thread with the kit. A loaded kit brings its own.
    std::uint16_t percussionEnableMask = 0;
    std::uint16_t publishedEnableMask = 0; // the mask last handed over
    std::atomic<std::int32_t> pendingPercussionCommand;
    ForgetRequests forgetRequests;
    std::atomic<std::int32_t> pendingPreview;
    bool previewMode = false; // the audio thread's alone while processing
    std::atomic<bool> previewArmed{false};
    bool lastPercussion = false;
    bool lastSingleChannel = false;
    std::int32_t detectedPad = -1;
    std::int32_t detectedPadHoldSamples = 0;
    midi::MidiDeviceSender midiSender;
    std::uint64_t lastMidiToken = 0;
    std::atomic<std::int32_t> inputProfile{0};
    std::atomic<std::int32_t> maximumPolyphony{6};
    std::atomic<std::int32_t> scaleMask{0xFFF};
    std::atomic<std::int32_t> stability{1};
    std::atomic<std::int32_t> shiftOctave{0};
    std::atomic<std::int32_t> chordIndex{0};
    std::atomic<bool> chordEnabled{false};
    std::atomic<bool> polyphony{false};
    std::atomic<std::int32_t> inputMinimum{0};
    std::atomic<std::int32_t> inputMaximum{3};
    std::atomic<std::int32_t> minimumDurationMs{0};
    std::atomic<std::int32_t> holdMs{0};
    std::atomic<bool> velocityEnabled{false};
    std::atomic<bool> retrigger{true};
    std::atomic<std::int32_t> highQualityPolyphony{0};
    std::atomic<double> thresholdNormalized{0.0};
    std::atomic<float> thresholdGain{kMinInputThreshold};
    std::atomic<bool> resendNoteOffs{false};
    NoteSlot eventBusNotes[kMaxNotes];
    bool pendingNoteOff[kMaxNotes] = {};
};

} // namespace qvl::plugin
