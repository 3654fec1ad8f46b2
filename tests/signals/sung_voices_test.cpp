/*
 * Tests the voice synthesizer and the helpers that score it. It checks voiceTone against stored
 * energies and samples, checks how it responds to seeds, and measures the size of its jitter,
 * shimmer, breath, wobble and first-formant tuning. It also checks the note order and timing of
 * renderSungSet and how heldNoteFaults sorts detected notes against the truth. Local helpers
 * measure the produced sound: a Goertzel magnitude at one frequency, an RMS, and the glottal
 * closures, whose spacing and depth localVariation turns into percent jitter and shimmer. Every
 * signal comes from a fixed seed, so each expected number holds only for those seeds and
 * arguments.
 */
#include "tools/signals/sung_voices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace qvl::signals {
namespace {

// Uses Goertzel's recurrence to get the magnitude of the spectrum at one frequency, divided by the
// sample count. A sine of amplitude A whose frequency fits the window reads about A/2, whatever
// the length.
double magnitudeAt(std::span<const float> signal, double hz, double sampleRate) {
    // Angle per sample: 660 Hz at 48000 Hz gives about 0.0864 rad.
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    double s1 = 0.0, s2 = 0.0;
    for (const float x : signal) {
        const double s0 = x + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude from the last two states; the max with 0 keeps rounding from handing sqrt
    // a tiny negative.
    return std::sqrt(std::max(s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2, 0.0)) /
           static_cast<double>(signal.size());
}

// Summed in double, then square root of the mean square.
double rmsOf(std::span<const float> signal) {
    double sum = 0.0;
    for (const float x : signal) {
        sum += static_cast<double>(x) * x;
    }
    return std::sqrt(sum / static_cast<double>(signal.size()));
}

// The glottal closures of a voice: the deepest sample of each cycle, refined by a parabola,
// with its depth.
struct Closures {
    // Fractional sample index of each closure.
    std::vector<double> at;
    // Negated vertex value, so a closure below zero has positive depth; index-aligned with at.
    std::vector<double> depth;
};

Closures closuresOf(const Signal& voice, double hz, double rate) {
    // Period in whole samples, truncated: 96000 / 110 gives 872.
    const auto period = static_cast<std::size_t>(rate / hz);
    const std::size_t edge = sampleCount(0.05, rate); // past the attack and release
    auto deepest = [&](std::size_t from, std::size_t to) {
        return static_cast<std::size_t>(std::min_element(voice.begin() + static_cast<std::ptrdiff_t>(from),
                                                         voice.begin() + static_cast<std::ptrdiff_t>(to)) -
                                        voice.begin());
    };
    Closures closures;
    // The first search covers one period; each later search spans half a period to one and a half
    // periods past the last closure, so a period may drift by up to half its length. Stopping once
    // n + 2·period reaches the end guard keeps the next window's end, n + 1.5·period, before it.
    for (std::size_t n = deepest(edge, edge + period); n + 2 * period < voice.size() - edge;
         n = deepest(n + period / 2, n + 3 * period / 2)) {
        const double before = voice[n - 1], here = voice[n], after = voice[n + 1];
        // Vertex of the parabola through the three samples, in samples from n. For example, before
        // −0.8, here −1 and after −0.9 give 0.5·0.1/0.3 ≈ 0.167, toward the lower neighbour.
        const double shift = 0.5 * (before - after) / (before - 2.0 * here + after);
        closures.at.push_back(static_cast<double>(n) + shift);
        // Parabola value at the vertex: −1 − 0.25·0.1·0.167 ≈ −1.0042, stored as depth 1.0042.
        closures.depth.push_back(-(here - 0.25 * (before - after) * shift));
    }
    return closures;
}

// Mean change from one value to the next, in percent of the mean: jitter of periods, shimmer
// of amplitudes.
double localVariation(const std::vector<double>& values) {
    double change = 0.0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        change += std::fabs(values[i] - values[i - 1]);
    }
    double mean = 0.0;
    for (const double v : values) {
        mean += v;
    }
    // Mean absolute step over the mean value. For example, {100, 102, 100} gives steps of 2 and 2
    // and a mean of 100.67, so about 1.99 percent; it needs at least two values.
    return 100.0 * (change / static_cast<double>(values.size() - 1)) / (mean / static_cast<double>(values.size()));
}

// The samples the steady voice gave before the sung voice joined it: the sets built on it hold
// only while they stay.
TEST(VoiceTone, TheSteadyVoiceKeepsItsSamples) {
    // Stored energy and three samples of one steady voice, for one pitch, rate, vowel and vibrato.
    struct Case {
        double hz, rate;
        Vowel vowel;
        Vibrato vibrato;
        double sumOfSquares;
        double at1000, at5000, at20000;
    };
    const Case cases[] = {
        {220.0, 48000, Vowel::A, {5.5, 30.0}, 872.199872848, -0.0972737148, -0.00037281093, -0.127465039},
        {110.0, 44100, Vowel::I, {5.0, 0.0}, 1465.54838394, -0.235148728, -0.259284586, 0.0208098684},
        {659.25, 96000, Vowel::U, {5.5, 30.0}, 3599.98073203, -0.00106464047, -0.389851451, -0.0245853066},
        {392.0, 48000, Vowel::E, {6.0, 50.0}, 1576.60799402, 0.130213067, 0.0426905155, 0.238171026},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz at " << c.rate);
        const Signal steady = voiceTone(c.hz, 0.5, c.rate, 0.5f, c.vowel, c.vibrato);
        double sum = 0.0;
        for (const float x : steady) {
            sum += static_cast<double>(x) * x;
        }
        // The sum of squares must lie within one part per million of the stored value.
        EXPECT_NEAR(sum, c.sumOfSquares, 1e-6 * c.sumOfSquares);
        EXPECT_NEAR(steady[1000], c.at1000, 1e-6);
        EXPECT_NEAR(steady[5000], c.at5000, 1e-6);
        EXPECT_NEAR(steady[20000], c.at20000, 1e-6);
        // Without variation, breath or wobble the sung voice is the steady one, whatever its seed.
        EXPECT_EQ(voiceTone(c.hz, 0.5, c.rate, 0.5f, VoiceShape{.vowel = c.vowel, .vibrato = c.vibrato}, 77), steady);
    }
}

// For each single variation, the same seed repeats the samples and another seed changes them. The
// variation with seed 3 also differs from the plain shape with seed 3, so the variation reaches
// the sound.
TEST(VoiceTone, EachVariationRepeatsForItsSeedAndDiffersByIt) {
    const VoiceShape shapes[] = {
        {.jitterPercent = 1.0}, {.shimmerPercent = 3.0}, {.breath = 0.1}, {.wobbleCents = 30.0}};
    for (const VoiceShape& shape : shapes) {
        SCOPED_TRACE(::testing::Message() << shape.jitterPercent << " " << shape.shimmerPercent << " " << shape.breath
                                          << " " << shape.wobbleCents);
        const Signal take = voiceTone(196.0, 0.6, 48000, 0.5f, shape, 3);
        EXPECT_EQ(take, voiceTone(196.0, 0.6, 48000, 0.5f, shape, 3));
        EXPECT_NE(take, voiceTone(196.0, 0.6, 48000, 0.5f, shape, 4));
        EXPECT_NE(take, voiceTone(196.0, 0.6, 48000, 0.5f, VoiceShape{}, 3));
    }
}

// Measured as voice analysis does, at the glottal closures of a low "oo", whose first formant
// rings out within a cycle: each variation has its size; a deeper closure is found a little
// earlier, a moved one meets the ringing of the cycle before at another point.
TEST(VoiceTone, JitterAndShimmerHaveTheirSizeOnTheSound) {
    // At 96000 Hz and 110 Hz a cycle spans about 872 samples, so one sample is about 0.11 percent
    // of a period, and the interpolation resolves finer.
    const double rate = 96000.0;
    const double hz = 110.0;
    struct Case {
        double jitter, shimmer;
    };
    for (const Case c :
         {Case{0.0, 0.0}, Case{0.5, 0.0}, Case{2.0, 0.0}, Case{0.0, 2.0}, Case{0.0, 6.0}, Case{1.0, 4.0}}) {
        SCOPED_TRACE(::testing::Message() << "jitter " << c.jitter << " %, shimmer " << c.shimmer << " %");
        const VoiceShape shape{
            .vowel = Vowel::U, .vibrato = {5.5, 0.0}, .jitterPercent = c.jitter, .shimmerPercent = c.shimmer};
        const Closures closures = closuresOf(voiceTone(hz, 3.0, rate, 0.5f, shape, 11), hz, rate);
        // Three seconds at 110 Hz give about 330 cycles; more than 300 closures must remain inside
        // the end guards.
        ASSERT_GT(closures.at.size(), 300u);
        // Periods are the spacings of successive closures, one fewer than the closures.
        std::vector<double> periods;
        for (std::size_t i = 1; i < closures.at.size(); ++i) {
            periods.push_back(closures.at[i] - closures.at[i - 1]);
        }
        // The tolerance grows with both settings: jitter 2 with no shimmer allows 0.23 points.
        EXPECT_NEAR(localVariation(periods), c.jitter, 0.03 + 0.1 * c.jitter + 0.02 * c.shimmer);
        const double shimmer = localVariation(closures.depth);
        if (c.jitter == 0.0) {
            // With no jitter the depths carry the shimmer alone: shimmer 6 must read within 0.65
            // points.
            EXPECT_NEAR(shimmer, c.shimmer, 0.05 + 0.1 * c.shimmer);
        } else { // a moved closure meets its neighbours' ringing at another point
            EXPECT_GE(shimmer, c.shimmer);
            // With jitter the depth variation must reach the set shimmer and stay under it plus
            // 1.5 times the jitter plus 0.1. For example, jitter 1 with shimmer 4 must read from 4
            // to under 5.6.
            EXPECT_LT(shimmer, c.shimmer + 1.5 * c.jitter + 0.1);
        }
    }
}

// The breath is noise of its level beside the voice, and the voice under it is unchanged.
TEST(VoiceTone, BreathAddsNoiseOfItsLevel) {
    const double rate = 48000.0;
    for (const double breath : {0.05, 0.3}) {
        SCOPED_TRACE(breath);
        // Both takes use seed 5 and the same jitter, so the voiced part of the breathy take can
        // match the clean one.
        const VoiceShape clean{.vowel = Vowel::A, .jitterPercent = 0.5};
        VoiceShape breathy = clean;
        breathy.breath = breath;
        const Signal voiced = voiceTone(220.0, 1.0, rate, 0.5f, clean, 5);
        const Signal both = voiceTone(220.0, 1.0, rate, 0.5f, breathy, 5);
        double cross = 0.0, own = 0.0;
        for (std::size_t i = 0; i < voiced.size(); ++i) {
            cross += static_cast<double>(voiced[i]) * both[i];
            own += static_cast<double>(voiced[i]) * voiced[i];
        }
        // Least-squares gain of the clean voice within the breathy take; subtracting the scaled
        // voice leaves what the breath added.
        const double gain = cross / own;
        Signal noise(voiced.size());
        Signal scaled(voiced.size());
        for (std::size_t i = 0; i < voiced.size(); ++i) {
            scaled[i] = static_cast<float>(gain * voiced[i]);
            noise[i] = both[i] - scaled[i];
        }
        // Noise RMS over voice RMS must match the breath within 15 percent: 0.3 allows 0.255 to
        // 0.345.
        EXPECT_NEAR(rmsOf(noise) / rmsOf(scaled), breath, 0.15 * breath);
        // Noise: between the harmonics as much as on them.
        const std::span<const float> middle = std::span<const float>(noise).subspan(4800, 38400);
        // 770 Hz lies halfway between the third and fourth harmonics of 220 Hz, and 660 Hz is the
        // third, so leftover voice would show as a far larger value at 660.
        EXPECT_GT(magnitudeAt(middle, 770.0, rate), 0.3 * magnitudeAt(middle, 660.0, rate));
    }
}

TEST(VoiceTone, AWobblingVoiceWandersWithinItsRange) {
    const double rate = 48000.0;
    const double hz = 220.0;
    const Signal voice =
        voiceTone(hz, 3.0, rate, 0.5f, VoiceShape{.vibrato = {5.5, 0.0}, .wobbleCents = 40.0, .wobbleHz = 2.0}, 9);
    const Closures closures = closuresOf(voice, hz, rate);
    // Both start at 0, so the measured range always includes the target pitch.
    double lowest = 0.0, highest = 0.0;
    for (std::size_t i = 1; i < closures.at.size(); ++i) {
        // Pitch of each period in cents from hz: a spacing of 216.5 samples gives 48000 / 216.5 ≈
        // 221.7 Hz, about 13 cents sharp.
        const double cents = 1200.0 * std::log2(rate / (closures.at[i] - closures.at[i - 1]) / hz);
        lowest = std::min(lowest, cents);
        highest = std::max(highest, cents);
    }
    // The wander must span over 30 cents yet stay within 48 cents either side of hz, 8 beyond the
    // set 40.
    EXPECT_GT(highest - lowest, 30.0);
    EXPECT_GT(lowest, -48.0);
    EXPECT_LT(highest, 48.0);
}

// A high "ee" or "oo" is carried by its fundamental once its first formant is tuned onto it, as
// sopranos sing; left below it, as tabled, the second and third harmonics are as strong.
TEST(VoiceTone, AFirstFormantOnTheFundamentalCarriesHighClosedVowels) {
    const double rate = 48000.0;
    // The strongest harmonic but the fundamental, in dB against the fundamental.
    auto strongestOther = [&](int pitch, Vowel vowel, bool tuned) {
        const double hz = midiToHz(pitch);
        const VoiceShape shape{.vowel = vowel, .vibrato = {5.5, 0.0}, .firstFormantOnFundamental = tuned};
        const Signal voice = voiceTone(hz, 1.0, rate, 0.5f, shape, 1);
        const std::span<const float> middle = std::span<const float>(voice).subspan(4800, 38400);
        double strongest = 0.0;
        // Harmonics 2 and up below 5000 Hz; at 220 Hz, k runs from 2 to 22.
        for (int k = 2; k * hz < 5000.0; ++k) {
            strongest = std::max(strongest, magnitudeAt(middle, k * hz, rate));
        }
        // Positive when some other harmonic outweighs the fundamental.
        return 20.0 * std::log10(strongest / magnitudeAt(middle, hz, rate));
    };
    for (const Vowel vowel : {Vowel::I, Vowel::U}) {
        for (const int pitch : {67, 72, 76}) {
            SCOPED_TRACE(::testing::Message() << vowelName(vowel) << " " << pitch);
            // Every other harmonic must lie at least 10 dB below the fundamental once tuned.
            EXPECT_LT(strongestOther(pitch, vowel, true), -10.0);
        }
    }
    // Untuned, some harmonic of the high "ee" and "oo" rises above the fundamental.
    EXPECT_GT(strongestOther(76, Vowel::I, false), 0.0);
    EXPECT_GT(strongestOther(72, Vowel::U, false), 0.0);
    // Below the first formant tuning changes nothing.
    EXPECT_NEAR(strongestOther(43, Vowel::U, true), strongestOther(43, Vowel::U, false), 1e-9);
}

TEST(SungSets, RenderEveryVowelsTakesInTurnWithTheirTruth) {
    // Two vowels, two pitches and two takes make 8 notes, each in a slot of 0.2 s silence and 0.3
    // s note.
    const SungSet set{.name = "two vowels",
                      .voice = {.shimmerPercent = 2.0},
                      .vowels = {Vowel::I, Vowel::U},
                      .pitches = {60, 72},
                      .takes = 2,
                      .sampleRate = 44100.0,
                      .shape = {.silenceSeconds = 0.2, .noteSeconds = 0.3}};
    const Rendering sung = renderSungSet(set);
    ASSERT_EQ(sung.notes.size(), 8u);
    const int pitches[] = {60, 72, 60, 72, 60, 72, 60, 72};
    for (std::size_t n = 0; n < 8; ++n) {
        EXPECT_EQ(sung.notes[n].pitch, pitches[n]);
        // Notes run vowel by vowel with pitches alternating, and the second vowel's notes start
        // 0.2 s later: note 5 starts at 0.2 + 2.5 + 0.2 = 2.9 s.
        EXPECT_NEAR(sung.notes[n].onsetSeconds, 0.2 + 0.5 * static_cast<double>(n) + (n >= 4 ? 0.2 : 0.0), 1e-4);
    }
    // Each vowel's part is four 0.5 s slots plus a closing 0.2 s of silence.
    EXPECT_EQ(sung.audio.size(), 2 * sampleCount(4 * 0.5 + 0.2, 44100.0));
    // Two takes of a pitch are two different notes.
    auto note = [&](std::size_t n) {
        return std::vector<float>(
            sung.audio.begin() + static_cast<std::ptrdiff_t>(sampleCount(sung.notes[n].onsetSeconds, 44100.0)),
            sung.audio.begin() + static_cast<std::ptrdiff_t>(sampleCount(sung.notes[n].onsetSeconds + 0.3, 44100.0)));
    };
    // Notes 0 and 2 share vowel and pitch, so only the take differs.
    EXPECT_NE(note(0), note(2));
    EXPECT_GT(rmsOf(note(0)), 0.05);
    EXPECT_EQ(renderSungSet(set).audio, sung.audio);
    // The range runs from 43 up in steps of 3: 11 steps give 12 pitches, ending at 76.
    EXPECT_EQ(pitchRange(43, 76, 3).size(), 12u);
    EXPECT_EQ(pitchRange(43, 76, 3).back(), 76);
}

TEST(HeldNoteFaults, SortsEachNotesOutputNotes) {
    // Three held notes; each case lists, by index into this array, which of them the detection got
    // octave low, wrong, split or missing.
    const Note truth[] = {{75, 1.0, 1.0}, {75, 3.0, 1.0}, {60, 5.0, 1.0}};
    struct Case {
        const char* name;
        std::vector<DetectedNote> detected;
        std::vector<std::size_t> octaveLow, wrong, split, missing;
    };
    // Detected 63 and 87 are 75 an octave down and up, and 62 is 13 semitones down, which counts
    // as octave low yet leaves the note missing. The stray pieces at 2.3 and 2.6 are charged to
    // the note before and the note after.
    const Case cases[] = {
        {"right", {{75, 1.05, 2.0}, {75, 3.05, 4.0}, {60, 5.05, 6.0}}, {}, {}, {}, {}},
        {"octave low after the onset",
         {{75, 1.05, 1.3}, {63, 1.3, 2.0}, {75, 3.05, 4.0}, {60, 5.05, 6.0}},
         {0},
         {},
         {},
         {}},
        {"octave low, a semitone off, whole", {{75, 1.05, 2.0}, {62, 3.05, 4.0}, {60, 5.05, 6.0}}, {1}, {}, {}, {1}},
        {"short octave low is wrong",
         {{63, 1.05, 1.1}, {75, 1.1, 2.0}, {75, 3.05, 4.0}, {60, 5.05, 6.0}},
         {},
         {0},
         {},
         {}},
        {"octave high is wrong", {{75, 1.05, 2.0}, {87, 3.05, 4.0}, {60, 5.05, 6.0}}, {}, {1}, {}, {1}},
        {"a neighbour between splits",
         {{75, 1.05, 1.4}, {76, 1.4, 1.45}, {75, 1.45, 2.0}, {75, 3.05, 4.0}, {60, 5.05, 6.0}},
         {},
         {},
         {0},
         {}},
        {"late note-on in the silence after",
         {{75, 1.05, 2.0}, {75, 2.3, 2.4}, {75, 3.05, 4.0}, {60, 5.05, 6.0}},
         {},
         {},
         {0},
         {}},
        {"early note-on in the silence before",
         {{75, 1.05, 2.0}, {75, 2.6, 2.7}, {75, 3.05, 4.0}, {60, 5.05, 6.0}},
         {},
         {},
         {1},
         {}},
        {"nothing", {}, {}, {}, {}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeldNoteFaults faults = heldNoteFaults(truth, c.detected);
        EXPECT_EQ(faults.octaveLow, c.octaveLow);
        EXPECT_EQ(faults.wrong, c.wrong);
        EXPECT_EQ(faults.split, c.split);
        EXPECT_EQ(faults.missing, c.missing);
    }
}

} // namespace
} // namespace qvl::signals
