// Held sung notes through the note engine with the default settings: none comes out an octave
// low or on another wrong note, none is missing and none is split into several. One case per set
// of notes, so that the sets run side by side.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "mono_engine_driver.h"
#include "tools/signals/sung_voices.h"

namespace qvl::signals {

// Names the set in gtest's messages rather than dumping its bytes.
void PrintTo(const SungSet& set, std::ostream* out) { *out << set.name; }

} // namespace qvl::signals

namespace qvl {
namespace {

using signals::SungSet;

// The sweep sings every third note, G2, A#2, .. E5: each vowel's low, middle and high notes at
// all three rates with and without vibrato, in a time the sanitizer builds can afford.
constexpr int kSweepStep = 3;

std::string faultText(const std::vector<std::size_t>& faults, const signals::Rendering& sung,
                      const std::vector<signals::DetectedNote>& played) {
    std::ostringstream text;
    for (const std::size_t t : faults) {
        const signals::Note& note = sung.notes[t];
        text << "\n  sung " << note.pitch << " at " << note.onsetSeconds << " s, played:";
        const auto [begin, end] = signals::heldNoteSpan(sung.notes, t);
        for (const signals::DetectedNote& d : played) {
            if (d.onsetSeconds >= begin && d.onsetSeconds < end) {
                text << ' ' << d.pitch << " (" << d.onsetSeconds - note.onsetSeconds << ".."
                     << d.offsetSeconds - note.onsetSeconds << ")";
            }
        }
    }
    return text.str();
}

class SungVoice : public ::testing::TestWithParam<SungSet> {};

TEST_P(SungVoice, EveryHeldNoteComesOutWholeAtItsPitch) {
#if defined(__SANITIZE_THREAD__)
    // One thread and minutes of audio: the thread sanitizer would only add time.
    GTEST_SKIP() << "single-threaded sweep, run under the other builds";
#endif
    const SungSet& set = GetParam();
    const signals::Rendering sung = signals::renderSungSet(set);
    testing::MonoEngineDriver driver(set.sampleRate);
    driver.play(sung.audio, EngineSettings{});
    const std::vector<signals::DetectedNote> played = driver.notes();
    const signals::HeldNoteFaults faults = signals::heldNoteFaults(sung.notes, played);
    EXPECT_TRUE(faults.octaveLow.empty()) << "octave low:" << faultText(faults.octaveLow, sung, played);
    EXPECT_TRUE(faults.wrong.empty()) << "wrong:" << faultText(faults.wrong, sung, played);
    EXPECT_TRUE(faults.missing.empty()) << "missing:" << faultText(faults.missing, sung, played);
    EXPECT_TRUE(faults.split.empty()) << "split:" << faultText(faults.split, sung, played);
}

std::string caseName(const ::testing::TestParamInfo<SungSet>& info) {
    std::string name;
    for (const char c : info.param.name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (c == '#') {
            name += "sharp";
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(OctaveCases, SungVoice, ::testing::ValuesIn(signals::sungOctaveCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Sweep, SungVoice, ::testing::ValuesIn(signals::sungSweepSets(kSweepStep)), caseName);

} // namespace
} // namespace qvl
