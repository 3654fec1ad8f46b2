/*
 * Checks the chord-shape table kChordShapes two ways: against a hand-written list of every row,
 * and against rules that every row must keep. The first test compares each row's name, interval
 * count and all eight interval slots, so slots past the count must hold zero. The second test
 * checks that each row starts at the root, has 2 to 7 strictly rising intervals and a name no
 * earlier row uses. It also checks that the widest interval anywhere in the table is 21 semitones.
 */
#include "engine/chord_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qvl {
namespace {

// One expected row: its index in kChordShapes, its name, and its intervals in semitones above the
// root, in the order the table stores them.
struct ExpectedChord {
    std::size_t row;
    const char* name;
    std::vector<int> intervals;
};

TEST(ChordShapes, EveryRowHasItsNameAndIntervals) {
    const ExpectedChord expected[] = {
        {0, "Major", {0, 4, 7}},
        {1, "sus2", {0, 2, 7}},
        {2, "sus4", {0, 5, 7}},
        {3, "Majb5", {0, 4, 6}},
        {4, "minor", {0, 3, 7}},
        {5, "mb5", {0, 3, 6}},
        {6, "aug", {0, 4, 8}},
        {7, "augsus4", {0, 5, 8}},
        {8, "tri", {0, 6}},
        {9, "6", {0, 4, 7, 9}},
        {10, "6sus4", {0, 5, 7, 9}},
        {11, "6add9", {0, 4, 7, 9, 14}},
        {12, "m6", {0, 3, 7, 9}},
        {13, "m6add9", {0, 3, 7, 9, 14}},
        {14, "7", {0, 4, 7, 10}},
        {15, "7sus4", {0, 5, 7, 10}},
        {16, "7#5", {0, 4, 8, 10}},
        {17, "7b5", {0, 4, 6, 10}},
        {18, "7#9", {0, 4, 7, 10, 15}},
        {19, "7b9", {0, 4, 7, 10, 13}},
        {20, "7#5#9", {0, 4, 8, 10, 15}},
        {21, "7#5b9", {0, 4, 8, 10, 13}},
        {22, "7b5b9", {0, 4, 6, 10, 13}},
        {23, "7add11", {0, 4, 7, 10, 17}},
        {24, "7add13", {0, 4, 7, 10, 21}},
        {25, "7#11", {0, 4, 7, 10, 18}},
        {26, "Maj7", {0, 4, 7, 11}},
        {27, "Maj7b5", {0, 4, 6, 11}},
        {28, "Maj7#5", {0, 4, 8, 11}},
        {29, "Maj7#11", {0, 4, 7, 11, 18}},
        {30, "Maj7add13", {0, 4, 7, 11, 21}},
        {31, "m7", {0, 3, 7, 10}},
        {32, "m7b5", {0, 3, 6, 10}},
        {33, "m7b9", {0, 3, 7, 10, 13}},
        {34, "m7add11", {0, 3, 7, 10, 17}},
        {35, "m7add13", {0, 3, 7, 10, 21}},
        {36, "m-Maj7", {0, 3, 7, 11}},
        {37, "m-Maj7add11", {0, 3, 7, 11, 17}},
        {38, "m-Maj7add13", {0, 3, 7, 11, 21}},
        {39, "9", {0, 4, 7, 10, 14}},
        {40, "9sus4", {0, 5, 7, 10, 14}},
        {41, "add9", {0, 4, 7, 14}},
        {42, "9#5", {0, 4, 8, 10, 14}},
        {43, "9b5", {0, 4, 6, 10, 14}},
        {44, "9#11", {0, 4, 7, 10, 14, 18}},
        {45, "9b13", {0, 4, 7, 10, 14, 20}},
        {46, "Maj9", {0, 4, 7, 11, 14}},
        {47, "Maj9sus4", {0, 5, 7, 11, 14}},
        {48, "Maj9#5", {0, 4, 8, 11, 14}},
        {49, "Maj9#11", {0, 4, 7, 11, 14, 18}},
        {50, "m9", {0, 3, 7, 10, 14}},
        {51, "madd9", {0, 3, 7, 14}},
        {52, "m9b5", {0, 3, 6, 10, 14}},
        {53, "m9-Maj7", {0, 3, 7, 11, 14}},
        {54, "11", {0, 4, 7, 10, 14, 17}},
        {55, "11b9", {0, 4, 7, 10, 13, 17}},
        {56, "Maj11", {0, 4, 7, 11, 14, 17}},
        {57, "m11", {0, 3, 7, 10, 14, 17}},
        {58, "m-Maj11", {0, 3, 7, 11, 14, 17}},
        {59, "13", {0, 4, 7, 10, 14, 17, 21}},
        {60, "13#9", {0, 4, 7, 10, 15, 17, 21}},
        {61, "13b9", {0, 4, 7, 10, 13, 17, 21}},
        {62, "13b5b9", {0, 4, 6, 10, 13, 17, 21}},
        {63, "Maj13", {0, 4, 7, 11, 14, 17, 21}},
        {64, "m13", {0, 3, 7, 10, 14, 17, 21}},
        {65, "m-Maj13", {0, 3, 7, 11, 14, 17, 21}},
    };
    // The list must match the table's row count, so a row added to the table or dropped from it,
    // without the same change here, fails before any row is compared.
    ASSERT_EQ(std::size(expected), kChordShapeCount);
    for (const ExpectedChord& e : expected) {
        SCOPED_TRACE(e.row);
        const ChordShape& shape = kChordShapes[e.row];
        EXPECT_EQ(std::string(shape.name), e.name);
        ASSERT_EQ(shape.intervalCount, e.intervals.size());
        // All eight slots are compared, not just the used ones. For "Major", with three intervals,
        // slots 0 to 2 must be 0, 4, 7 and slots 3 to 7 must all be 0.
        for (std::size_t i = 0; i < 8; ++i) {
            const int wanted = i < e.intervals.size() ? e.intervals[i] : 0;
            EXPECT_EQ(shape.intervals[i], wanted) << "interval " << i;
        }
    }
}

TEST(ChordShapes, RowsAreAscendingFromTheRootWithUniqueNames) {
    int largest = 0;
    for (std::size_t row = 0; row < kChordShapeCount; ++row) {
        SCOPED_TRACE(row);
        const ChordShape& shape = kChordShapes[row];
        EXPECT_EQ(shape.intervals[0], 0);
        // Two is the smallest shape in the table ("tri", {0, 6}) and seven the largest (the 13th
        // chords), so any row outside 2..7 is out of step with the list above.
        EXPECT_GE(shape.intervalCount, 2u);
        EXPECT_LE(shape.intervalCount, 7u);
        for (std::size_t i = 1; i < shape.intervalCount; ++i) {
            // A strict less-than also rejects a repeated interval, not just a falling one.
            EXPECT_LT(shape.intervals[i - 1], shape.intervals[i]);
            largest = std::max<int>(largest, shape.intervals[i]);
        }
        // Each row is compared with every earlier row, so each pair of the 66 names is checked
        // exactly once.
        for (std::size_t other = 0; other < row; ++other) {
            EXPECT_NE(std::string(shape.name), kChordShapes[other].name);
        }
    }
    // The add13, 13th and Maj7add13 rows reach 21 semitones and nothing goes higher, so an
    // interval above 21 or a table whose widest interval is lower fails here.
    EXPECT_EQ(largest, 21);
}

} // namespace
} // namespace qvl
