// The kit mailbox: exact copies of every bit pattern and of the pad mask, sequence counting,
// a reader on a second thread that gets a whole kit with its own mask at every read, however
// fast the writer keeps writing, and one that gets the last whole kit while the writer is
// stopped in the middle of a write.

#include "engine/percussion_kit.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

using namespace qvl;

constexpr std::size_t kFeatureValues = kPercussionPads * kPercussionExamples * kPercussionFeatures;
constexpr std::size_t kPreviewValues = kPercussionPads * kPercussionPreviewSamples;

// Every word of the kit derived from one generation number, so a mixture of two writes shows.
void fillKit(PercussionKit& kit, std::uint32_t generation) {
    kit.learnedMask = static_cast<std::uint16_t>((generation * 2u) & kPercussionLearnablePads);
    float* features = &kit.features[0][0][0];
    for (std::size_t i = 0; i < kFeatureValues; ++i)
        features[i] = static_cast<float>(generation) + static_cast<float>(i % 7) * 0.25f;
    float* previews = &kit.previews[0][0];
    for (std::size_t i = 0; i < kPreviewValues; ++i)
        previews[i] = -static_cast<float>(generation) - static_cast<float>(i % 5) * 0.5f;
}

// The pad mask written with the kit of one generation; it differs from the kit's learnedMask.
std::uint16_t enableMaskOf(std::uint32_t generation) {
    return static_cast<std::uint16_t>((generation * 6u + 2u) & kPercussionLearnablePads);
}

