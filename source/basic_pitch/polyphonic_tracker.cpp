#include "basic_pitch/polyphonic_tracker.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qvl::basic_pitch {

namespace {

constexpr float kModelRate = 22050.0f;
constexpr float kFrameSamples = 256.0f;
constexpr std::int32_t kLastNoteId = 0x7ffffffe;
constexpr std::int32_t kCounterLimit = 32;
constexpr std::int32_t kFrameCountLimit = 1000;
constexpr std::int32_t kOnsetSpacingFrames = 9;
constexpr std::int32_t kSteadyOnFrames = 12;
constexpr std::int32_t kStrongOnFrames = 6;
constexpr std::int32_t kHoldBaseFrames = 8;
// Frames by which the onset output may come before the note activation reaches 0.3.
constexpr std::int32_t kOnsetLeadFrames = 16;
constexpr int kOctave = 12;

constexpr float kOnThreshold = 0.5f;
constexpr float kStrongThreshold = 0.6f;
constexpr float kOffThreshold = 0.3f;
constexpr float kOnsetThreshold = 0.5f;

// Share of the way the smoothed pitch moves towards the frame's pitch in one frame.
float smoothingFactor(std::uint8_t stability) noexcept {
    float tauSeconds = 0.0f;
    switch (stability) {
        case 1: tauSeconds = 0.018f; break;
        case 2: tauSeconds = 0.032f; break;
        case 3: tauSeconds = 0.05f; break;
        default: return 1.0f;
    }
    return -std::expm1(-kFrameSamples / (tauSeconds * kModelRate));
}

// Milliseconds (clamped to 0 .. maxMs) as whole frames, rounded up.
std::int32_t framesFor(std::int32_t milliseconds, std::int32_t maxMs) noexcept {
    const std::int32_t product = std::clamp(milliseconds, 0, maxMs) * static_cast<std::int32_t>(kModelRate);
    return static_cast<std::int32_t>(std::ceil(static_cast<float>(product) / (kFrameSamples * 1000.0f)));
}

std::int32_t increment(std::int32_t counter, std::int32_t limit) noexcept { return std::min(counter + 1, limit); }

} // namespace

PolyphonicTracker::PolyphonicTracker(std::int32_t firstNoteId) noexcept
    : nextNoteId(firstNoteId >= 1 && firstNoteId <= kLastNoteId ? firstNoteId : 1) {}

void PolyphonicTracker::reset() noexcept {
    std::fill(std::begin(notes), std::end(notes), TrackerNote{});
    frameIndex = 0;
}

std::int32_t PolyphonicTracker::takeNoteId() noexcept {
    const std::int32_t id = nextNoteId;
    nextNoteId = id >= kLastNoteId ? 1 : id + 1;
    return id;
}

