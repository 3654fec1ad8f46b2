#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qvl::platform {

/** MIDI words from the sending thread to JACK's process callback.

    Producer: whoever holds the device's send lock, push() only. Consumer: the process
    callback, front() and pop() only. Storage is fixed; push() on a full ring refuses the
    word and never waits. write_ is stored with release and loaded with acquire by the
    consumer; read_ likewise the other way. libjack cancels the process callback's thread
    asynchronously when its client closes, so what the consumer calls is always inlined into
    the callback, which is built without exception tables (jack_thread_callbacks.h). */
class WordRing {
public:
    static constexpr std::size_t kCapacity = 1024;

    bool push(std::uint32_t word) noexcept {
        const std::uint64_t write = write_.load(std::memory_order_relaxed); // only the producer stores it
        if (write - read_.load(std::memory_order_acquire) >= kCapacity)
            return false;
        words[write % kCapacity] = word;
        write_.store(write + 1, std::memory_order_release);
        return true;
    }

    /** The oldest word, left in the ring; false when it is empty. */
    [[gnu::always_inline]] bool front(std::uint32_t& word) const {
        const std::uint64_t read = read_.load(std::memory_order_relaxed); // only the consumer stores it
        if (read == write_.load(std::memory_order_acquire))
            return false;
        word = words[read % kCapacity];
        return true;
    }

    /** Every pushed word has been taken. [producer] */
    bool drained() const noexcept {
        return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_relaxed);
    }

    /** Drops the oldest word; only after front() found one. */
    [[gnu::always_inline]] void pop() {
        read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

private:
    std::array<std::uint32_t, kCapacity> words{};
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> read_{0};
};

} // namespace qvl::platform
