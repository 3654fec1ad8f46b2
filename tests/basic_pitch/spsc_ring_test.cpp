// The single-producer/single-consumer ring: capacity, order, wrap-around, and a producer and a
// consumer on two threads.

#include "basic_pitch/spsc_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>

namespace qvl::basic_pitch {
namespace {

struct Numbered {
    std::uint64_t sequence = 0;
    std::uint64_t payload[15] = {}; // every value derived from sequence, to catch torn copies
};

Numbered numbered(std::uint64_t sequence) {
    Numbered record;
    record.sequence = sequence;
    for (std::uint64_t i = 0; i < 15; ++i) {
        record.payload[i] = sequence * 31 + i;
    }
    return record;
}

bool isIntact(const Numbered& record) {
    for (std::uint64_t i = 0; i < 15; ++i) {
        if (record.payload[i] != record.sequence * 31 + i) {
            return false;
        }
    }
    return true;
}

TEST(SpscRing, StartsEmptyAndHoldsOneLessThanItsSlots) {
    auto ring = std::make_unique<SpscRing<Numbered, 8>>();
    EXPECT_EQ(ring->front(), nullptr);
    EXPECT_TRUE(ring->empty());
    for (std::uint64_t i = 0; i < 7; ++i) {
        EXPECT_TRUE(ring->push(numbered(i))) << i;
    }
    EXPECT_FALSE(ring->push(numbered(99))) << "one slot always stays free";
    ASSERT_NE(ring->front(), nullptr);
    EXPECT_EQ(ring->front()->sequence, 0u) << "a refused push changes nothing";

    ring->pop();
    EXPECT_TRUE(ring->push(numbered(7)));
    EXPECT_FALSE(ring->push(numbered(8)));
    for (std::uint64_t i = 1; i <= 7; ++i) {
        ASSERT_NE(ring->front(), nullptr);
        EXPECT_EQ(ring->front()->sequence, i);
        ring->pop();
    }
    EXPECT_EQ(ring->front(), nullptr);
}

TEST(SpscRing, KeepsOrderAcrossManyWrapArounds) {
    auto ring = std::make_unique<SpscRing<Numbered, 5>>();
    std::uint64_t written = 0;
    std::uint64_t read = 0;
    for (int round = 0; round < 100; ++round) {
        const int burst = 1 + round % 4;
        for (int i = 0; i < burst; ++i) {
            ASSERT_TRUE(ring->push(numbered(written++)));
        }
        while (const Numbered* record = ring->front()) {
            ASSERT_EQ(record->sequence, read++);
            ring->pop();
        }
    }
    EXPECT_EQ(read, written);
}

TEST(SpscRing, TheWorkersRingsHaveTheirCapacities) {
    EXPECT_EQ((SpscRing<int, 256>::capacity()), 255u);
    EXPECT_EQ((SpscRing<int, 512>::capacity()), 511u);
    auto ring = std::make_unique<SpscRing<int, 256>>();
    int pushed = 0;
    while (ring->push(pushed)) {
        ++pushed;
    }
    EXPECT_EQ(pushed, 255);
}

TEST(SpscRing, HandsEveryRecordIntactFromOneThreadToAnother) {
    constexpr std::uint64_t kRecords = 200000;
    auto ring = std::make_unique<SpscRing<Numbered, 64>>();
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < kRecords;) {
            if (ring->push(numbered(i))) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::uint64_t expected = 0;
    bool allIntact = true;
    while (expected < kRecords) {
        const Numbered* record = ring->front();
        if (record == nullptr) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(record->sequence, expected);
        allIntact = allIntact && isIntact(*record);
        ring->pop();
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(allIntact);
    EXPECT_EQ(ring->front(), nullptr);
}

} // namespace
} // namespace qvl::basic_pitch
