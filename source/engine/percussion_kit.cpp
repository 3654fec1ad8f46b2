#include "engine/percussion_kit.h"

#include <bit>

namespace qvl {

// The sequence counter's read-modify-writes are sequentially consistent. The words are
// stored with release and loaded with acquire: a reader that loads a word of a newer write
// therefore also sees that write's odd sequence in its final check, and none of its word
// loads can move past that check. Ordering each word more strictly buys nothing and makes
// a write about twenty times slower, which the audio thread pays.
constexpr auto kWordStore = std::memory_order_release;
constexpr auto kWordLoad = std::memory_order_acquire;

void KitMailbox::write(const PercussionKit& kit, std::uint16_t enableMask) noexcept {
    Slot& slot = slots[slotOf(sequenceCounter.fetch_add(1) + 2)];
    slot.learnedMaskWord.store(kit.learnedMask, kWordStore);
    slot.enableMaskWord.store(enableMask, kWordStore);
    const float* features = &kit.features[0][0][0];
    for (std::size_t i = 0; i < kFeatureWords; ++i)
        slot.featureWords[i].store(std::bit_cast<std::uint32_t>(features[i]), kWordStore);
    const float* previews = &kit.previews[0][0];
    for (std::size_t i = 0; i < kPreviewWords; ++i)
        slot.previewWords[i].store(std::bit_cast<std::uint32_t>(previews[i]), kWordStore);
    sequenceCounter.fetch_add(1);
}

bool KitMailbox::read(PercussionKit& out, std::uint16_t& enableMask, std::uint64_t& seen) const noexcept {
    const std::uint64_t completed = sequenceCounter.load() & ~std::uint64_t{1};
    const Slot& slot = slots[slotOf(completed)];
    out.learnedMask = static_cast<std::uint16_t>(slot.learnedMaskWord.load(kWordLoad));
    enableMask = static_cast<std::uint16_t>(slot.enableMaskWord.load(kWordLoad));
    float* features = &out.features[0][0][0];
    for (std::size_t i = 0; i < kFeatureWords; ++i)
        features[i] = std::bit_cast<float>(slot.featureWords[i].load(kWordLoad));
    float* previews = &out.previews[0][0];
    for (std::size_t i = 0; i < kPreviewWords; ++i)
        previews[i] = std::bit_cast<float>(slot.previewWords[i].load(kWordLoad));
    seen = completed;
    // The next write goes to the other slot; only the one after it overwrites this one.
    return sequenceCounter.load() <= completed + 2;
}

} // namespace qvl
