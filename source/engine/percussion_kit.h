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

/** A PercussionKit and its pads' on/off mask handed from one thread to another without a
    lock, in three slots: the writer's, the reader's and the newest whole write between them.
    The mask travels with the kit because it belongs to it: a kit and the mask of another are
    never read together.

    One writer thread and one reader thread at a time (callers on several threads take turns
    under their own lock). write() fills the writer's slot and swaps it for the one between,
    read() swaps the one between for its own when a newer write is there and copies that.
    So neither side ever waits for the other, a read always gets the newest completed write
    whole, however often and however long the writer writes, and no slot is ever written
    while it is read. */
class KitMailbox {
public:
    /** Publishes kit with enableMask (bit n = pad n on). [writer thread] no allocation, no locks. */
    void write(const PercussionKit& kit, std::uint16_t enableMask) noexcept;

    /** The kit and mask of the writer's last write (the empty kit before any), still whole
        while the reader copies it. [writer thread] */
    const PercussionKit& lastWrittenKit() const noexcept { return slots[lastWritten].kit; }
    std::uint16_t lastWrittenMask() const noexcept { return slots[lastWritten].enableMask; }

    /** Copies the kit and mask of the newest completed write into out and enableMask and
        returns that write's (even) sequence; a write in progress is not waited for. Never
        fails. [reader thread] no allocation, no locks. */
    std::uint64_t read(PercussionKit& out, std::uint16_t& enableMask) noexcept;

    /** The current sequence: grows by 2 per completed write, odd while one runs. */
    std::uint64_t sequence() const noexcept { return sequenceCounter.load(); }

    /** A write has begun and not yet ended; a read now still gets the kit before it. */
    bool writeInProgress() const noexcept { return (sequence() & 1u) != 0; }

private:
    struct Slot {
        PercussionKit kit;
        std::uint16_t enableMask = 0;
        std::uint64_t sequence = 0; // of the write that filled it
    };

    static constexpr std::uint32_t kSlotIndex = 3u; // the low bits of between
    static constexpr std::uint32_t kNewer = 4u;     // between holds a write the reader has not taken

    std::atomic<std::uint64_t> sequenceCounter{0};
    std::atomic<std::uint32_t> between{1}; // the slot between writer and reader, and kNewer
    std::uint32_t writerSlot = 2;          // the writer's alone
    std::uint32_t lastWritten = 1;         // the writer's alone: the slot of its last write
    std::uint32_t readerSlot = 0;          // the reader's alone
    Slot slots[3];
};

} // namespace qvl
