/*
 * Checks parseFrameDumpOptions against whole command lines. One line sets every option and a
 * minimal line shows the defaults. Then a table of refused lines follows, each of which must throw
 * FrameDumpUsageError with exactly the listed message. A parse that returns counts as a failure,
 * and an exception of any other type escapes the loop and fails the test.
 */
#include "tools/model_frames/frame_dump_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvl::tools {
namespace {

// Lets the tests pass brace lists; the vector converts to the span the parser takes.
FrameDumpOptions parse(const std::vector<std::string>& args) { return parseFrameDumpOptions(args); }

TEST(FrameDumpOptions, ReadsTheFileThePitchesAndTheSpan) {
    const FrameDumpOptions options =
        parse({"--notes", "41,53,88", "chords.wav", "--from", "0.5", "--to", "2", "--max-polyphony", "12"});
    EXPECT_EQ(options.input, "chords.wav");
    EXPECT_EQ(options.pitches, (std::vector<int>{41, 53, 88}));
    EXPECT_DOUBLE_EQ(options.fromSeconds, 0.5);
    EXPECT_DOUBLE_EQ(options.toSeconds, 2.0);
    EXPECT_EQ(options.maximumPolyphony, 12);

    const FrameDumpOptions defaults = parse({"a.wav", "--notes", "40"});
    EXPECT_EQ(defaults.maximumPolyphony, 6);
    EXPECT_DOUBLE_EQ(defaults.fromSeconds, 0.0);
}

TEST(FrameDumpOptions, RefusesWhatItCannotRun) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case pins the full message, so a change of wording in the parser must be matched here.
    const Case cases[] = {
        {{"--notes", "41"}, "no input file"},
        {{"a.wav"}, "no pitch given (--notes)"},
        {{"a.wav", "b.wav", "--notes", "41"}, "one input file only"},
        {{"a.wav", "--notes", "39"}, "--notes takes MIDI notes 40 to 88, not \"39\""},
        {{"a.wav", "--notes", "41,89"}, "--notes takes MIDI notes 40 to 88, not \"89\""},
        {{"a.wav", "--notes", "41.5"}, "--notes takes MIDI notes 40 to 88, not \"41.5\""},
        {{"a.wav", "--notes", "41,,53"}, "--notes needs a number, not \"\""},
        {{"a.wav", "--notes", "F2"}, "--notes needs a number, not \"F2\""},
        {{"a.wav", "--notes", "41", "--from", "1s"}, "--from needs a number, not \"1s\""},
        {{"a.wav", "--notes", "41", "--max-polyphony", "13"}, "--max-polyphony takes 1 to 12, not \"13\""},
        {{"a.wav", "--notes", "41", "--max-polyphony", "0"}, "--max-polyphony takes 1 to 12, not \"0\""},
        {{"a.wav", "--notes", "41", "--to"}, "--to needs a value"},
        {{"a.wav", "--notes", "41", "--rate", "48000"}, "unknown option --rate"},
    };
    for (const Case& c : cases) {
        // Tags any failure with the case's message, since all the cases run inside one test.
        SCOPED_TRACE(c.message);
        try {
            parse(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const FrameDumpUsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace qvl::tools
