// The controller's percussion requests: notify leaves them in atomic members, the audio
// thread takes each with one exchange at the start of a block and carries it out there or
// at the block's first sample. Learned kits and their pads' on/off masks cross threads only
// through the two mailboxes.

#include "plugin/processor.h"

#include <mutex>

#include "plugin/message_ids.h"

namespace qvl::plugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr auto kAcqRel = std::memory_order_acq_rel;

bool readInt(IAttributeList* attributes, IAttributeList::AttrID id, int64& value) noexcept {
    return attributes != nullptr && attributes->getInt(id, value) == kResultOk;
}

} // namespace

tresult Processor::receivePercussionCommand(IAttributeList* attributes) noexcept {
    int64 command = 0;
    if (!readInt(attributes, kPercussionCommandAttribute, command) || !isPercussionCommand(command))
        return kInvalidArgument;
    if (command == kPercussionCancelRecording) {
        pendingPercussionCommand.exchange(kPercussionCancelPending, kAcqRel);
    } else if (isPercussionRecordCommand(command)) {
        pendingPercussionCommand.exchange(padToRecord(command), kAcqRel);
    } else {
        const int pad = padToForget(command);
        forgetRequests.request(pad);
        // A recording of the pad being forgotten that has not started yet is dropped.
        std::int32_t pendingRecording = pad;
        pendingPercussionCommand.compare_exchange_strong(pendingRecording, kPercussionNoCommand, kAcqRel);
    }
    return kResultOk;
}

tresult Processor::receivePercussionPlay(IAttributeList* attributes) noexcept {
    int64 slot = 0;
    if (!readInt(attributes, kPercussionSlotAttribute, slot) || !isPercussionPlaySlot(slot))
        return kInvalidArgument;
    previewArmed.exchange(slot != kPercussionPreviewLeave, kAcqRel);
    pendingPreview.exchange(static_cast<std::int32_t>(slot), kAcqRel);
    return kResultOk;
}

void Processor::publishKit(const PercussionKit& kit, std::uint16_t enableMask) noexcept {
    // The host thread's side of both mailboxes: one caller at a time.
    const std::lock_guard<std::mutex> hostSide(kitHostSide);
    pendingPercussionCommand.store(kPercussionNoCommand, std::memory_order_release);
    forgetRequests.dropAll();
    pendingPreview.store(kPercussionNoPreviewRequest, std::memory_order_release);
    kitToAudio.write(kit, enableMask);
}

void Processor::publishKitInUse() noexcept {
    kitFromAudio.write(percussionDetector.kit, percussionEnableMask);
    publishedEnableMask = percussionEnableMask;
}

void Processor::publishChangedEnableMask() noexcept {
    if (percussionEnableMask != publishedEnableMask)
        publishKitInUse();
}

bool Processor::loadedKitWaiting() const noexcept {
    return kitToAudio.sequence() != kitToAudioSequence.load(std::memory_order_acquire);
}

Processor::BlockRequests Processor::takeBlockStartRequests(NoteEventBatch& batch, std::uint64_t token,
                                                           IEventList* events) noexcept {
    takeOverLoadedKit(batch, token, events);

    // Forgets made after a kit was loaded are meant for that kit: they wait for its take-over.
    const ForgetRequests::Taken forgets = forgetRequests.take();
    if (forgets.pads != 0 && !loadedKitWaiting()) {
        for (std::int32_t pad = 0; pad < static_cast<std::int32_t>(kPercussionPads); ++pad)
            if ((forgets.pads & (std::int32_t{1} << pad)) != 0)
                percussionDetector.forgetPad(pad);
        percussionEnableMask = static_cast<std::uint16_t>(percussionEnableMask & ~forgets.pads);
        // The reduced kit is published before the requests go, so a save meanwhile sees one of them.
        publishKitInUse();
        forgetRequests.carriedOut(forgets);
    }

    const std::int32_t command = pendingPercussionCommand.exchange(kPercussionNoCommand, kAcqRel);
    if (command == kPercussionCancelPending)
        percussionDetector.cancelRecording();
    const std::int32_t preview = pendingPreview.exchange(kPercussionNoPreviewRequest, kAcqRel);
    return {command >= 0 ? command : kPercussionNoCommand, preview};
}

void Processor::takeOverLoadedKit(NoteEventBatch& batch, std::uint64_t token, IEventList* events) noexcept {
    // While a kit is being loaded, the next block takes it over rather than the one before.
    if (!loadedKitWaiting() || kitToAudio.writeInProgress())
        return;
    percussionDetector.releaseAll(0, batch);
    flushNoteEvents(batch, token, events);
    percussionDetector.reset();
    std::uint16_t enableMask = 0;
    const std::uint64_t seen = kitToAudio.read(percussionDetector.kit, enableMask);
    // Only here does a loaded mask replace the old kit's: whatever the old kit's trainings,
    // forgets and pad switches did to the mask until now stays with the old kit.
    percussionEnableMask = enableMask;
    publishKitInUse();
    previewMode = false;
    kitToAudioSequence.exchange(seen, kAcqRel);
}

void Processor::applySampleRequests(std::int32_t sample, bool percussionOn, const BlockRequests& requests,
                                    NoteEventBatch& batch, std::uint64_t token, IEventList* events) noexcept {
    if (sample == 0 && requests.recordCommand >= 0 && percussionOn) {
        previewArmed.exchange(false, kAcqRel);
        previewMode = false;
        percussionDetector.startRecording(requests.recordCommand);
    }
    updatePreviewMode(sample, percussionOn, batch, token, events);
    if (sample == 0 && requests.previewRequest > 0 && previewMode)
        percussionDetector.startPreview(requests.previewRequest);
}

void Processor::updatePreviewMode(std::int32_t sample, bool percussionOn, NoteEventBatch& batch, std::uint64_t token,
                                  IEventList* events) noexcept {
    const bool anyPadLearned = (percussionDetector.kit.learnedMask & kPercussionLearnablePads) != 0;
    const bool wanted = percussionOn && previewArmed.load(std::memory_order_acquire) &&
                        percussionDetector.recordingPad < 0 && anyPadLearned;
    if (wanted == previewMode)
        return;
    percussionDetector.releaseAll(sample, batch);
    flushNoteEvents(batch, token, events);
    percussionDetector.reset();
    previewMode = wanted;
    detectedPadHoldSamples = 0;
}

void Processor::takeCompletedPad() noexcept {
    const std::int32_t pad = percussionDetector.completedPad;
    percussionDetector.completedPad = -1;
    if (pad < 0)
        return;
    // A newly learned pad starts enabled.
    percussionEnableMask = static_cast<std::uint16_t>(percussionEnableMask | 1u << pad);
    publishKitInUse();
}

} // namespace qvl::plugin
