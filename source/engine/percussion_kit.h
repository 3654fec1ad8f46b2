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

/** A sequence-counted copy of a PercussionKit between two threads, without a lock.

    One writer thread at a time. write() makes the sequence odd, stores every word and
    makes it even again; read() accepts its copy only when it saw the same even sequence
    before and after. A failed read only means: try again later. Neither side waits here;
    a reader that may wait (the host thread) does so on writeInProgress().
    Every word is its own atomic, so an overlapping read is free of data races and is
    rejected by the sequence check. */
class KitMailbox {
public:
    static constexpr std::size_t kFeatureWords = kPercussionPads * kPercussionExamples * kPercussionFeatures;
    static constexpr std::size_t kPreviewWords = kPercussionPads * kPercussionPreviewSamples;

    /** Publishes kit. [writer thread] no allocation, no locks. */
    void write(const PercussionKit& kit) noexcept;

    /** Copies the published kit into out and its sequence into seen; false when a write
        overlapped. A read that finds a write in progress touches neither out nor seen; one
        that a write overtook leaves a mixture in out, to be discarded. Never retries.
        [reader thread] no allocation, no locks. */
    bool read(PercussionKit& out, std::uint64_t& seen) const noexcept;

    /** The current sequence: grows by 2 per completed write, odd while one runs. */
    std::uint64_t sequence() const noexcept { return sequenceCounter.load(); }

    /** A write has begun and not yet ended: a read now fails at once. */
    bool writeInProgress() const noexcept { return (sequence() & 1u) != 0; }

private:
    std::atomic<std::uint64_t> sequenceCounter{0};
    std::atomic<std::uint32_t> learnedMaskWord{0};
    std::atomic<std::uint32_t> featureWords[kFeatureWords] = {};
    std::atomic<std::uint32_t> previewWords[kPreviewWords] = {};
};

} // namespace qvl
