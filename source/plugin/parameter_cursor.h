#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "sdk/vst3/parameters.h"

namespace qvl::plugin {

/** Parameter slots per block. The slot order is the order in which one sample's changes
    are applied: Percussion first, then Polyphony, then Chord enabled, so that the
    interlocks between the three settle the same way whatever order the host sends. */
inline constexpr int kParameterSlotCount = 47;

/** Slot of a parameter, or -1 for a parameter the processor does not apply (read-only
    values, "MIDI device out", unknown ids). */
constexpr int parameterSlot(Steinberg::Vst::ParamID id) noexcept {
    switch (id) {
        case 21: // Percussion
            return 1;
        case 1:
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13: return static_cast<int>(id) + 1;
        case 23: // Polyphony
            return 15;
        case 18: // Shift octave
            return 30;
        case 19: // Chord
            return 31;
        case 20: // Chord enabled
            return 32;
        case 22: // Percussion single channel
            return 34;
        default: break;
    }
    if (id >= 100 && id <= 111) // pitch-class enables
        return static_cast<int>(id) - 82;
    if (id >= 121 && id <= 131) // pad enables
        return static_cast<int>(id) - 85;
    return -1;
}

/** The host's queue of one parameter slot, read point by point through one block. */
struct ParameterCursor {
    Steinberg::Vst::IParamValueQueue* queue = nullptr;
    std::int32_t nextPoint = 0;
    std::int32_t sampleOffset = 0;        // of the loaded point
    Steinberg::Vst::ParamValue value = 0; // of the loaded point
    bool valid = false;                   // a point is loaded and not yet applied

    /** Loads the queue's next point; valid is false once the queue is exhausted. */
    void loadNextPoint() noexcept {
        if (queue != nullptr && nextPoint < queue->getPointCount()) {
            valid = queue->getPoint(nextPoint, sampleOffset, value) == Steinberg::kResultOk;
            ++nextPoint;
        } else {
            valid = false;
        }
    }
};

/** The cursors of one block, and the earliest sample at which one of them is due. */
class ParameterCursors {
public:
    /** Empties every cursor, then takes each queue of changes that has a slot (a later
        queue for the same parameter replaces an earlier one) and loads its first point.
        [audio thread] no allocation, no locks. */
    void gather(Steinberg::Vst::IParameterChanges* changes) noexcept {
        cursors = {};
        if (changes != nullptr) {
            const std::int32_t count = changes->getParameterCount();
            for (std::int32_t i = 0; i < count; ++i) {
                Steinberg::Vst::IParamValueQueue* queue = changes->getParameterData(i);
                if (queue == nullptr)
                    continue;
                const int slot = parameterSlot(queue->getParameterId());
                if (slot < 0)
                    continue;
                cursors[slot] = ParameterCursor{};
                cursors[slot].queue = queue;
                cursors[slot].loadNextPoint();
            }
        }
        updateEarliest();
    }

    /** Calls apply(id, value) for every point due at or before sample of a block of
        numSamples, slot by slot in slot order and point by point within a slot. The last
        sample also takes every point at or past the block's end, and a block without
        samples every point, as a point before the block's start is due at its first
        sample: a point the host sent is never lost.
        [audio thread] no allocation, no locks. */
    template <class Apply>
    void applyDue(std::int32_t sample, std::int32_t numSamples, Apply&& apply) noexcept {
        const std::int32_t dueUpTo = sample >= numSamples - 1 ? kEveryOffset : sample;
        if (dueUpTo < earliest)
            return;
        for (ParameterCursor& cursor : cursors) {
            while (cursor.valid && cursor.sampleOffset <= dueUpTo) {
                apply(cursor.queue->getParameterId(), cursor.value);
                cursor.loadNextPoint();
            }
        }
        updateEarliest();
    }

private:
    static constexpr std::int32_t kEveryOffset = std::numeric_limits<std::int32_t>::max();

    void updateEarliest() noexcept {
        earliest = kEveryOffset;
        for (const ParameterCursor& cursor : cursors)
            if (cursor.valid && cursor.sampleOffset < earliest)
                earliest = cursor.sampleOffset;
    }

    std::array<ParameterCursor, kParameterSlotCount> cursors{};
    std::int32_t earliest = kEveryOffset; // smallest offset of a loaded point
};

} // namespace qvl::plugin
