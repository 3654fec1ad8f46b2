#pragma once

// Sets of held sung notes that the note engine is checked on: notes of one or more vowels
// alone after silence, with the cycle-to-cycle variation, breath and vibrato of a voice.

#include "tools/signals/signals.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvl::signals {

struct SungSet {
    std::string name;
    VoiceShape voice; // sung on each of vowels in turn
    std::vector<Vowel> vowels;
    std::vector<int> pitches; // each vowel sings them in this order
    int takes = 1;            // the whole list this many times, every note with its own variation
    double sampleRate = 48000.0;
    std::uint32_t seed = 1;
    SweepShape shape = {.silenceSeconds = 0.5, .noteSeconds = 1.5};
};

// The set's notes, vowel after vowel, in one piece of audio with its ground truth.
Rendering renderSungSet(const SungSet& set);

// The pitches from lowest to highest, every step-th.
std::vector<int> pitchRange(int lowest, int highest, int step = 1);

// Single voices and groups of notes on which a period choice has been seen to give an octave-low
// note: high closed vowels, with and without shimmer and vibrato, and an untrained low voice.
std::vector<SungSet> sungOctaveCases();

// "ah", "ee" and "oo" on every step-th note from G2 to E5, without and with vibrato, each with
// a trained singer's jitter, shimmer and breath, at 44.1, 48 and 96 kHz.
std::vector<SungSet> sungSweepSets(int pitchStep = 1);

const char* vowelName(Vowel vowel) noexcept;

} // namespace qvl::signals
