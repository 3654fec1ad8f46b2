#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qvl::basic_pitch {

/** A ring of N fixed slots for exactly one producer thread and one consumer thread.

    Holds at most N - 1 records: one slot always stays empty so that full and empty differ.
    The producer publishes a slot with the release store of writeIndex, the consumer frees
    one with the release store of readIndex; each side loads the other's index with acquire
    order. Neither side blocks, allocates or locks. */
template <class Record, std::size_t N>
class SpscRing {
    static_assert(N >= 2, "a ring needs one free slot besides the records it holds");

public:
    /** [producer] Copies record in; false (nothing changed) when the ring is full. */
    bool push(const Record& record) noexcept {
        const std::uint64_t write = writeIndex.load(std::memory_order_relaxed); // only we store it
        const std::uint64_t next = (write + 1) % N;
        if (next == readIndex.load(std::memory_order_acquire)) {
            return false;
        }
        slots[write] = record;
        writeIndex.store(next, std::memory_order_release);
        return true;
    }

    /** [consumer] The oldest record, valid until pop(); null when the ring is empty. */
    const Record* front() const noexcept {
        const std::uint64_t read = readIndex.load(std::memory_order_relaxed); // only we store it
        if (read == writeIndex.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &slots[read];
    }

    /** [consumer] Frees the oldest slot; only after front() returned a record. */
    void pop() noexcept {
        const std::uint64_t read = readIndex.load(std::memory_order_relaxed);
        readIndex.store((read + 1) % N, std::memory_order_release);
    }

    /** [consumer] True when nothing waits. */
    bool empty() const noexcept { return front() == nullptr; }

    static constexpr std::size_t capacity() noexcept { return N - 1; }

private:
    Record slots[N] = {};
    alignas(64) std::atomic<std::uint64_t> writeIndex{0};
    // The ring's 64-byte alignment also keeps whatever follows it off this line.
    alignas(64) std::atomic<std::uint64_t> readIndex{0};
};

} // namespace qvl::basic_pitch
