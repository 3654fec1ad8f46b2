#include "engine/percussion_kit.h"

namespace qvl {

// A slot changes hands only through the exchange of between, which releases what one side
// did with it to the side that takes it next: the slots themselves are plain memory.

void KitMailbox::write(const PercussionKit& kit, std::uint16_t enableMask) noexcept {
    const std::uint64_t begun = sequenceCounter.fetch_add(1);
    Slot& slot = slots[writerSlot];
    slot.kit = kit;
    slot.enableMask = enableMask;
    slot.sequence = begun + 2;
    lastWritten = writerSlot;
    writerSlot = between.exchange(writerSlot | kNewer, std::memory_order_acq_rel) & kSlotIndex;
    sequenceCounter.fetch_add(1);
}

std::uint64_t KitMailbox::read(PercussionKit& out, std::uint16_t& enableMask) noexcept {
    // Only a write can set kNewer, so without it the reader's slot is the newest already.
    if ((between.load(std::memory_order_acquire) & kNewer) != 0)
        readerSlot = between.exchange(readerSlot, std::memory_order_acq_rel) & kSlotIndex;
    const Slot& slot = slots[readerSlot];
    out = slot.kit;
    enableMask = slot.enableMask;
    return slot.sequence;
}

} // namespace qvl
