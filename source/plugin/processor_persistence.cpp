#include "plugin/processor.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "plugin/message_ids.h"
#include "plugin/processor_state.h"
#include "plugin/threshold.h"

namespace qvl::plugin {

using namespace Steinberg;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

void clearPad(PercussionKit& kit, std::size_t pad) noexcept {
    kit.learnedMask = static_cast<std::uint16_t>(kit.learnedMask & ~(1u << pad));
    std::fill(&kit.features[pad][0][0], &kit.features[pad][0][0] + kPercussionExamples * kPercussionFeatures, 0.0f);
    std::fill(kit.previews[pad], kit.previews[pad] + kPercussionPreviewSamples, 0.0f);
}

} // namespace

void Processor::readKitInUse(PercussionKit& kit, std::uint16_t& enableMask) {
    const std::lock_guard<std::mutex> hostSide(kitHostSide);
    // A kit loaded by setState and not yet taken over by the audio thread is the newer; its
    // writer is this side, so it is read where it was written.
    if (loadedKitWaiting()) {
        kit = kitToAudio.lastWrittenKit();
        enableMask = kitToAudio.lastWrittenMask();
        return;
    }
    kitFromAudio.read(kit, enableMask);
}

tresult Processor::getState(IBStream* stream) {
    try {
        auto state = std::make_unique<ProcessorState>();
        ProcessorState& s = *state;
        s.inputProfile = inputProfile.load(kRelaxed);
        s.maximumPolyphony = maximumPolyphony.load(kRelaxed);
        s.scaleMask = scaleMask.load(kRelaxed);
        s.inputThreshold = thresholdNormalized.load(kRelaxed);
        s.stability = stability.load(kRelaxed);
        s.highQualityPolyphony = highQualityPolyphony.load(kRelaxed);
        s.inputMinimum = inputMinimum.load(kRelaxed);
        s.inputMaximum = inputMaximum.load(kRelaxed);
        // The audio thread stores one of the pair and then moves the other to it. The
        // maximum, loaded last, is taken as the newer: its interlock lowers the minimum.
        s.inputMinimum = std::min(s.inputMinimum, s.inputMaximum);
        s.velocityEnabled = velocityEnabled.load(kRelaxed) ? 1 : 0;
        s.retrigger = retrigger.load(kRelaxed) ? 1 : 0;
        s.minimumDurationMs = minimumDurationMs.load(kRelaxed);
        s.holdMs = holdMs.load(kRelaxed);
        s.shiftOctave = shiftOctave.load(kRelaxed);
        s.chordIndex = chordIndex.load(kRelaxed);
        s.chordEnabled = chordEnabled.load(kRelaxed) ? 1 : 0;
        s.percussion = percussion.load(kRelaxed) ? 1 : 0;
        s.percussionSingleChannel = percussionSingleChannel.load(kRelaxed) ? 1 : 0;
        // The settings are loaded one by one while process() may change them: the
        // interlocks are settled here, so that a written state is always readable.
        s.polyphony = s.percussion == 0 && polyphony.load(kRelaxed) ? 1 : 0;
        if (s.polyphony == 1)
            s.chordEnabled = 0;

        // A forget the audio thread has not carried out yet is already the user's kit. The
        // requests are loaded first: one that is gone by then has its reduced kit published.
        // The mask is the one handed over with the kit: a loaded kit that waits has its own,
        // whatever the audio thread still does to the mask of the kit it replaces.
        const std::int32_t forgotten = forgetRequests.pending();
        std::uint16_t enableMask = 0;
        readKitInUse(s.kit, enableMask);
        for (std::size_t pad = 0; pad < kPercussionPads; ++pad)
            if ((forgotten >> pad & 1) != 0)
                clearPad(s.kit, pad);
        s.percussionEnableMask = s.kit.learnedMask & enableMask;
        return writeProcessorState(stream, s) ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult Processor::setState(IBStream* stream) {
    try {
        auto state = std::make_unique<ProcessorState>();
        if (!readProcessorState(stream, *state))
            return kResultFalse;
        const ProcessorState& s = *state;
        // The pending requests go first; the audio thread takes the kit and its mask over at
        // its next block. The mask is not stored here: until then the audio thread may still
        // change the old kit's, for a training that completes or a forget it carries out.
        publishKit(s.kit, static_cast<std::uint16_t>(s.percussionEnableMask));

        percussion.store(s.percussion != 0, std::memory_order_release);
        percussionSingleChannel.store(s.percussionSingleChannel != 0, std::memory_order_release);
        shiftOctave.store(s.shiftOctave, kRelaxed);
        chordIndex.store(s.chordIndex, kRelaxed);
        chordEnabled.store(s.chordEnabled != 0, kRelaxed);
        inputProfile.store(s.inputProfile, kRelaxed);
        maximumPolyphony.store(s.maximumPolyphony, kRelaxed);
        polyphony.store(s.polyphony != 0, kRelaxed);
        scaleMask.store(s.scaleMask, kRelaxed);
        highQualityPolyphony.store(s.highQualityPolyphony, kRelaxed);
        thresholdNormalized.store(s.inputThreshold, kRelaxed);
        thresholdGain.store(thresholdToGain(s.inputThreshold), kRelaxed);
        stability.store(s.stability, kRelaxed);
        inputMinimum.store(s.inputMinimum, kRelaxed);
        inputMaximum.store(s.inputMaximum, kRelaxed);
        velocityEnabled.store(s.velocityEnabled != 0, kRelaxed);
        retrigger.store(s.retrigger != 0, kRelaxed);
        minimumDurationMs.store(s.minimumDurationMs, kRelaxed);
        holdMs.store(s.holdMs, kRelaxed);
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

} // namespace qvl::plugin
