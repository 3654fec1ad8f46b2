#pragma once

#include <atomic>
#include <cstdint>

namespace qvl::plugin {

/** The pads the controller asked to forget, on their way from the host thread to the audio
    thread, without a lock.

    A request stays pending until the audio thread has carried it out and published the
    reduced kit, so a save in between still sees it and never writes the pad as learned.
    Loading a kit drops every pending request, also one the audio thread is carrying out
    meanwhile: its clearing then leaves alone the requests made since for the loaded kit.
    For that the word holds, beside the pads, how many kits were loaded. */
class ForgetRequests {
public:
    /** What the audio thread takes at a block start: the pads and the word they came in. */
    struct Taken {
        std::int32_t pads;
        std::uint64_t word;
    };

    /** Asks to forget pad (0 to 11). [host thread] */
    void request(int pad) noexcept { word.fetch_or(std::uint64_t{1} << pad, std::memory_order_acq_rel); }

    /** The pads asked for and not yet published as forgotten. A save loads them before it
        reads the kit: once a request is gone, the reduced kit it led to is visible. [host thread] */
    std::int32_t pending() const noexcept { return padsOf(word.load(std::memory_order_acquire)); }

    /** Drops every request; called before a loaded kit is published, so that no block
        applies a forget meant for the old kit to the loaded one. [host thread] */
    void dropAll() noexcept {
        std::uint64_t current = word.load(std::memory_order_relaxed);
        while (!word.compare_exchange_weak(current, (current & kLoadBits) + kLoadStep, std::memory_order_acq_rel,
                                           std::memory_order_relaxed)) {
        }
    }

    /** The pending requests, left pending. [audio thread] no allocation, no locks. */
    Taken take() const noexcept {
        const std::uint64_t current = word.load(std::memory_order_acquire);
        return {padsOf(current), current};
    }

    /** Clears the requests of taken once the reduced kit is published; nothing when a kit
        was loaded since. Lock-free: it only retries when the host thread changed the word
        meanwhile. [audio thread] no allocation, no locks. */
    void carriedOut(const Taken& taken) noexcept {
        std::uint64_t current = taken.word;
        while ((current & kLoadBits) == (taken.word & kLoadBits)) {
            const std::uint64_t cleared = current & ~static_cast<std::uint64_t>(static_cast<std::uint32_t>(taken.pads));
            if (word.compare_exchange_weak(current, cleared, std::memory_order_acq_rel, std::memory_order_acquire))
                return;
        }
    }

private:
    static constexpr std::uint64_t kLoadStep = std::uint64_t{1} << 32;
    static constexpr std::uint64_t kLoadBits = ~(kLoadStep - 1);

    static std::int32_t padsOf(std::uint64_t value) noexcept { return static_cast<std::int32_t>(value & 0xFFF); }

    std::atomic<std::uint64_t> word{0}; // low 32 bits: the pads; high 32 bits: kits loaded
};

} // namespace qvl::plugin
