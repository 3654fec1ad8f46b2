#include "bench/basic_pitch/chord_set.h"

#include <vector>

namespace qvl::bench {
namespace {

// Voicings from two to six notes over the middle of the model's range (MIDI 40 to 88).
const std::vector<std::vector<int>> kVoicings = {
    {60, 64}, {55, 62, 67},     {48, 55, 64, 72}, {52, 59, 64, 68, 71}, {45, 52, 57, 61, 64, 69},
    {62, 69}, {57, 60, 64},     {50, 57, 62, 65}, {53, 60, 65, 69, 72}, {43, 50, 55, 59, 62, 67},
    {65, 71}, {59, 62, 67, 74},
};

} // namespace

signals::Rendering chordSequence(int count, double sampleRate, double holdSeconds, double restSeconds,
                                 double leadInSeconds) {
    signals::SequenceBuilder builder;
    builder.rest(leadInSeconds);
    for (int i = 0; i < count; ++i) {
        builder.chord(kVoicings[static_cast<std::size_t>(i) % kVoicings.size()], holdSeconds, 0.25f,
                      signals::Timbre::Piano);
        builder.rest(restSeconds);
    }
    return builder.render(sampleRate, 7, 0.5);
}

} // namespace qvl::bench