bool sameBits(const PercussionKit& a, const PercussionKit& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(KitMailbox, AFreshMailboxHoldsTheEmptyKit) {
    auto mailbox = std::make_unique<KitMailbox>();
    auto kit = std::make_unique<PercussionKit>();
    fillKit(*kit, 9);
    std::uint16_t enableMask = 0xFFFF;
    EXPECT_EQ(mailbox->read(*kit, enableMask), 0u);
    EXPECT_EQ(enableMask, 0u);
    EXPECT_TRUE(sameBits(*kit, PercussionKit{}));
    EXPECT_TRUE(sameBits(mailbox->lastWrittenKit(), PercussionKit{}));
    EXPECT_EQ(mailbox->lastWrittenMask(), 0u);
}

TEST(KitMailbox, CopiesEveryBitPatternAndCountsTwoPerWrite) {
    auto mailbox = std::make_unique<KitMailbox>();
    auto written = std::make_unique<PercussionKit>();
    written->learnedMask = 0x0802;
    const float special[] = {-0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::infinity(),
                             std::bit_cast<float>(0x7FC01234u),
                             -1.0f,
                             0.75f};
    float* features = &written->features[0][0][0];
    for (std::size_t i = 0; i < kFeatureValues; ++i)
        features[i] = special[i % std::size(special)];
    float* previews = &written->previews[0][0];
    for (std::size_t i = 0; i < kPreviewValues; ++i)
        previews[i] = special[(i + 3) % std::size(special)];

    auto copy = std::make_unique<PercussionKit>();
    for (std::uint64_t writes = 1; writes <= 3; ++writes) {
        const auto mask = static_cast<std::uint16_t>(0x0800 | 1u << writes);
        mailbox->write(*written, mask);
        EXPECT_EQ(mailbox->lastWrittenMask(), mask);
        // A second read without a write between gets the same kit again.
        for (int read = 0; read < 2; ++read) {
            std::uint16_t enableMask = 0;
            EXPECT_EQ(mailbox->read(*copy, enableMask), 2 * writes);
            EXPECT_EQ(enableMask, mask);
        }
        EXPECT_EQ(mailbox->sequence(), 2 * writes);
    }
    EXPECT_EQ(copy->learnedMask, 0x0802);
    EXPECT_TRUE(sameBits(*copy, *written));
    EXPECT_TRUE(sameBits(mailbox->lastWrittenKit(), *written));
}

// The writer publishes kit after kit back to back, as an audio thread that rewrites its kit
// in every block at offline speed, while the reader reads: every read gets exactly one
// written kit with that write's mask, never one older than the read before, and neither side
// waits or allocates. The writer keeps writing until the reader has read many times.
TEST(KitMailbox, AReaderOnAnotherThreadGetsAWholeKitAtEveryReadWhileTheWriterWritesOn) {
    constexpr int kReads = 300;
    auto mailbox = std::make_unique<KitMailbox>();
    std::atomic<bool> reading{true};
    std::atomic<std::uint64_t> writerAllocations{0};
    std::thread writer([&] {
        auto kit = std::make_unique<PercussionKit>();
        for (std::uint32_t generation = 1; reading.load(); ++generation) {
            fillKit(*kit, generation);
            qvl::test::AllocationCounter::start();
            mailbox->write(*kit, enableMaskOf(generation));
            writerAllocations.fetch_add(qvl::test::AllocationCounter::stop());
        }
    });

    auto copy = std::make_unique<PercussionKit>();
    auto expected = std::make_unique<PercussionKit>();
    std::uint64_t allocations = 0;
    std::uint64_t lastSeen = 0;
    int torn = 0;
    int older = 0;
    int newer = 0;
    // A loaded machine may not run the writer at all during the first reads: read on until
    // it has written on beside them, within a bound.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int reads = 0;
    for (; reads < kReads || (newer <= 1 && std::chrono::steady_clock::now() < giveUp); ++reads) {
        std::uint16_t enableMask = 0;
        qvl::test::AllocationCounter::start();
        const std::uint64_t seen = mailbox->read(*copy, enableMask);
        allocations += qvl::test::AllocationCounter::stop();
        EXPECT_EQ(seen % 2, 0u);
        older += seen < lastSeen ? 1 : 0;
        newer += seen > lastSeen ? 1 : 0;
        lastSeen = seen;
        const auto generation = static_cast<std::uint32_t>(seen / 2);
        *expected = PercussionKit{};
        if (generation > 0)
            fillKit(*expected, generation);
        if (!sameBits(*copy, *expected) || enableMask != (generation > 0 ? enableMaskOf(generation) : 0u))
            ++torn;
    }
    reading.store(false);
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(older, 0) << "of " << reads << " reads";
    EXPECT_GT(newer, 1) << "the writer wrote on while the reader read";
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(writerAllocations.load(), 0u);
    std::uint16_t enableMask = 0;
    EXPECT_EQ(mailbox->read(*copy, enableMask), mailbox->sequence()) << "the last write, once the writer stopped";
}

// A writer preempted in the middle of a write, as an audio thread on a busy machine: a
// signal holds the writing thread inside write() until the reader has read.
namespace stall {
std::atomic<const KitMailbox*> mailbox{nullptr};
std::atomic<int> state{0}; // 0 running, 1 held in the middle of a write, 2 let go
std::atomic<bool> missed{false};

void hold(int) {
    if (!mailbox.load()->writeInProgress()) {
        missed.store(true);
        return;
    }
    state.store(1);
    while (state.load() != 2) {
    }
}
} // namespace stall

TEST(KitMailbox, AReadWhileTheWriterIsHeldInTheMiddleOfAWriteGetsTheKitBeforeIt) {
    auto mailbox = std::make_unique<KitMailbox>();
    stall::mailbox.store(mailbox.get());
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = stall::hold;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        auto kit = std::make_unique<PercussionKit>();
        for (std::uint32_t generation = 1; !stop.load(); ++generation) {
            fillKit(*kit, generation);
            mailbox->write(*kit, enableMaskOf(generation));
        }
    });
    for (int attempt = 0; attempt < 10000 && stall::state.load() == 0; ++attempt) {
        stall::missed.store(false);
        pthread_kill(writer.native_handle(), SIGUSR1);
        while (stall::state.load() == 0 && !stall::missed.load())
            std::this_thread::yield();
    }

    const bool held = stall::state.load() == 1;
    const std::uint64_t sequence = mailbox->sequence();
    auto copy = std::make_unique<PercussionKit>();
    std::uint16_t enableMask = 0xFFFF;
    const std::uint64_t seen = held ? mailbox->read(*copy, enableMask) : 0;
    stall::state.store(2);
    stop.store(true);
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);

    ASSERT_TRUE(held) << "the writer was never caught in the middle of a write";
    EXPECT_EQ(sequence % 2, 1u);
    // Held before its kit was handed over, the write is not seen; held after, it is whole.
    EXPECT_TRUE(seen == sequence - 1 || seen == sequence + 1) << seen << " read at " << sequence;
    auto expected = std::make_unique<PercussionKit>();
    if (seen > 0)
        fillKit(*expected, static_cast<std::uint32_t>(seen / 2));
    EXPECT_TRUE(sameBits(*copy, *expected));
    EXPECT_EQ(enableMask, seen > 0 ? enableMaskOf(static_cast<std::uint32_t>(seen / 2)) : 0u);
}

} // namespace
