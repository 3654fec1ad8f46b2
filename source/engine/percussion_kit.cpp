#include "engine/percussion_kit.h"

#include <bit>

namespace qvl {

void KitMailbox::write(const PercussionKit& kit) noexcept {
    sequenceCounter.fetch_add(1);
    learnedMaskWord.store(kit.learnedMask);
    const float* features = &kit.features[0][0][0];
    for (std::size_t i = 0; i < kFeatureWords; ++i)
        featureWords[i].store(std::bit_cast<std::uint32_t>(features[i]));
    const float* previews = &kit.previews[0][0];
    for (std::size_t i = 0; i < kPreviewWords; ++i)
        previewWords[i].store(std::bit_cast<std::uint32_t>(previews[i]));
    sequenceCounter.fetch_add(1);
}

bool KitMailbox::read(PercussionKit& out, std::uint64_t& seen) const noexcept {
    const std::uint64_t before = sequenceCounter.load();
    if ((before & 1u) != 0)
        return false;
    out.learnedMask = static_cast<std::uint16_t>(learnedMaskWord.load());
    float* features = &out.features[0][0][0];
    for (std::size_t i = 0; i < kFeatureWords; ++i)
        features[i] = std::bit_cast<float>(featureWords[i].load());
    float* previews = &out.previews[0][0];
    for (std::size_t i = 0; i < kPreviewWords; ++i)
        previews[i] = std::bit_cast<float>(previewWords[i].load());
    seen = before;
    return sequenceCounter.load() == before;
}

} // namespace qvl
