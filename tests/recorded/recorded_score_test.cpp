/*
 * Checks how a detected note list is scored against the melody that was played. scoreRecording
 * compares detected notes with truth notes after taking a given delay off. It sorts those that
 * don't match into wrong notes with a kind, extra notes and missing truth notes.
 * collectOnsetDifferences and estimateFixedDelay supply that delay, and ScoreTotals sums scores
 * over files. parseAubioNotes reads the detector's text output, and seededMelody makes the test
 * melodies. The hand-made note lists keep each case small enough to trace by eye.
 */
#include "tools/recorded/recorded_score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tools/recorded/aubio_notes.h"
#include "tools/recorded/melodies.h"

namespace qvl::recorded {
namespace {

using signals::DetectedNote;
using signals::Note;

// Takes an end time rather than a length, so truth notes read like played notes; truthNote(64,
// 0.48, 1.0) gets a duration of 0.52 s.
Note truthNote(int pitch, double onset, double end) {
    return {.pitch = pitch, .onsetSeconds = onset, .durationSeconds = end - onset};
}

DetectedNote played(int pitch, double onset, double offset) {
    return {.pitch = pitch, .onsetSeconds = onset, .offsetSeconds = offset};
}

// C4, then E4 legato (20 ms overlap), a rest, then G4.
const std::vector<Note> kMelody = {truthNote(60, 0.0, 0.5), truthNote(64, 0.48, 1.0), truthNote(67, 1.3, 1.8)};
// Each detected note has its truth note's pitch and onset, but C4 ends at 0.48 where E4 begins,
// not at its truth end of 0.5, so the legato overlap is absent from what was played.
const std::vector<DetectedNote> kRight = {played(60, 0.0, 0.48), played(64, 0.48, 1.0), played(67, 1.3, 1.8)};

// Takes the list by value, so kRight stays unchanged, then adds the extra notes and re-sorts by
// onset; stable_sort keeps notes of equal onset in the order given.
std::vector<DetectedNote> with(std::vector<DetectedNote> notes, std::initializer_list<DetectedNote> more) {
    notes.insert(notes.end(), more);
    std::stable_sort(notes.begin(), notes.end(),
                     [](const DetectedNote& a, const DetectedNote& b) { return a.onsetSeconds < b.onsetSeconds; });
    return notes;
}

TEST(RecordedScore, CountsEachKindOfFaultOnHandMadeNotes) {
    // One scenario: the notes played against the truth and the counts scoreRecording should give.
    // kind, when set, is checked against the first wrong note only.
    struct Case {
        const char* name;
        std::vector<Note> truth;
        std::vector<DetectedNote> played;
        std::size_t wrong;
        std::optional<WrongKind> kind; // of the one wrong note
        std::size_t wrongLong;
        std::size_t extra;
        std::size_t missing;
    };
    // In the split case C4 arrives as 0.0 to 0.2 and 0.25 to 0.48: one piece matches, the other
    // counts as extra, and nothing is missing or wrong. A 0.25 s wrong note (0.55 to 0.8) counts
    // as long, while 0.05 s ones (0.45 to 0.5, 0.3 to 0.35) do not.
    const Case cases[] = {
        {"all right", kMelody, kRight, 0, {}, 0, 0, 0},
        {"a held note split in two",
         kMelody,
         with({played(64, 0.48, 1.0), played(67, 1.3, 1.8)}, {played(60, 0.0, 0.2), played(60, 0.25, 0.48)}),
         0,
         {},
         0,
         1,
         0},
        // Ringing on in the rest after its note-off is the note itself: split, not wrong.
        {"the note again in the rest", kMelody, with(kRight, {played(64, 1.1, 1.25)}), 0, {}, 0, 1, 0},
        {"the previous note on its tail", kMelody, with(kRight, {played(60, 0.55, 0.8)}), 1, WrongKind::PreviousTail, 1,
         0, 0},
        {"a semitone off is not wrong", kMelody, with(kRight, {played(61, 0.1, 0.4)}), 0, {}, 0, 0, 0},
        // F4 -> A4 is 4:5; their common period is A4's fifth subharmonic, F2.
        {"the common fundamental",
         {truthNote(65, 0.0, 0.5), truthNote(69, 0.48, 1.2)},
         {played(65, 0.0, 0.48), played(41, 0.5, 1.2)},
         1,
         WrongKind::CommonFundamental,
         1,
         0,
         1},
        // Starting 30 ms before the change after the delay is off, it is still that change's.
        {"the common fundamental just before the change",
         {truthNote(65, 0.0, 0.5), truthNote(69, 0.48, 1.2)},
         {played(65, 0.0, 0.45), played(41, 0.45, 0.5), played(69, 0.5, 1.2)},
         1,
         WrongKind::CommonFundamental,
         0,
         0,
         0},
        {"a pluck an octave low",
         {truthNote(57, 0.0, 1.0)},
         {played(45, 0.01, 0.68)},
         1,
         WrongKind::Subharmonic,
         1,
         0,
         1},
        // C4 -> F#3: no ratio of small numbers is a tritone's common fundamental at F#2.
        {"an octave low after another note",
         {truthNote(60, 0.0, 0.5), truthNote(54, 0.6, 1.6)},
         {played(60, 0.0, 0.5), played(42, 0.6, 0.7), played(54, 0.7, 1.6)},
         1,
         WrongKind::Subharmonic,
         0,
         0,
         0},
        {"a note nothing explains",
         {truthNote(60, 0.0, 1.0)},
         {played(60, 0.0, 1.0), played(75, 0.3, 0.35)},
         1,
         WrongKind::Other,
         0,
         0,
         0},
        {"a missing note", kMelody, {played(60, 0.0, 0.48), played(64, 0.48, 1.0)}, 0, {}, 0, 0, 1},
        {"nothing played", kMelody, {}, 0, {}, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A delay of 0.0 compares the detected times as given.
        const RecordingScore score = scoreRecording(c.truth, c.played, 0.0);
        // ASSERT rather than EXPECT stops the case before wrong[0] is read when the count is off.
        ASSERT_EQ(score.wrong.size(), c.wrong);
        if (c.kind) {
            EXPECT_STREQ(wrongKindName(score.wrong[0].kind), wrongKindName(*c.kind));
        }
        EXPECT_EQ(score.wrongAtLeast(kLongWrongSeconds), c.wrongLong);
        EXPECT_EQ(score.extra.size(), c.extra);
        EXPECT_EQ(score.missing.size(), c.missing);
    }
}

// The delay of a system is found from its notes and taken off before the 50 ms window applies.
TEST(RecordedScore, TakesTheFixedDelayOff) {
    // Sorted, these are 0.075, 0.08, 0.08, 0.081, 0.082, 0.09; with an even count the median is
    // the mean of the middle two, (0.08 + 0.081) / 2 = 0.0805.
    const double delays[] = {0.08, 0.082, 0.075, 0.09, 0.08, 0.081};
    std::vector<Note> truth;
    std::vector<DetectedNote> late;
    // Truth notes C4 up to F4 start every 0.5 s and last 0.4 s; each detected copy is shifted by
    // its own delay.
    for (std::size_t i = 0; i < std::size(delays); ++i) {
        const double onset = 0.5 * static_cast<double>(i);
        truth.push_back(truthNote(60 + static_cast<int>(i), onset, onset + 0.4));
        late.push_back(played(60 + static_cast<int>(i), onset + delays[i], onset + delays[i] + 0.4));
    }
    late.push_back(played(90, 2.7, 2.8)); // an unrelated note does not move the estimate

    std::vector<double> differences;
    collectOnsetDifferences(truth, late, differences);
    // One difference per truth note: the stray pitch 90 adds none.
    ASSERT_EQ(differences.size(), truth.size());
    const double delay = estimateFixedDelay(differences);
    EXPECT_NEAR(delay, 0.0805, 1e-9); // the median of the six

    // Without the delay every note is 75 to 90 ms late, and none is matched.
    EXPECT_EQ(scoreRecording(truth, late, 0.0).score.truePositives, 0u);
    const RecordingScore score = scoreRecording(truth, late, delay);
    EXPECT_EQ(score.score.truePositives, truth.size());
    EXPECT_EQ(score.wrong.size(), 1u);
    EXPECT_EQ(score.missing.size(), 0u);
    // The stray note is reported at its onset less the delay, 2.7 - 0.0805 = 2.6195 s.
    EXPECT_NEAR(score.wrong[0].note.onsetSeconds, 2.7 - delay, 1e-9);

    // No differences give a delay of zero.
    EXPECT_EQ(estimateFixedDelay({}), 0.0);
    std::vector<double> none;
    collectOnsetDifferences(truth, std::vector<DetectedNote>{played(60, 0.35, 0.5)}, none);
    EXPECT_TRUE(none.empty()) << "a note 0.35 s late is not the same note";
}

TEST(RecordedScore, TotalsSumFilesAndGiveTheirF1) {
    ScoreTotals totals;
    // The first file matches all three notes. The second matches only C4; the pitch 36 from 0.5 to
    // 1.0 is a wrong, long note, and E4 and G4 are missing.
    totals.add(scoreRecording(kMelody, kRight, 0.0));
    totals.add(scoreRecording(kMelody, std::vector<DetectedNote>{played(60, 0.0, 0.48), played(36, 0.5, 1.0)}, 0.0));
    EXPECT_EQ(totals.truthNotes, 6u);
    EXPECT_EQ(totals.playedNotes, 5u);
    EXPECT_EQ(totals.matched, 4u);
    EXPECT_EQ(totals.wrong, 1u);
    EXPECT_EQ(totals.wrongLong, 1u);
    EXPECT_EQ(totals.missing, 2u);
    // 8/11 is 2 x 4 / (5 + 6), the F1 of precision 4/5 and recall 4/6.
    EXPECT_DOUBLE_EQ(totals.f1(), 8.0 / 11.0);
}

TEST(AubioNotes, ReadsTheNoteLinesOfItsOutput) {
    // Only lines of three tab-separated numbers become notes. The lone timestamps, the text line
    // and the two-number line are dropped, and the pitch 71.6 rounds to 72.
    const auto notes = parseAubioNotes(
        "0.029025\n69.000000\t0.029025\t0.684989\n"
        "71.6\t0.835918\t1.300317\nnot a note\n1 2\n3.558458\n");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].pitch, 69);
    EXPECT_DOUBLE_EQ(notes[0].onsetSeconds, 0.029025);
    EXPECT_DOUBLE_EQ(notes[0].offsetSeconds, 0.684989);
    EXPECT_EQ(notes[1].pitch, 72);
    EXPECT_TRUE(parseAubioNotes("").empty());
}

// Every melody stays in its instrument's range and the set holds every kind of join; a
// shorter melody of a seed is the start of the longer one.
TEST(RecordedMelodies, MixLegatoDetachedRestsAndRepeatsInRange) {
    // Counts of each kind of join are summed over four seeds per instrument before the thresholds
    // below are applied.
    for (const Instrument& instrument : instruments()) {
        SCOPED_TRACE(std::string(instrument.name));
        int legato = 0, detached = 0, rests = 0, repeats = 0;
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            const Melody melody = seededMelody(instrument, seed);
            ASSERT_EQ(melody.notes.size(), static_cast<std::size_t>(kMelodyNotes));
            // The third argument asks for six notes; the sixth must equal the full melody's sixth
            // in pitch and onset.
            const Melody start = seededMelody(instrument, seed, 6); // the same melody's start
            ASSERT_EQ(start.notes.size(), 6u);
            EXPECT_EQ(start.notes[5].pitch, melody.notes[5].pitch);
            EXPECT_EQ(start.notes[5].onsetSeconds, melody.notes[5].onsetSeconds);
            for (std::size_t i = 0; i < melody.notes.size(); ++i) {
                const render::MidiFileNote& note = melody.notes[i];
                // Pitches must lie inside both the instrument's range and 40 to 88.
                EXPECT_GE(note.pitch, std::max(40, instrument.lowestPitch));
                EXPECT_LE(note.pitch, std::min(88, instrument.highestPitch));
                if (i + 1 == melody.notes.size()) {
                    continue;
                }
                const render::MidiFileNote& next = melody.notes[i + 1];
                // The gap runs from this note's end to the next onset. A legato join overlaps by
                // exactly kLegatoOverlapSeconds, so its gap is the negative of that. Gaps from 0.2
                // to 0.25 s count as none of the kinds.
                const double gap = next.onsetSeconds - (note.onsetSeconds + note.durationSeconds);
                legato += std::abs(gap + kLegatoOverlapSeconds) < 1e-9 ? 1 : 0;
                detached += gap > 0.0 && gap < 0.2 ? 1 : 0;
                rests += gap >= 0.25 ? 1 : 0;
                repeats += next.pitch == note.pitch ? 1 : 0;
                EXPECT_FALSE(next.pitch == note.pitch && gap < 0.0) << "a repeated pitch joined legato";
            }
        }
        EXPECT_GT(legato, 8);
        EXPECT_GT(detached, 8);
        EXPECT_GT(rests, 8);
        EXPECT_GT(repeats, 2);
    }
    // Different seeds must give different timing by the fourth note.
    EXPECT_NE(seededMelody(instruments()[0], 1).notes[3].onsetSeconds,
              seededMelody(instruments()[0], 2).notes[3].onsetSeconds);
}

} // namespace
} // namespace qvl::recorded
