#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qvl {

inline constexpr std::size_t kPercussionPads = 12;             // pads 0 to 11; only 1 to 11 are learned
inline constexpr std::size_t kPercussionExamples = 12;         // training takes kept per pad
inline constexpr std::size_t kPercussionFeatures = 24;         // values in one feature vector
inline constexpr std::size_t kPercussionPreviewSamples = 2048; // 128 ms at 16 kHz
inline constexpr std::uint16_t kPercussionLearnablePads = 0x0FFE;

/** Everything the percussion detector has learned; persisted with the processor state. */
struct PercussionKit {
    std::uint16_t learnedMask = 0; // bit n = pad n learned
    float features[kPercussionPads][kPercussionExamples][kPercussionFeatures] = {};
    float previews[kPercussionPads][kPercussionPreviewSamples] = {};
};

/** A sequence-counted copy of a PercussionKit and its pads' on/off mask between two
    threads, without a lock. The mask travels with the kit because it belongs to it: a kit
    and the mask of another are never read together.

    One writer thread at a time. Writes go to two slots in turn: write() makes the sequence
    odd, stores every word into the slot the last completed write did not use and makes it
    even again. So the kit of the last completed write stays whole while the next one is
    written, and a reader is never held up by a writer that is preempted in the middle of a
    write. read() copies that kit; it fails only when the writer has meanwhile begun yet
    another write, into the slot being copied. A failed read only means: try again.
    Every word is its own atomic, so an overlapping read is free of data races and is
    rejected by the sequence check. */
class KitMailbox {
public:
    static constexpr std::size_t kFeatureWords = kPercussionPads * kPercussionExamples * kPercussionFeatures;
    static constexpr std::size_t kPreviewWords = kPercussionPads * kPercussionPreviewSamples;

    /** Publishes kit with enableMask (bit n = pad n on). [writer thread] no allocation, no locks. */
    void write(const PercussionKit& kit, std::uint16_t enableMask) noexcept;

    /** Copies the kit and mask of the last completed write into out and enableMask, and that
        write's (even) sequence into seen; false when the writer began a further write into
        the same slot meanwhile, which leaves a mixture in out and enableMask, to be
        discarded. Never retries. [reader thread] no allocation, no locks. */
    bool read(PercussionKit& out, std::uint16_t& enableMask, std::uint64_t& seen) const noexcept;

    /** The current sequence: grows by 2 per completed write, odd while one runs. */
    std::uint64_t sequence() const noexcept { return sequenceCounter.load(); }

    /** A write has begun and not yet ended; a read now still gets the kit before it. */
    bool writeInProgress() const noexcept { return (sequence() & 1u) != 0; }

private:
    struct Slot {
        std::atomic<std::uint32_t> learnedMaskWord{0};
        std::atomic<std::uint32_t> enableMaskWord{0};
        std::atomic<std::uint32_t> featureWords[kFeatureWords] = {};
        std::atomic<std::uint32_t> previewWords[kPreviewWords] = {};
    };

    // Completed write n lives in slot n % 2; slot 0 starts as the empty kit.
    static std::size_t slotOf(std::uint64_t sequence) noexcept { return (sequence / 2) % 2; }

    std::atomic<std::uint64_t> sequenceCounter{0};
    Slot slots[2];
};

} // namespace qvl
