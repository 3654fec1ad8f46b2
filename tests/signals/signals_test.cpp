/*
 * Tests the signal toolkit: tone, noise and silence generators across timbres and sample rates,
 * the sequence builder and note sweep that render audio together with ground-truth notes, and the
 * helpers that score detected notes against that truth. Four local helpers do the measuring: a
 * Goertzel magnitude at one frequency, an autocorrelation pitch estimate, and peak and RMS levels.
 * Generated audio goes through these helpers and is held to per-test tolerances. The scoring tests
 * instead build truth and detections by hand and check the counts, delays and pairings returned.
 * NoteCollector results depend on call order, because each note-off pairs with whatever is
 * sounding at that moment.
 */
#include "tools/signals/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvl::signals {
namespace {

// Magnitude of the signal's component at hz (Goertzel), normalised so that a sine of level a gives a/2.
double magnitudeAt(std::span<const float> signal, double hz, double sampleRate) {
    // Angle the tone turns per sample; 1100 Hz at 8 kHz gives 2π·1100/8000 ≈ 0.864 rad.
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    double s1 = 0.0, s2 = 0.0;
    for (const float x : signal) {
        // Goertzel recurrence, s0 = x + 2cos(w)·s1 − s2, run over every sample.
        const double s0 = x + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // After the last sample, s1 and s2 give the squared magnitude of the DFT term at w.
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    // Rounding can push power slightly below zero, hence the clamp before the root; dividing by
    // the sample count turns a 0.5-level sine into 0.25.
    return std::sqrt(std::max(power, 0.0)) / static_cast<double>(signal.size());
}

// Fundamental from the autocorrelation peak within 20 % of the expected period.
double estimateHz(std::span<const float> signal, double expectedHz, double sampleRate) {
    // For 440 Hz at 48 kHz the period is 109.09 samples, so lags run from 87 to 137.
    const double period = sampleRate / expectedHz;
    const auto first = static_cast<std::size_t>(period * 0.8);
    // The +1 after truncation keeps the lag just past 1.25 periods in range.
    const auto last = static_cast<std::size_t>(period * 1.25) + 1;
    auto correlation = [&](std::size_t lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i + lag < signal.size(); ++i) {
            sum += static_cast<double>(signal[i]) * signal[i + lag];
        }
        // Dividing by the number of products taken keeps long lags, which have fewer products,
        // from scoring lower for that reason alone.
        return sum / static_cast<double>(signal.size() - lag);
    };
    // The strict > in the search keeps the earliest lag on ties.
    std::size_t best = first;
    double bestValue = correlation(first);
    for (std::size_t lag = first + 1; lag <= last; ++lag) {
        const double value = correlation(lag);
        if (value > bestValue) {
            best = lag;
            bestValue = value;
        }
    }
    // A parabola through the peak and its two neighbours refines the lag below one sample; when
    // the peak is above both neighbours, shift lies within half a sample.
    const double before = correlation(best - 1);
    const double after = correlation(best + 1);
    const double shift = 0.5 * (before - after) / (before - 2.0 * bestValue + after);
    // For example best 109 and shift 0.09 give 48000/109.09 ≈ 440 Hz.
    return sampleRate / (static_cast<double>(best) + shift);
}

// 880 Hz against 440 Hz gives 1200 cents; a semitone is 100.
double centsBetween(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

float peakOf(std::span<const float> signal) {
    float peak = 0.0f;
    for (const float x : signal) {
        peak = std::max(peak, std::fabs(x));
    }
    return peak;
}

double rmsOf(std::span<const float> signal) {
    double sum = 0.0;
    for (const float x : signal) {
        sum += static_cast<double>(x) * x;
    }
    // An empty signal has RMS 0 rather than dividing by zero.
    return signal.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

// Every timbre is rendered at five pitch and rate pairs, from 22050 Hz to 96000 Hz, each timbre
// with its own cents tolerance.
TEST(Signals, TonesAreInTuneAtEverySampleRate) {
    struct Case {
        const char* name;
        Timbre timbre;
        double centsTolerance;
    };
    const Case timbres[] = {
        {"sine", Timbre::Sine, 2.0},       {"sawtooth", Timbre::Sawtooth, 2.0}, {"square", Timbre::Square, 2.0},
        {"plucked", Timbre::Plucked, 3.0}, {"bowed", Timbre::Bowed, 5.0},       {"voice", Timbre::Voice, 8.0},
        {"piano", Timbre::Piano, 15.0}, // stretched partials pull the estimate up a little
    };
    struct Pitch {
        double midi, sampleRate;
    };
    const Pitch pitches[] = {{40, 48000}, {69, 44100}, {88, 96000}, {76, 88200}, {57, 22050}};
    for (const Case& t : timbres) {
        for (const Pitch& p : pitches) {
            SCOPED_TRACE(testing::Message() << t.name << " MIDI " << p.midi << " at " << p.sampleRate);
            const double hz = midiToHz(p.midi);
            const Signal tone = renderTone(t.timbre, hz, 0.6, p.sampleRate, 0.5f, 7);
            ASSERT_EQ(tone.size(), sampleCount(0.6, p.sampleRate));
            // Skips the first and last sixth; at 48 kHz the 28800-sample tone is measured from
            // sample 4800 to 24000.
            const auto middle = std::span<const float>(tone).subspan(tone.size() / 6, tone.size() * 2 / 3);
            EXPECT_NEAR(centsBetween(estimateHz(middle, hz, p.sampleRate), hz), 0.0, t.centsTolerance);
            // The check expects each tone's peak to equal the requested level 0.5.
            EXPECT_NEAR(peakOf(tone), 0.5f, 1e-6f);
        }
    }
}

TEST(Signals, SawtoothAndSquareDoNotAlias) {
    // At 8 kHz a 1100 Hz tone keeps harmonics 1100, 2200 and 3300 Hz; a naive one would fold
    // 4400, 5500 and 6600 Hz back to 3600, 2500 and 1400 Hz.
    const double rate = 8000.0;
    // One second at 8 kHz holds a whole number of cycles of every frequency measured, so each
    // Goertzel term sits exactly on its frequency and other harmonics leak almost nothing, which
    // the 1e-4 bounds rely on.
    const Signal saw = sawtooth(1100.0, 1.0, rate, 0.5f);
    const Signal sq = square(1100.0, 1.0, rate, 0.5f);
    EXPECT_GT(magnitudeAt(saw, 1100.0, rate), 0.1);
    EXPECT_GT(magnitudeAt(saw, 2200.0, rate), 0.05);
    EXPECT_GT(magnitudeAt(sq, 3300.0, rate), 0.02);
    EXPECT_LT(magnitudeAt(sq, 2200.0, rate), 1e-4); // a square has no even harmonics
    for (const double alias : {1400.0, 2500.0, 3600.0}) {
        SCOPED_TRACE(alias);
        EXPECT_LT(magnitudeAt(saw, alias, rate), 1e-4);
        EXPECT_LT(magnitudeAt(sq, alias, rate), 1e-4);
    }
}

TEST(Signals, SeededGeneratorsRepeatExactlyAndDifferBySeed) {
    // Equal arguments, seed included, must give equal samples; changing only the seed must change
    // them.
    EXPECT_EQ(whiteNoise(0.1, 48000, 0.3f, 5), whiteNoise(0.1, 48000, 0.3f, 5));
    EXPECT_NE(whiteNoise(0.1, 48000, 0.3f, 5), whiteNoise(0.1, 48000, 0.3f, 6));
    EXPECT_EQ(pluckedString(220, 0.2, 44100, 0.5f, 9), pluckedString(220, 0.2, 44100, 0.5f, 9));
    EXPECT_NE(pluckedString(220, 0.2, 44100, 0.5f, 9), pluckedString(220, 0.2, 44100, 0.5f, 10));
}

TEST(Signals, NoiseAndSilenceHaveTheirLevels) {
    const Signal noise = whiteNoise(1.0, 48000, 0.3f, 1);
    EXPECT_LE(peakOf(noise), 0.3f);
    // Uniform noise within ±0.3 has RMS 0.3/√3 ≈ 0.173.
    EXPECT_NEAR(rmsOf(noise), 0.3 / std::sqrt(3.0), 0.005); // uniform distribution
    double mean = 0.0;
    for (const float x : noise) {
        mean += x;
    }
    EXPECT_NEAR(mean / static_cast<double>(noise.size()), 0.0, 0.005);

    const Signal quiet = silence(0.5, 44100);
    // 0.5 s at 44100 Hz is 22050 samples.
    EXPECT_EQ(quiet.size(), 22050u);
    EXPECT_EQ(peakOf(quiet), 0.0f);
}

TEST(Signals, PluckedAndPianoTonesDecayBowedAndVoiceSustain) {
    const double rate = 48000.0;
    auto firstAndLastTenth = [](const Signal& s) {
        // For 2 s at 48 kHz a tenth is 9600 samples: the windows cover 0.2 to 0.4 s and 1.6 to 1.8
        // s, missing the attack and the final tenth.
        const std::size_t tenth = s.size() / 10;
        return std::pair{rmsOf(std::span<const float>(s).subspan(tenth, tenth)),
                         rmsOf(std::span<const float>(s).subspan(s.size() - 2 * tenth, tenth))};
    };
    const auto [pluckStart, pluckEnd] = firstAndLastTenth(pluckedString(196.0, 2.0, rate, 0.5f, 3, 1.0));
    EXPECT_LT(pluckEnd, pluckStart * 0.1); // about -60 dB per second
    const auto [pianoStart, pianoEnd] = firstAndLastTenth(pianoTone(261.63, 2.0, rate, 0.5f));
    EXPECT_LT(pianoEnd, pianoStart * 0.7);
    const auto [bowStart, bowEnd] = firstAndLastTenth(bowedTone(196.0, 2.0, rate, 0.5f, {5.0, 20.0}));
    // Bowed and voice tones must keep their level within 15 % and 20 % across the note.
    EXPECT_NEAR(bowEnd / bowStart, 1.0, 0.15);
    const auto [voiceStart, voiceEnd] = firstAndLastTenth(voiceTone(220.0, 2.0, rate, 0.5f));
    EXPECT_NEAR(voiceEnd / voiceStart, 1.0, 0.2);
}

// Without making up for its loop filter a string falls faster the higher it is; made up for,
// its fundamental falls by 60 dB in the decay time at every pitch and rate, and never grows.
TEST(Signals, AnEvenlyDecayingPluckFallsAtItsDecayRateAtEveryPitch) {
    // The default shape, a lopsided and a symmetric three-tap loop filter.
    const PluckShape shapes[] = {{}, {.loopTaps = {0.8, 0.2, 0.0}}, {.loopTaps = {0.25, 0.5, 0.25}}};
    for (const double rate : {44100.0, 96000.0}) {
        for (const PluckShape& natural : shapes) {
            for (const int midi : {52, 64, 76, 88}) {
                SCOPED_TRACE(::testing::Message() << "MIDI " << midi << " at " << rate << ", taps "
                                                  << natural.loopTaps[0] << " " << natural.loopTaps[1]);
                // even differs from natural only in evenDecay, so the two falls compare that flag
                // alone.
                PluckShape even = natural;
                even.evenDecay = true;
                const double hz = midiToHz(midi);
                auto fallDb = [&](const PluckShape& shape) {
                    const Signal s = pluckedString(hz, 0.8, rate, 0.5f, 11, shape);
                    const std::span<const float> all(s);
                    // The windows cover 0.2 to 0.3 s and 0.7 to 0.8 s, 0.5 s apart.
                    const std::size_t tenth = sampleCount(0.1, rate);
                    return 20.0 * std::log10(magnitudeAt(all.subspan(7 * tenth, tenth), hz, rate) /
                                             magnitudeAt(all.subspan(2 * tenth, tenth), hz, rate));
                };
                EXPECT_NEAR(fallDb(even), -20.0, 3.0); // 0.5 s of a decay by 60 dB in 1.5 s
                // Only the top note must show the natural shape falling by more than 26 dB, beyond
                // the ±3 dB range allowed the even one.
                if (midi == 88) {
                    EXPECT_LT(fallDb(natural), -26.0);
                }
            }
        }
    }
}

// An allpass-tuned string sounds at its pitch at every rate up to the top note; with its fill's
// offset kept, the offset rings on: late in the note it is as large as the swing on a good
// share of the top octave.
TEST(Signals, AnAllpassTunedStringSoundsAtItsPitchAndKeepsItsFillsOffset) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        int offsetAsLargeAsSwing = 0;
        int notes = 0;
        // MIDI 76 to 88 is thirteen notes per rate; each uses its MIDI number as the seed.
        for (int midi = 76; midi <= 88; ++midi) {
            SCOPED_TRACE(::testing::Message() << "MIDI " << midi << " at " << rate);
            const double hz = midiToHz(midi);
            const PluckShape shape{.decaySeconds = 2.0, .allpassTuning = true, .fillOffset = true};
            const Signal s = pluckedString(hz, 0.5, rate, 0.5f, static_cast<std::uint32_t>(midi), shape);
            // Pitch is measured after the first 0.1 s of the 0.5 s note.
            const std::span<const float> body = std::span<const float>(s).subspan(sampleCount(0.1, rate));
            EXPECT_NEAR(1200.0 * std::log2(estimateHz(body, hz, rate) / hz), 0.0, 5.0); // cents

            // The last 0.15 s of the note.
            const std::span<const float> late = std::span<const float>(s).subspan(sampleCount(0.35, rate));
            double mean = 0.0;
            for (const float v : late) {
                mean += v;
            }
            mean /= static_cast<double>(late.size());
            // magnitudeAt reports half a sine's amplitude, so doubling it gives the swing the mean
            // is compared with.
            offsetAsLargeAsSwing += std::abs(mean) >= 2.0 * magnitudeAt(late, hz, rate) ? 1 : 0; // the peak swing
            ++notes;
        }
        // 13/6 is 2 in integer division, so at least two notes per rate must qualify.
        EXPECT_GE(offsetAsLargeAsSwing, notes / 6) << "at " << rate;
    }
}

TEST(Signals, VowelsShapeTheSpectrumByTheirFormants) {
    const double rate = 48000.0;
    // At 110 Hz, harmonic 7 (770 Hz) lies in the first formant of "A" and harmonic 21 (2310 Hz) in
    // the second of "I"; "A" has no formant near 2310 Hz and "I" none near 770 Hz.
    const Signal a = voiceTone(110.0, 1.0, rate, 0.5f, Vowel::A, {5.0, 0.0});
    const Signal i = voiceTone(110.0, 1.0, rate, 0.5f, Vowel::I, {5.0, 0.0});
    const double aTilt = magnitudeAt(a, 770.0, rate) / magnitudeAt(a, 2310.0, rate);
    const double iTilt = magnitudeAt(i, 770.0, rate) / magnitudeAt(i, 2310.0, rate);
    // The 770 Hz to 2310 Hz ratio of "A" must exceed that of "I" more than tenfold.
    EXPECT_GT(aTilt, 10.0 * iTilt);
}

TEST(Signals, PianoChordHoldsEveryNote) {
    const double rate = 44100.0;
    const int pitches[] = {48, 55, 64, 67, 72, 76};
    const Signal chord = pianoChord(pitches, 1.0, rate, 0.2f);
    for (const int pitch : pitches) {
        SCOPED_TRACE(pitch);
        // The first 8820 samples are 0.2 s at 44.1 kHz.
        EXPECT_GT(magnitudeAt(std::span<const float>(chord).first(8820), midiToHz(pitch), rate), 0.02);
    }
    // MIDI 50 lies between the chord's 48 and 55 and must stay low, so the 0.02 hits come from the
    // notes, not spread energy.
    EXPECT_LT(magnitudeAt(std::span<const float>(chord).first(8820), midiToHz(50), rate), 0.01);
}

TEST(SequenceBuilder, RendersNotesAtTheirOnsetsWithGroundTruth) {
    const double rate = 48000.0;
    const int triad[] = {64, 60, 67};
    SequenceBuilder builder;
    // The cursor moves 0 to 0.25 s for note 60, to 0.5 s after the rest, to 1.0 s after the triad
    // and to 1.2 s after note 72.
    builder.then(60, 0.25, 0.5f, Timbre::Plucked).rest(0.25).chord(triad, 0.5).then(72, 0.2, 0.4f, Timbre::Voice);
    // A note given its own onset, here 0.1 s, leaves the cursor at 1.2 s.
    builder.note({50, 0.1, 0.1, 0.3f, Timbre::Square});
    EXPECT_DOUBLE_EQ(builder.cursorSeconds(), 1.2);

    const Rendering r = builder.render(rate, 4, 0.3);
    ASSERT_EQ(r.notes.size(), 6u);
    // The triad, given as 64, 60, 67, comes back sorted by pitch at its shared onset.
    const int expectedPitches[] = {60, 50, 60, 64, 67, 72}; // by onset, then pitch
    const double expectedOnsets[] = {0.0, 0.1, 0.5, 0.5, 0.5, 1.0};
    for (std::size_t n = 0; n < 6; ++n) {
        EXPECT_EQ(r.notes[n].pitch, expectedPitches[n]);
        EXPECT_DOUBLE_EQ(r.notes[n].onsetSeconds, expectedOnsets[n]);
    }
    // 1.5 s is the 1.2 s cursor plus 0.3 s.
    EXPECT_EQ(r.audio.size(), sampleCount(1.5, rate));

    auto window = [&](double from, double to) {
        return std::span<const float>(r.audio).subspan(sampleCount(from, rate), sampleCount(to - from, rate));
    };
    // Note 50 ends at 0.2 s and note 60 at 0.25 s, so nothing sounds until the triad at 0.5 s.
    EXPECT_EQ(peakOf(window(0.251, 0.499)), 0.0f); // the rest
    EXPECT_GT(rmsOf(window(0.5, 0.6)), 0.05);
    EXPECT_EQ(peakOf(window(1.201, 1.5)), 0.0f); // the tail
    EXPECT_GT(magnitudeAt(window(1.0, 1.2), midiToHz(72), rate), 0.01);
    // Rendering again with equal arguments must give the same samples.
    EXPECT_EQ(r.audio, builder.render(rate, 4, 0.3).audio);
}

TEST(SequenceBuilder, SweepsSingleNotesAfterSilenceWithAFadeIn) {
    const double rate = 48000.0;
    // MIDI 60 to 62 inclusive gives three notes.
    const Rendering r = singleNoteSweep(Timbre::Sine, 60, 62, rate, {0.2, 0.1, 0.005, 0.5f});
    ASSERT_EQ(r.notes.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(r.notes[n].pitch, 60 + static_cast<int>(n));
        // Onsets 0.2, 0.5 and 0.8 s: 0.2 s of lead silence, then a note every 0.3 s.
        EXPECT_DOUBLE_EQ(r.notes[n].onsetSeconds, 0.2 + 0.3 * static_cast<double>(n));
    }
    EXPECT_EQ(r.audio.size(), sampleCount(0.9 + 0.2, rate));
    // The second note starts at 0.5 s; the 0.19 s before it, from 0.31 s, must be silent.
    const std::size_t onset = sampleCount(0.5, rate);
    EXPECT_EQ(peakOf(std::span<const float>(r.audio).subspan(onset - sampleCount(0.19, rate), sampleCount(0.19, rate))),
              0.0f);
    // The fade-in: a tenth of the level after half a millisecond, the full level after 5 ms.
    EXPECT_LT(peakOf(std::span<const float>(r.audio).subspan(onset, sampleCount(0.0005, rate))), 0.06f);
    // 200 samples is about 4 ms at 48 kHz.
    EXPECT_GT(peakOf(std::span<const float>(r.audio).subspan(onset + sampleCount(0.005, rate), 200)), 0.49f);
}

TEST(FirstNoteOns, TakesEachNotesFirstNoteOnAndItsFirstRightOne) {
    // Truth notes give pitch, onset and duration; detections give pitch, onset and offset.
    const Note truth[] = {{60, 1.0, 0.5}, {64, 2.0, 0.5}, {67, 3.0, 0.5}};
    const DetectedNote detected[] = {
        {60, 0.5, 0.9},                  // before the first note: nobody's
        {60, 1.05, 1.5},                 // right at once
        {63, 2.04, 2.1},                 // a semitone low first, then right
        {64, 2.08, 2.5}, {55, 3.1, 3.5}, // never right
    };
    // One entry per truth note; the detection at 0.5 s precedes every truth note and counts for
    // none.
    const std::vector<FirstNoteOn> firsts = firstNoteOns(truth, detected);
    ASSERT_EQ(firsts.size(), 3u);
    EXPECT_EQ(firsts[0].pitch, 60);
    EXPECT_FALSE(firsts[0].wrong());
    EXPECT_NEAR(firsts[0].rightDelaySeconds, 0.05, 1e-9);
    EXPECT_EQ(firsts[1].pitch, 63);
    EXPECT_TRUE(firsts[1].wrong());
    // The delay runs from the truth onset at 2.0 s to the right note at 2.08 s, not from the wrong
    // one.
    EXPECT_NEAR(firsts[1].rightDelaySeconds, 0.08, 1e-9);
    EXPECT_EQ(firsts[2].pitch, 55);
    // -1 marks a note whose pitch was never detected.
    EXPECT_EQ(firsts[2].rightDelaySeconds, -1.0);

    // With no detections each truth note still has an entry, neither found nor wrong.
    const std::vector<FirstNoteOn> silent = firstNoteOns(truth, {});
    EXPECT_FALSE(silent[0].found());
    EXPECT_FALSE(silent[0].wrong());
}

// A note sounds from its onset until its last 10 ms above the threshold; a note of its pitch
// that ends before 70 % of that, while the audio is still 20 dB above the threshold, is cut short.
TEST(SweepFaults, CountsANoteCutShortOnlyWhileTheToneIsStillLoud) {
    const double rate = 48000.0;
    // A 440 Hz tone from 1.0 s: loud (mean magnitude 0.064, 28 dB above 0.0025) until 1.3 s,
    // then quiet (0.0064, 8 dB above) until 1.5 s; it sounds for 0.5 s, so 70 % ends at 1.35 s.
    Signal audio = silence(2.0, rate);
    mixInto(audio, sine(440.0, 0.3, rate, 0.1f), sampleCount(1.0, rate));
    mixInto(audio, sine(440.0, 0.2, rate, 0.01f), sampleCount(1.3, rate));
    const Note truth[] = {{69, 1.0, 0.5}};
    struct Case {
        const char* name;
        std::vector<DetectedNote> detected;
        bool cutShort;
    };
    const Case cases[] = {
        {"ends while loud", {{69, 1.05, 1.2}}, true},
        {"first of two ends while loud", {{69, 1.05, 1.1}, {69, 1.12, 1.55}}, true},
        {"ends early but quiet", {{69, 1.05, 1.32}}, false},
        {"ends after 70 %", {{69, 1.05, 1.4}}, false},
        {"another pitch ends while loud", {{70, 1.05, 1.2}}, false},
        {"whole", {{69, 1.05, 1.55}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SweepFaults faults = sweepFaults(truth, c.detected, {audio, rate, 0.0025f});
        EXPECT_EQ(faults.cutShort, c.cutShort ? std::vector<int>{69} : std::vector<int>{});
    }
    // The same note against a louder threshold sounds only while loud, until 1.3 s.
    EXPECT_TRUE(sweepFaults(truth, cases[0].detected, {audio, rate, 0.005f}).cutShort.size() == 1);
    EXPECT_TRUE(sweepFaults(truth, cases[3].detected, {audio, rate, 0.005f}).cutShort.empty());
}

TEST(ScoreNotes, MatchesByPitchWithinTheOnsetTolerance) {
    const Note truth[] = {{60, 1.0, 0.5}, {64, 2.0, 0.5}, {67, 3.0, 0.5}, {72, 4.0, 0.5}};
    struct Case {
        const char* name;
        std::vector<DetectedNote> detected;
        std::size_t truePositives, falsePositives;
        std::vector<double> latencies;
    };
    const Case cases[] = {
        {"all exact", {{60, 1.0, 1.5}, {64, 2.0, 2.5}, {67, 3.0, 3.5}, {72, 4.0, 4.5}}, 4, 0, {0, 0, 0, 0}},
        {"49 ms late and 30 ms early", {{60, 1.049, 1.5}, {64, 1.97, 2.5}}, 2, 0, {0.049, -0.03}},
        {"51 ms late", {{60, 1.051, 1.5}}, 0, 1, {}},
        {"wrong pitch", {{61, 1.0, 1.5}}, 0, 1, {}},
        {"doubled note", {{60, 1.02, 1.5}, {60, 1.01, 1.5}}, 1, 1, {0.01}},
        {"nothing", {}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 49 ms late matches and 51 ms late does not, so the window is 50 ms; latencies are
        // detected minus truth onset, negative when early, and of a doubled note only the 1.01 s
        // one matches.
        const Score score = scoreNotes(truth, c.detected);
        EXPECT_EQ(score.truePositives, c.truePositives);
        EXPECT_EQ(score.falsePositives, c.falsePositives);
        EXPECT_EQ(score.falseNegatives, 4 - c.truePositives);
        ASSERT_EQ(score.onsetLatencies.size(), c.latencies.size());
        for (std::size_t i = 0; i < c.latencies.size(); ++i) {
            EXPECT_NEAR(score.onsetLatencies[i], c.latencies[i], 1e-9);
        }
        // Precision is taken as 0 when nothing was detected.
        const double precision = c.detected.empty() ? 0.0 : double(c.truePositives) / double(c.detected.size());
        const double recall = double(c.truePositives) / 4.0;
        EXPECT_DOUBLE_EQ(score.precision, precision);
        EXPECT_DOUBLE_EQ(score.recall, recall);
        EXPECT_DOUBLE_EQ(score.f1, precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0);
    }
    const Score empty = scoreNotes({}, {});
    // Empty truth and empty detections score an F1 of 1.
    EXPECT_EQ(empty.f1, 1.0);
}

TEST(NoteCollector, PairsNoteOffsByIdOrElseByChannelAndPitch) {
    NoteCollector collector;
    collector.noteOn({.pitch = 60, .onsetSeconds = 0.5, .noteId = 7});
    collector.noteOn({.pitch = 60, .onsetSeconds = 0.4, .noteId = 8});
    collector.noteOn({.pitch = 64, .onsetSeconds = 0.6, .channel = 3});
    collector.noteOn({.pitch = 64, .onsetSeconds = 0.7, .channel = 3});
    // The unknown id returns false and is counted as unmatched.
    EXPECT_FALSE(collector.noteOff(0.6, 99, 0, 60)); // unknown id: counted, nothing ends
    // Ends id 7's pitch-60 note even though pitch 64 is named.
    EXPECT_TRUE(collector.noteOff(0.9, 7, 0, 64));   // by id, whatever pitch it names
    // The two 64s sound on channel 3, so channel 0 finds nothing and this note-off is unmatched
    // too.
    EXPECT_FALSE(collector.noteOff(1.0, -1, 0, 64)); // no id: channel and pitch must both match
    // Of the two 64s, the one from 0.6 s ends.
    EXPECT_TRUE(collector.noteOff(1.1, -1, 3, 64));  // the older of the two
    collector.noteOn({.pitch = 67, .onsetSeconds = 1.0, .noteId = 9});
    // Notes still sounding, id 8 and the 64 from 0.7 s, end at 2.0 s.
    collector.finish(2.0);

    const std::vector<DetectedNote> notes = collector.notes();
    // Results come sorted by onset: 0.4, 0.5, 0.6, 0.7 and 1.0 s.
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0].onsetSeconds, 0.4);
    EXPECT_EQ(notes[0].offsetSeconds, 2.0); // still sounding at the end
    EXPECT_EQ(notes[1].onsetSeconds, 0.5);
    EXPECT_EQ(notes[1].offsetSeconds, 0.9);
    EXPECT_EQ(notes[2].offsetSeconds, 1.1);
    EXPECT_EQ(notes[3].offsetSeconds, 2.0);
    EXPECT_EQ(notes[4].pitch, 67);
    // The two unmatched note-offs: id 99 and the channel-0 one.
    EXPECT_EQ(collector.unmatchedNoteOffs(), 2);
}

TEST(NoteCollector, ANoteOnWithASoundingIdEndsThatNoteFirst) {
    NoteCollector collector;
    collector.noteOn({.pitch = 50, .onsetSeconds = 0.0, .noteId = 1});
    // Reusing id 1 ends the pitch-50 note at 0.04 s before starting pitch 52.
    collector.noteOn({.pitch = 52, .onsetSeconds = 0.04, .noteId = 1});
    EXPECT_EQ(collector.soundingNotes(), 1u);
    collector.finish(0.1);

    const std::vector<DetectedNote> notes = collector.notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].pitch, 50);
    EXPECT_EQ(notes[0].offsetSeconds, 0.04);
    EXPECT_EQ(notes[1].pitch, 52);
    EXPECT_EQ(notes[1].offsetSeconds, 0.1);
    // finish leaves nothing sounding.
    EXPECT_EQ(collector.soundingNotes(), 0u);
}

} // namespace
} // namespace qvl::signals
