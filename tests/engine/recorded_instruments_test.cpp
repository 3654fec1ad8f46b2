// Sampled instruments rendered by fluidsynth from melodies written here: at a note change the
// engine goes from the old note to the new one with nothing between.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "mono_engine_driver.h"
#include "platform/testing/scratch_folder.h"
#include "tools/recorded/fluid_render.h"
#include "tools/recorded/recorded_score.h"
#include "tools/signals/plugin_defaults.h"

namespace qvl {

namespace recorded {
// Names the case in a failure, rather than gtest's dump of its bytes.
void PrintTo(const Melody& melody, std::ostream* out) { *out << melody.name; }
} // namespace recorded

namespace {

using recorded::Room;
using signals::DetectedNote;

constexpr double kNewNoteWithinSeconds = 0.25;     // the new note's note-on comes this soon
constexpr double kOldNoteStopsWithinSeconds = 0.2; // the old one is 40 dB down by then
constexpr int kFamilyMelodyNotes = 16;

struct Played {
    recorded::Recording recording;
    std::vector<DetectedNote> notes;
};

Played play(const recorded::Melody& melody, Room room, double rate, const std::filesystem::path& folder,
            const std::filesystem::path& soundFont = {}) {
    Played played{recorded::render(melody, room, rate, folder, soundFont), {}};
    const EngineSettings settings = signals::pluginDefaultSettings(melody.instrument->profile);
    testing::MonoEngineDriver driver(rate);
    driver.play(played.recording.audio, settings);
    played.notes = driver.notes();
    return played;
}

std::string describe(const recorded::WrongNote& wrong) {
    char text[160];
    std::snprintf(text, sizeof text, "  %d at %.3f s for %.3f s, %s (new %d, previous %d)\n", wrong.note.pitch,
                  wrong.note.onsetSeconds, wrong.seconds(), recorded::wrongKindName(wrong.kind), wrong.newPitch,
                  wrong.previousPitch);
    return text;
}

// Faults the engine still makes on this material: short common fundamentals of a fifth or a
// fourth while the two notes overlap. Each is named with the longest it may last, so that none
// grows and no other comes in beside it.
struct KnownFault {
    const char* file; // the melody's name, room and rate, as the trace names them
    recorded::WrongKind kind;
    int pitch;
    int newPitch;
    int previousPitch;
    double longestSeconds;
};

const KnownFault kKnownFaults[] = {
    {"ocarina-2 room 44100", recorded::WrongKind::CommonFundamental, 62, 74, 81, 0.1},
    {"violin-2 room 44100", recorded::WrongKind::CommonFundamental, 50, 62, 69, 0.2},
    {"cello G3-D4 dry 44100", recorded::WrongKind::CommonFundamental, 43, 62, 55, 0.1},
    {"cello G3-D4 dry 48000", recorded::WrongKind::CommonFundamental, 43, 62, 55, 0.12},
};

bool isKnown(const std::string& file, const recorded::WrongNote& wrong) {
    for (const KnownFault& known : kKnownFaults) {
        if (file == known.file && wrong.kind == known.kind && wrong.note.pitch == known.pitch &&
            wrong.newPitch == known.newPitch && wrong.previousPitch == known.previousPitch &&
            wrong.seconds() <= known.longestSeconds) {
            return true;
        }
    }
    return false;
}

std::string fileName(const Played& played) {
    return played.recording.melody.name + (played.recording.room == Room::Dry ? " dry " : " room ") +
           std::to_string(int(played.recording.sampleRate));
}

// Neither a common fundamental of two notes nor any wrong note lasting 0.2 s or more.
void expectNothingBetweenNotes(const Played& played) {
    std::vector<double> differences;
    recorded::collectOnsetDifferences(played.recording.truth, played.notes, differences);
    const recorded::RecordingScore score =
        recorded::scoreRecording(played.recording.truth, played.notes, recorded::estimateFixedDelay(differences));
    const std::string file = fileName(played);
    std::string commonFundamentals;
    std::string longWrong;
    for (const recorded::WrongNote& wrong : score.wrong) {
        if (isKnown(file, wrong)) {
            continue;
        }
        if (wrong.kind == recorded::WrongKind::CommonFundamental) {
            commonFundamentals += describe(wrong);
        }
        if (wrong.seconds() >= recorded::kLongWrongSeconds) {
            longWrong += describe(wrong);
        }
    }
    EXPECT_EQ(commonFundamentals, "") << "notes at the common fundamental of two notes";
    EXPECT_EQ(longWrong, "") << "wrong notes lasting 0.2 s or more";
}

//==============================================================================
// A few melodies of each family, dry and in the room, at both rates: the first 16 notes of
// each, about 12 s with the sound font's release.

struct FamilyFile {
    const char* instrument;
    std::uint32_t seed;
    Room room;
    double rate;
};

struct FamilyCase {
    recorded::Family family;
    std::vector<FamilyFile> files;
};

const FamilyCase kFamilies[] = {
    {recorded::Family::Flutes, {{"flute", 1, Room::Dry, 48000}, {"ocarina", 2, Room::Reverberant, 44100}}},
    {recorded::Family::ReedsAndBrass, {{"clarinet", 1, Room::Dry, 44100}, {"trumpet", 2, Room::Reverberant, 48000}}},
    {recorded::Family::BowedStrings, {{"cello", 1, Room::Dry, 48000}, {"violin", 2, Room::Reverberant, 44100}}},
    {recorded::Family::Voices, {{"voice", 1, Room::Dry, 44100}, {"choir", 2, Room::Reverberant, 48000}}},
    {recorded::Family::Guitars, {{"steel guitar", 1, Room::Dry, 48000}, {"nylon guitar", 2, Room::Reverberant, 44100}}},
    {recorded::Family::Keys,
     {{"electric piano", 1, Room::Dry, 44100}, {"electric piano", 2, Room::Reverberant, 48000}}},
    {recorded::Family::Basses,
     {{"electric bass", 1, Room::Dry, 48000}, {"acoustic bass", 2, Room::Reverberant, 44100}}},
};

void PrintTo(const FamilyCase& family, std::ostream* out) { *out << recorded::familyName(family.family); }

// Renders into a folder of its own; skips where the material cannot be rendered.
template <typename Param>
class RecordedSweep : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // One thread and minutes of audio: the thread sanitizer would only add time.
        GTEST_SKIP() << "single-threaded sweep, run under the other builds";
#endif
        if (const std::string missing = recorded::missingRenderer(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }

    const platform::testing::ScratchFolder folder{"qvl_recorded_"};
};

class RecordedFamily : public RecordedSweep<FamilyCase> {};

TEST_P(RecordedFamily, PlaysNoCommonFundamentalAndNoLongWrongNote) {
    for (const FamilyFile& file : GetParam().files) {
        const recorded::Instrument* instrument = recorded::findInstrument(file.instrument);
        ASSERT_NE(instrument, nullptr) << file.instrument;
        const recorded::Melody melody = recorded::seededMelody(*instrument, file.seed, kFamilyMelodyNotes);
        SCOPED_TRACE(melody.name + (file.room == Room::Dry ? " dry " : " room ") + std::to_string(int(file.rate)));
        expectNothingBetweenNotes(play(melody, file.room, file.rate, folder.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RecordedFamily, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& param) {
                             std::string name;
                             for (const char c : recorded::familyName(param.param.family)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                             }
                             return name;
                         });

//==============================================================================
// Low plucked notes start about as soon as higher ones: a quiet bass whose low notes' decaying
// attacks the detector's pulses found no period in started them a tenth of a second later.

constexpr double kLowNoteLagSeconds = 0.065; // mean start of the notes below D3 after the others'
constexpr int kLowestHigherNote = 50;

struct LowNoteFile {
    const char* instrument;
    std::uint32_t seed;
    double rate;
    const char* soundFont;
};

const LowNoteFile kLowNoteFiles[] = {
    {"acoustic bass", 31, 44100, "/usr/share/sounds/sf2/TimGM6mb.sf2"},
    {"acoustic bass", 31, 48000, "/usr/share/sounds/sf2/TimGM6mb.sf2"},
};

class RecordedLowNotes : public RecordedSweep<LowNoteFile> {};

TEST_P(RecordedLowNotes, StartAboutAsSoonAsHigherOnes) {
    const LowNoteFile& file = GetParam();
    if (!std::filesystem::exists(file.soundFont)) {
        GTEST_SKIP() << file.soundFont << " is not installed";
    }
    const recorded::Instrument* instrument = recorded::findInstrument(file.instrument);
    ASSERT_NE(instrument, nullptr) << file.instrument;
    const Played played =
        play(recorded::seededMelody(*instrument, file.seed), Room::Dry, file.rate, folder.path(), file.soundFont);
    double lag[2] = {0.0, 0.0}; // summed start after the truth onset: higher notes, low notes
    int count[2] = {0, 0};
    for (const signals::Note& truth : played.recording.truth) {
        for (const DetectedNote& note : played.notes) {
            if (note.pitch == truth.pitch && note.onsetSeconds >= truth.onsetSeconds - 0.05 &&
                note.onsetSeconds <= truth.onsetSeconds + 0.4) {
                const int low = truth.pitch < kLowestHigherNote ? 1 : 0;
                lag[low] += note.onsetSeconds - truth.onsetSeconds;
                ++count[low];
                break;
            }
        }
    }
    ASSERT_GT(count[0], 0);
    ASSERT_GT(count[1], 0);
    EXPECT_LE(lag[1] / count[1] - lag[0] / count[0], kLowNoteLagSeconds);
}

INSTANTIATE_TEST_SUITE_P(Basses, RecordedLowNotes, ::testing::ValuesIn(kLowNoteFiles),
                         [](const ::testing::TestParamInfo<LowNoteFile>& param) {
                             return std::to_string(int(param.param.rate));
                         });

//==============================================================================
// The changes that came out wrong, dry at both rates.

class RecordedChange : public RecordedSweep<recorded::Melody> {};

TEST_P(RecordedChange, GoesFromTheOldNoteToTheNewOne) {
    const recorded::Melody& melody = GetParam();
    for (const double rate : recorded::kRenderRates) {
        SCOPED_TRACE(melody.name + " " + std::to_string(int(rate)));
        const Played played = play(melody, Room::Dry, rate, folder.path());
        expectNothingBetweenNotes(played);
        const std::vector<signals::Note>& truth = played.recording.truth;
        for (std::size_t t = 0; t < truth.size(); ++t) {
            const signals::Note& now = truth[t];
            SCOPED_TRACE("note " + std::to_string(now.pitch) + " at " + std::to_string(now.onsetSeconds) + " s");
            // The engine's range ends at E6: a higher note cannot come out, but what is played
            // before and during it must still be right.
            if (now.pitch <= EngineSettings{}.highestNote) {
                bool cameOut = false;
                for (const DetectedNote& note : played.notes) {
                    cameOut = cameOut || (note.pitch == now.pitch && note.onsetSeconds >= now.onsetSeconds - 0.05 &&
                                          note.onsetSeconds <= now.onsetSeconds + kNewNoteWithinSeconds);
                }
                EXPECT_TRUE(cameOut) << "the new note " << now.pitch << " did not come out";
            }
            if (t == 0) {
                continue;
            }
            const int old = truth[t - 1].pitch;
            const double nextOnset = t + 1 < truth.size() ? truth[t + 1].onsetSeconds : 1e9;
            for (const DetectedNote& note : played.notes) {
                // A note of the old pitch that starts with a later truth note is that note's own.
                if (note.pitch != old || note.offsetSeconds <= now.onsetSeconds ||
                    note.onsetSeconds >= nextOnset - 0.05) {
                    continue;
                }
                EXPECT_LE(note.offsetSeconds, now.onsetSeconds + kOldNoteStopsWithinSeconds)
                    << "the old note " << old << " still sounds";
                EXPECT_FALSE(note.onsetSeconds > now.onsetSeconds && note.onsetSeconds < nextOnset)
                    << "the old note " << old << " starts again at " << note.onsetSeconds << " s";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NamedChanges, RecordedChange, ::testing::ValuesIn(recorded::namedChanges()),
                         [](const ::testing::TestParamInfo<recorded::Melody>& param) {
                             std::string name;
                             for (const char c : param.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : (c == '#' ? 's' : '_');
                             }
                             return name;
                         });

} // namespace
} // namespace qvl