NoteList PolyphonicTracker::update(const ModelFrame& frame, const EngineSettings& settings) noexcept {
    NoteList result;
    if (frame.generation == 0) {
        reset();
        return result;
    }

    ++frameIndex;
    const float threshold = clampedThreshold(settings.inputThreshold);
    const float alpha = smoothingFactor(settings.stability);
    const bool minimumDuration = settings.minimumDurationEnabled;
    const std::int32_t minFrames = minimumDuration ? framesFor(settings.minimumDurationMs, 150) : 0;
    const std::int32_t holdFrames = framesFor(settings.holdMs, 250) + kHoldBaseFrames;
    const bool aboveThreshold = frame.amplitude >= threshold;

    for (int k = 0; k < kModelNoteCount; ++k) {
        TrackerNote& n = notes[k];
        const float rawActivation = aboveThreshold ? frame.noteActivation[k] : 0.0f;
        const float act = std::isfinite(rawActivation) ? rawActivation : 0.0f;
        const bool onset = frame.onsetActivation[k] >= kOnsetThreshold;
        const bool onsetEdge = onset && n.previousOnset == 0;

        n.reattack = 0;
        n.retrigger = 0;
        n.framesSinceOnset = increment(n.framesSinceOnset, kFrameCountLimit);
        n.framesSinceOnsetEdge = onsetEdge ? 0 : increment(n.framesSinceOnsetEdge, kFrameCountLimit);
        // An onset counts once its note is loud enough: on a low string struck again the onset
        // output may rise while the old note has decayed below 0.3, several frames before the
        // new one comes up. Where the note an octave below sounds (its activation of this frame
        // is already set), its second harmonic fires onsets too, so there only an onset that
        // comes with its note counts.
        const bool octaveBelowSounds = k >= kOctave && notes[k - kOctave].activation >= kOffThreshold;
        const bool onsetDue =
            (onsetEdge || (n.onsetWaiting != 0 && !octaveBelowSounds)) && n.framesSinceOnsetEdge <= kOnsetLeadFrames;
        const bool newOnset = onsetDue && act >= kOffThreshold;
        n.onsetWaiting = (onsetDue && !newOnset) ? 1 : 0;

        // A rising onset edge, loud enough and far enough from the last accepted one.
        if (newOnset && n.framesSinceOnset >= kOnsetSpacingFrames) {
            if (minimumDuration && settings.retrigger) {
                if (n.active != 0 && n.pendingOff == 0) {
                    n.pendingOff = 1;
                    n.pendingRetrigger = 1;
                    n.pendingSince = frameIndex;
                }
                n.onFrames = 0;
                n.strongFrames = 0;
                n.onsetInRun = 0;
            }
            n.framesSinceOnset = 0;
        }

        n.onFrames = act >= kOnThreshold ? increment(n.onFrames, kCounterLimit) : 0;
        if (n.onFrames == 1) {
            n.runStartFrame = frameIndex;
        }
        n.strongFrames = act >= kStrongThreshold ? increment(n.strongFrames, kCounterLimit) : 0;
        n.onsetInRun = (n.onFrames >= 1 && (n.onsetInRun != 0 || onset)) ? 1 : 0;
        n.offFrames = act < kOffThreshold ? increment(n.offFrames, kCounterLimit) : 0;
        n.framesSinceNoteOn = increment(n.framesSinceNoteOn, kFrameCountLimit);

        if (n.active != 0 && n.pendingOff == 0 && n.offFrames >= holdFrames) {
            n.pendingOff = 1;
            n.pendingRetrigger = 0;
            n.pendingSince = frameIndex - static_cast<std::uint64_t>(n.offFrames - 1); // the first quiet frame
        }

        bool ended = false;
        if (n.pendingOff != 0) {
            bool ends = false;
            if (n.pendingRetrigger == 0) {
                if (act >= kOffThreshold && frameIndex - n.pendingSince < static_cast<std::uint64_t>(holdFrames)) {
                    n.pendingOff = 0; // came back within the hold time
                } else {
                    const std::uint64_t wait = std::max(static_cast<std::uint64_t>(holdFrames - 1), n.onsetDelayFrames);
                    ends = frameIndex >= n.pendingSince + wait;
                }
            } else {
                // The old note lasts as long as the new one took to qualify, so they do not overlap.
                ends = frameIndex >= n.pendingSince + n.onsetDelayFrames;
            }
            if (ends) {
                n.pendingOff = 0;
                n.active = 0;
                ended = true;
            }
        }

        if (!minimumDuration && settings.retrigger && n.active != 0 && n.pendingOff == 0 && newOnset &&
            n.framesSinceNoteOn >= kOnsetSpacingFrames) {
            n.noteId = takeNoteId();
            n.retrigger = 1;
            n.framesSinceNoteOn = 0;
            n.onsetDelayFrames = 0;
        }

        const bool qualifies =
            (n.onFrames >= kSteadyOnFrames || (n.strongFrames >= kStrongOnFrames && n.onsetInRun != 0)) &&
            n.onFrames >= minFrames;
        if ((n.active == 0 || n.pendingOff != 0) && qualifies) {
            n.reattack = (n.active != 0 || ended) ? 1 : 0;
            n.active = 1;
            n.pendingOff = 0;
            n.noteId = takeNoteId();
            n.framesSinceNoteOn = 0;
            n.onsetDelayFrames = frameIndex - n.runStartFrame;
            n.smoothedPitch = frame.pitch[k];
        }

        n.previousOnset = onset ? 1 : 0;
        n.activation = act;
        if (n.active != 0) {
            n.smoothedPitch += (frame.pitch[k] - n.smoothedPitch) * alpha;
        }
    }

    // Most active first; equal activations keep the lower pitch first.
    int ranked[kModelNoteCount];
    for (int k = 0; k < kModelNoteCount; ++k) {
        ranked[k] = k;
    }
    std::sort(std::begin(ranked), std::end(ranked), [this](int a, int b) {
        return notes[a].activation != notes[b].activation ? notes[a].activation > notes[b].activation : a < b;
    });

    const std::uint64_t limit = std::clamp<std::uint64_t>(settings.maximumPolyphony, 1, kMaxNotes);
    const float velocity = velocityFromLevel(frame.amplitude, threshold);
    for (const int k : ranked) {
        if (result.count >= limit) {
            break;
        }
        const TrackerNote& n = notes[k];
        if (n.active == 0) {
            continue;
        }
        NoteSlot slot;
        slot.noteId = n.noteId;
        slot.pitch = static_cast<std::int16_t>(kLowestNote + k);
        slot.exactPitch = n.smoothedPitch;
        slot.confidence = n.activation;
        slot.velocity = velocity;
        slot.retrigger = n.retrigger;
        slot.reattack = n.reattack;
        slot.channel = 0;
        result.append(slot);
    }
    // Order by pitch: an insertion sort over at most twelve notes.
    for (std::uint64_t i = 1; i < result.count; ++i) {
        const NoteSlot slot = result.slots[i];
        std::uint64_t j = i;
        for (; j > 0 && result.slots[j - 1].pitch > slot.pitch; --j) {
            result.slots[j] = result.slots[j - 1];
        }
        result.slots[j] = slot;
    }
    return result;
}

} // namespace qvl::basic_pitch
